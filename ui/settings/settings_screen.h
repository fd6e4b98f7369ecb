#pragma once

// Everything the Settings tab shows, made once by the program and handed to
// SettingsView.qml as `screen`: one view model per block of the page, each
// given the slices and commands it names, out of those the page's are.

#include "ui/settings/account_settings_view_model.h"
#include "ui/settings/login_item_view_model.h"
#include "ui/settings/schedule_settings_view_model.h"
#include "ui/settings/support_view_model.h"
#include "ui/settings/transfer_settings_view_model.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>

namespace quillborn::ui {

class SettingsScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program makes it from the application's state.")
    Q_PROPERTY(quillborn::ui::AccountSettingsViewModel* account READ account CONSTANT)
    Q_PROPERTY(quillborn::ui::LoginItemViewModel* loginItem READ loginItem CONSTANT)
    Q_PROPERTY(quillborn::ui::ScheduleSettingsViewModel* schedule READ schedule CONSTANT)
    Q_PROPERTY(quillborn::ui::TransferSettingsViewModel* transfers READ transfers CONSTANT)
    Q_PROPERTY(quillborn::ui::SupportViewModel* support READ support CONSTANT)
public:
    SettingsScreen(const app::AccountState& account, const app::SettingsState& settings,
                   const app::StorageState& storage, app::AccountCommands& accountCommands,
                   app::SettingsCommands& settingsCommands, app::LoginItemManager& loginItem, SupportOptions support,
                   QObject* parent = nullptr);

    AccountSettingsViewModel* account() const { return account_; }
    LoginItemViewModel* loginItem() const { return loginItem_; }
    ScheduleSettingsViewModel* schedule() const { return schedule_; }
    TransferSettingsViewModel* transfers() const { return transfers_; }
    SupportViewModel* support() const { return support_; }

private:
    AccountSettingsViewModel* account_;
    LoginItemViewModel* loginItem_;
    ScheduleSettingsViewModel* schedule_;
    TransferSettingsViewModel* transfers_;
    SupportViewModel* support_;
};

}  // namespace quillborn::ui
