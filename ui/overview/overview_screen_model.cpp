/*
 * Builds the Overview's view model from a non-null context's client and workers; while that
 * context lives, setting another or null changes nothing.
 */
#include "ui/overview/overview_screen_model.h"

namespace quillborn::ui {

void OverviewScreenModel::setContext(ScreenContext* context) {
    if (context_ || !context) {
        return;
    }
    context_ = context;
    auto* client = &context->manager();
    OverviewOptions options;
    options.workers = &client->workers();
    viewModel_ = std::make_unique<OverviewViewModel>(*client, options);
    emit viewModelChanged();
}

}  // namespace quillborn::ui
