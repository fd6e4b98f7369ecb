#include "ui/overview/overview_screen_model.h"

namespace quillborn::ui {

void OverviewScreenModel::setManager(QObject* manager) {
    if (manager_ || !manager) {
        return;
    }
    auto* client = qobject_cast<app::DaemonManager*>(manager);
    if (!client) {
        return;
    }
    manager_ = manager;
    OverviewOptions options;
    options.workers = &client->workers();
    viewModel_ = std::make_unique<OverviewViewModel>(*client, options);
    emit viewModelChanged();
}

}  // namespace quillborn::ui
