/*
 * Derives the switch's state afresh on each call; a RequiresApproval status gives an unchecked
 * switch without an error line, even when lastError holds text.
 */
#include "ui/settings/login_item_toggle.h"

namespace quillborn::ui {

LoginItemToggleState loginItemToggleState(app::LoginItemManager::Status status, const QString& lastError) {
    using Status = app::LoginItemManager::Status;
    LoginItemToggleState state;
    state.checked = status == Status::Enabled;
    if (status != Status::RequiresApproval) {
        state.errorLine = lastError;
    }
    return state;
}

}  // namespace quillborn::ui
