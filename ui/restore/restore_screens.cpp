/*
 * Builds a new restore tab view model on each call from the context's account, activity, restore
 * commands and workers, and passes it through ownedByScreen.
 */
#include "ui/restore/restore_screens.h"

#include "ui/components/screen_factory.h"

namespace quillborn::ui {

RestoreTabViewModel* RestoreScreens::restoreTab(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    return ownedByScreen(new RestoreTabViewModel(context->account(), context->activity(), context->restoreCommands(),
                                                 context->workers(), owner));
}

}  // namespace quillborn::ui
