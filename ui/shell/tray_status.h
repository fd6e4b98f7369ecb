#pragma once

// The tray's status line and the badge on its icon, from the file backup and
// file restore as last reported and the sign-in state. A restore that moves
// or is paused speaks first; then the backup; with no backup known, only a
// signed-out account is worth a word. Photos runs change neither.

#include "app/account_state.h"
#include "app/run_states.h"
#include "ui/components/theme.h"

#include <QDateTime>
#include <QString>

namespace quillborn::ui {

struct TrayStatus {
    QString text;
    // The symbol drawn on the tray icon; empty: no badge. A running backup's
    // badge takes the icon's own colour (Neutral), a failed one Critical.
    QString badgeSymbol;
    Theme::Tone badgeTone = Theme::Neutral;

    friend bool operator==(const TrayStatus&, const TrayStatus&) = default;
};

// Whole minutes from `now` until `until`, rounded up; 0 once it has passed.
qint64 minutesUntil(const QDateTime& until, const QDateTime& now);

// While the service cannot be reached the line says so, ahead of every run
// it last reported; the badge still follows that last report.
TrayStatus trayStatus(const app::BackupRun& backup, const app::RestoreRun& restore,
                      app::AccountState::SignInKind signIn, const QDateTime& now, bool serviceReachable = true);

}  // namespace quillborn::ui
