#pragma once

// The open-at-login switch: what it shows for the login item's status and
// the last change's error. Checked only while the item is on; the error line
// shows unless the item waits for the user's approval (which no Linux
// desktop asks for, so that note is never drawn here).

#include "app/login_item_manager.h"

#include <QString>

namespace quillborn::ui {

struct LoginItemToggleState {
    bool checked = false;
    QString errorLine;  // empty: no line

    friend bool operator==(const LoginItemToggleState&, const LoginItemToggleState&) = default;
};

LoginItemToggleState loginItemToggleState(app::LoginItemManager::Status status, const QString& lastError);

}  // namespace quillborn::ui
