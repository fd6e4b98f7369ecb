/*
 * Builds a new view model on each call, from services taken out of the screen context. Both
 * methods pass the owner to the constructor and hand the result through ownedByScreen before QML
 * receives it.
 */
#include "ui/components/sheets_singleton.h"

#include "ui/components/screen_factory.h"

namespace quillborn::ui {

ManageSelectionsViewModel* Sheets::manageSelections(ScreenContext* context, QObject* owner) const {
    // This must come first, since the constructor's arguments are read through the context.
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(new ManageSelectionsViewModel(context->selections(), context->selectionCommands(),
                                                       context->workers(), context->logger(), {}, owner));
}

SelectionRemovalViewModel* Sheets::selectionRemoval(ScreenContext* context, const QString& localPath,
                                                    const QString& serverRootName, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(new SelectionRemovalViewModel(context->storage(), context->selectionCommands(),
                                                       context->logger(), localPath, serverRootName, owner));
}

}  // namespace quillborn::ui
