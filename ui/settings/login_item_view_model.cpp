/*
 * Caches the state computed from the manager's status and last error, and emits stateChanged only
 * when that result differs. Commands go to the manager and their effect comes back through its
 * signals to update; setEnabled leaves the cached state alone.
 */
#include "ui/settings/login_item_view_model.h"

#include "core/shared_task.h"

namespace quillborn::ui {

LoginItemViewModel::LoginItemViewModel(app::LoginItemManager& loginItem, QObject* parent)
    : QObject(parent),
      loginItem_(loginItem),
      log_(log::kLibrarySubsystem, QStringLiteral("Settings")),
      state_(loginItemToggleState(loginItem.status(), loginItem.lastError())) {
    connect(&loginItem_, &app::LoginItemManager::statusChanged, this, &LoginItemViewModel::update);
    connect(&loginItem_, &app::LoginItemManager::lastErrorChanged, this, &LoginItemViewModel::update);
}

void LoginItemViewModel::refresh() {
    loginItem_.refreshStatus();
}

void LoginItemViewModel::setEnabled(bool enabled) {
    fireAndForget(loginItem_.setEnabled(enabled), log_, QStringLiteral("open at login"));
}

void LoginItemViewModel::update() {
    const LoginItemToggleState next = loginItemToggleState(loginItem_.status(), loginItem_.lastError());
    // An error that changes while approval is awaited alters nothing shown, so no signal goes out.
    if (next == state_) {
        return;
    }
    state_ = next;
    emit stateChanged();
}

}  // namespace quillborn::ui
