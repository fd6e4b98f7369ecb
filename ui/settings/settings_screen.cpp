/*
 * Builds the five view models behind the Settings page in one pass and hands itself to each as the
 * parent, so Qt deletes them along with the screen and the raw pointers need no destructor.
 */
#include "ui/settings/settings_screen.h"

namespace quillborn::ui {

// `support` comes by value and is moved on, so it is spent after the last initializer.
SettingsScreen::SettingsScreen(const app::AccountState& account, const app::SettingsState& settings,
                               const app::StorageState& storage, app::AccountCommands& accountCommands,
                               app::SettingsCommands& settingsCommands, app::LoginItemManager& loginItem,
                               SupportOptions support, QObject* parent)
    : QObject(parent),
      account_(new AccountSettingsViewModel(account, accountCommands, this)),
      loginItem_(new LoginItemViewModel(loginItem, this)),
      schedule_(new ScheduleSettingsViewModel(settings, storage, settingsCommands, this)),
      transfers_(new TransferSettingsViewModel(settings, storage, settingsCommands, this)),
      support_(new SupportViewModel(account, accountCommands, settingsCommands, std::move(support), this)) {}

}  // namespace quillborn::ui
