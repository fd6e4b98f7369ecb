/*
 * Words the tray's status line and picks its badge from the last reported runs and the sign-in
 * state. The text goes by precedence: an unreachable service first, then a restore that has
 * something to say, then the backup, which looks at the sign-in only when it has no phase. The
 * badge is chosen separately from the backup phase, so a restore can own the text while the badge
 * still shows a working backup. Nothing is stored between calls; the current time is passed in.
 */
#include "ui/shell/tray_status.h"

#include "ui/components/duration_format.h"

#include <QCoreApplication>

namespace quillborn::ui {

namespace {

using app::BackupRun;
using app::RestoreRun;

QString tr(const char* text) {
    // Free functions have no class to take a translation context from, so every text here is
    // looked up under this fixed one.
    return QCoreApplication::translate("TrayStatus", text);
}

// "<text>" without an end, "<text> N min" with one.
QString pausedText(const char* withoutEnd, const char* withEnd, const QDateTime& until, const QDateTime& now) {
    // An invalid date means a pause without an end. With an end 90 seconds away "Pausad %1 min"
    // becomes "Pausad 2 min".
    return until.isValid() ? tr(withEnd).arg(minutesUntil(until, now)) : tr(withoutEnd);
}

std::optional<QString> restoreText(const RestoreRun& restore, const QDateTime& now) {
    switch (restore.phase) {
    case RestoreRun::Phase::FetchingFileList:
    case RestoreRun::Phase::CreatingFolders:
    case RestoreRun::Phase::Downloading:
        return tr("Återställning pågår…");
    case RestoreRun::Phase::Paused:
        return pausedText("Återställning pausad", "Återställning pausad %1 min", restore.pausedUntil, now);
    case RestoreRun::Phase::None:
    case RestoreRun::Phase::Idle:
    case RestoreRun::Phase::Done:
    case RestoreRun::Phase::Failed:
        break;
    }
    // No text means the restore has nothing to say, finished and failed ones included, and the
    // caller falls back to the backup.
    return std::nullopt;
}

QString backupText(const BackupRun& backup, app::AccountState::SignInKind signIn, const QDateTime& now) {
    switch (backup.phase) {
    case BackupRun::Phase::None:
        // Only a definite sign-out is worded; a sign-in that is loading or unknown reads as ready.
        return signIn == app::AccountState::SignInKind::SignedOut ? tr("Inte inloggad") : tr("Redo");
    case BackupRun::Phase::Idle:
        return tr("Redo");
    case BackupRun::Phase::Indexing:
        return tr("Indexerar…");
    case BackupRun::Phase::Working:
        // Figures appear only once counts were reported: 3 succeeded of 10 gives "3/10".
        return backup.countsReported ? tr("Säkerhetskopierar… %1/%2").arg(backup.succeeded).arg(backup.totalEvents)
                                     : tr("Säkerhetskopierar…");
    case BackupRun::Phase::Paused:
        return pausedText("Pausad", "Pausad %1 min", backup.pausedUntil, now);
    case BackupRun::Phase::Done:
        return tr("Allt är säkrat");
    case BackupRun::Phase::Failed:
        return tr("Säkerhetskopiering misslyckades");
    }
    return tr("Redo");
}

}  // namespace

qint64 minutesUntil(const QDateTime& until, const QDateTime& now) {
    // The helper takes the two times in the opposite order.
    return pauseMinutesLeft(now, until);
}

TrayStatus trayStatus(const BackupRun& backup, const RestoreRun& restore, app::AccountState::SignInKind signIn,
                      const QDateTime& now, bool serviceReachable) {
    TrayStatus status;
    // value_or() has its argument evaluated first, so backupText() runs even when the restore's
    // text wins; it must stay free of side effects.
    status.text = serviceReachable ? restoreText(restore, now).value_or(backupText(backup, signIn, now))
                                   : tr("Bakgrundstjänsten kan inte nås");
    switch (backup.phase) {
    case BackupRun::Phase::Indexing:
    case BackupRun::Phase::Working:
        status.badgeSymbol = QStringLiteral("arrow.triangle.2.circlepath");
        break;
    case BackupRun::Phase::Failed:
        status.badgeSymbol = QStringLiteral("exclamationmark");
        status.badgeTone = Theme::Critical;
        break;
    // The remaining phases, paused among them, keep the default of no symbol and a neutral tone.
    default:
        break;
    }
    return status;
}

}  // namespace quillborn::ui
