/*
 * Keeps a computed status and menu in step with the application's state. Every connected signal
 * leads to refresh(), which works both out anew from the current values. Each is then compared
 * with the stored one, so listeners hear only of the part that really changed.
 */
#include "ui/shell/tray_status_view_model.h"

namespace quillborn::ui {

TrayStatusViewModel::TrayStatusViewModel(app::ActivityState& activity, app::AccountState& account,
                                         std::function<QDateTime()> now, QObject* parent)
    : QObject(parent), activity_(activity), account_(account), now_(std::move(now)) {
    // The two states are kept by reference and read on each refresh, so they must outlive this
    // object's use.
    connect(&activity_, &app::ActivityState::backupRunChanged, this, &TrayStatusViewModel::refresh);
    connect(&activity_, &app::ActivityState::restoreRunChanged, this, &TrayStatusViewModel::refresh);
    connect(&account_, &app::AccountState::authStateChanged, this, &TrayStatusViewModel::refresh);
    connect(&activity_, &app::ActivityState::isRestoreActiveChanged, this, &TrayStatusViewModel::refresh);
    connect(&activity_, &app::ActivityState::isServiceReachableChanged, this, &TrayStatusViewModel::refresh);
    connect(&account_, &app::AccountState::webUrlsChanged, this, &TrayStatusViewModel::refresh);
    refresh();  // nobody listens yet
}

void TrayStatusViewModel::refresh() {
    TrayStatus status = trayStatus(activity_.backupRun(), activity_.restoreRun(), account_.signInKind(), now_(),
                                   activity_.isServiceReachable());
    // Built after the status because its text is the menu's first row; a new wording therefore
    // changes the menu too.
    TrayMenu menu = trayMenu(status.text, activity_.backupRun(), activity_.isRestoreActive(), account_.backupUrl(),
                             activity_.isServiceReachable());
    if (status != status_) {
        // Stored before the signal, so a slot that reads the getters sees the new value.
        status_ = std::move(status);
        emit statusChanged();
    }
    if (menu != menu_) {
        menu_ = std::move(menu);
        emit menuChanged();
    }
}

}  // namespace quillborn::ui
