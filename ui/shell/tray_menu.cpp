/*
 * Puts the tray menu together as plain rows from the values handed in, appending them in display
 * order, with the backup row as the one slot whose command depends on the run.
 */
#include "ui/shell/tray_menu.h"

#include "contract/branding.h"
#include "ui/components/texts.h"

namespace quillborn::ui {

namespace {

using Action = TrayMenuItem::Action;
using Kind = TrayMenuItem::Kind;

TrayMenuItem separator() {
    // The member defaults already describe a separator: that kind, no action, no text, disabled.
    return {};
}

TrayMenuItem command(Action action, QString text, bool enabled, QString shortcut = {}) {
    return {Kind::Command, action, std::move(text), enabled, std::move(shortcut)};
}

}  // namespace

TrayMenu trayMenu(const QString& statusText, const app::BackupRun& backup, bool restoreActive, const QString& backupUrl,
                  bool serviceReachable) {
    TrayMenu menu;
    menu.webPortalUrl = backupUrl;
    menu.items << TrayMenuItem{Kind::Text, Action::None, statusText, false, {}} << separator();
    if (backup.isRunning()) {
        // An active restore does not disable cancelling; it only holds back a new start.
        menu.items << command(Action::CancelBackup, T("Avbryt backup"), serviceReachable);
    } else {
        menu.items << command(Action::StartBackup, T("Säkerhetskopiera nu"), !restoreActive && serviceReachable);
    }
    // The row stays in the menu without an address, so the layout is the same before and after one
    // is known.
    menu.items << command(Action::OpenWebPortal, T("Visa filer online"), !backupUrl.isEmpty()) << separator()
               << command(Action::OpenWindow, T("Öppna %1").arg(Branding::displayName()), true,
                          QStringLiteral("Ctrl+O"))
               << separator() << command(Action::Quit, T("Avsluta"), true, QStringLiteral("Ctrl+Q"));
    return menu;
}

}  // namespace quillborn::ui
