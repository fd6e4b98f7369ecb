#include "ui/settings/settings_screen.h"

namespace quillborn::ui {

SettingsScreen::SettingsScreen(app::DaemonManager& manager, SupportOptions support, QObject* parent)
    : QObject(parent),
      account_(new AccountSettingsViewModel(manager, this)),
      loginItem_(new LoginItemViewModel(manager.loginItem(), this)),
      schedule_(new ScheduleSettingsViewModel(manager, this)),
      transfers_(new TransferSettingsViewModel(manager, this)),
      support_(new SupportViewModel(manager, std::move(support), this)) {}

}  // namespace quillborn::ui
