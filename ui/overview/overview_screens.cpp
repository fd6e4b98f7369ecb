/*
 * Assembles an Overview view model from the parts of a screen context. The state and command
 * bundles hold references, so the context's parts have to outlive the view model that keeps them.
 */
#include "ui/overview/overview_screens.h"

#include "ui/components/screen_factory.h"

namespace quillborn::ui {

OverviewViewModel* OverviewScreens::overview(ScreenContext* context, QObject* owner) const {
    if (!context) {
        return nullptr;
    }
    const OverviewState state{context->activity(), context->selections(), context->storage(),
                              context->account(),  context->photos(),     context->histories()};
    const OverviewCommands commands{context->runCommands(), context->restoreCommands(), context->photosCommands()};
    return ownedByScreen(new OverviewViewModel(state, commands, context->workers(), {}, owner));
}

}  // namespace quillborn::ui
