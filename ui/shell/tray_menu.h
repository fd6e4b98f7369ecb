#pragma once

// The tray menu's rows, from the same state as its status line: what is
// offered, in which order, and what is enabled. The widgets only draw it.
//
//   status line (never an action)
//   ---
//   "Avbryt backup" while a backup runs (a paused one too), else
//   "Säkerhetskopiera nu" (disabled while a restore is active)
//   "Visa filer online" (disabled without the computer's backup address)
//   ---
//   "Öppna Quillborn Backup"   Ctrl+O
//   ---
//   "Avsluta"                  Ctrl+Q

#include "app/run_states.h"
#include "ui/shell/tray_status.h"

#include <QList>
#include <QString>

namespace quillborn::ui {

struct TrayMenuItem {
    enum class Action { None, StartBackup, CancelBackup, OpenWebPortal, OpenWindow, Quit };
    enum class Kind { Text, Command, Separator };

    Kind kind = Kind::Separator;
    Action action = Action::None;
    QString text;
    bool enabled = false;
    QString shortcut;  // portable text ("Ctrl+O"); empty: none

    friend bool operator==(const TrayMenuItem&, const TrayMenuItem&) = default;
};

struct TrayMenu {
    QList<TrayMenuItem> items;
    // What "Visa filer online" opens, as read when the menu was built.
    QString webPortalUrl;

    friend bool operator==(const TrayMenu&, const TrayMenu&) = default;
};

// `restoreActive`: a file restore moves or is paused, or a Photos restore
// fetches its manifest or downloads. `backupUrl`: the computer's backup page,
// empty when unknown. While the service cannot be reached, starting or
// cancelling a backup is offered disabled.
TrayMenu trayMenu(const QString& statusText, const app::BackupRun& backup, bool restoreActive, const QString& backupUrl,
                  bool serviceReachable = true);

}  // namespace quillborn::ui
