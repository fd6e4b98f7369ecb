#include "ui/shell/check_for_updates_view_model.h"

#include <QPointer>

namespace quillborn::ui {

CheckForUpdatesViewModel::CheckForUpdatesViewModel(app::UpdateFramework& updater, QObject* parent)
    : QObject(parent), updater_(updater) {
    QPointer<CheckForUpdatesViewModel> self(this);
    updater_.setCanCheckObserver([self] {
        if (self) {
            self->follow();
        }
    });
    follow();
}

CheckForUpdatesViewModel::~CheckForUpdatesViewModel() {
    updater_.setCanCheckObserver(nullptr);
}

void CheckForUpdatesViewModel::checkForUpdates() {
    if (canCheck_) {
        updater_.checkForUpdates();
    }
}

void CheckForUpdatesViewModel::follow() {
    const bool canCheck = updater_.canCheckForUpdates();
    if (canCheck == canCheck_) {
        return;
    }
    canCheck_ = canCheck;
    emit canCheckForUpdatesChanged();
}

}  // namespace quillborn::ui
