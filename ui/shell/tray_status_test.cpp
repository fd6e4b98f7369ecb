// The tray's status line and badge, case by case.

#include "ui/shell/tray_status.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace {

using app::AccountState;
using app::BackupRun;
using app::RestoreRun;
using Backup = BackupRun::Phase;
using Restore = RestoreRun::Phase;
using SignIn = AccountState::SignInKind;

// A fixed time in UTC, so that the ends computed from it are exact and depend on neither the
// machine's clock nor its time zone.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
const QString kWorking = QStringLiteral("arrow.triangle.2.circlepath");
const QString kFailed = QStringLiteral("exclamationmark");

// Without a second argument the date is invalid, which the wording treats as a pause with no end.
BackupRun backup(Backup phase, QDateTime pausedUntil = {}) {
    BackupRun run;
    run.phase = phase;
    run.pausedUntil = pausedUntil;
    return run;
}

// countsReported has to be set along with the figures; without it the text leaves them out. A
// working backup without counts is made with backup() instead.
BackupRun working(qint64 succeeded, qint64 total) {
    BackupRun run = backup(Backup::Working);
    run.succeeded = succeeded;
    run.totalEvents = total;
    run.countsReported = true;
    return run;
}

// The restore's counterpart of backup(), with the same meaning for a date left out.
RestoreRun restore(Restore phase, QDateTime pausedUntil = {}) {
    RestoreRun run;
    run.phase = phase;
    run.pausedUntil = pausedUntil;
    return run;
}

// One row of inputs with the expected text and badge. The tone has no field because it follows
// from the badge.
struct Case {
    const char* name;
    BackupRun backup;
    RestoreRun restore;
    SignIn signIn;
    QString text;
    QString badge;
};

// Each row fixes one rule of precedence or wording, with the other inputs chosen so that a wrong
// order would show.
TEST(TrayStatus, LineAndBadgeFollowTheRestoreThenTheBackupThenTheSignIn) {
    // The pause rows cover the rounding: 61 and 90 seconds both give 2 minutes, exactly 120
    // seconds also gives 2, and an end 30 seconds past gives "Pausad 0 min", because a past date
    // is still a valid one. The two signed-out rows differ only in the backup phase, and only the
    // one without a phase mentions the sign-in.
    const Case cases[] = {
        {"restore downloading over a finished backup", backup(Backup::Done), restore(Restore::Downloading),
         SignIn::SignedIn, QStringLiteral("Återställning pågår…"), QString()},
        {"restore fetching its list", backup(Backup::None), restore(Restore::FetchingFileList), SignIn::SignedIn,
         QStringLiteral("Återställning pågår…"), QString()},
        {"restore creating folders while a backup works", working(3, 10), restore(Restore::CreatingFolders),
         SignIn::SignedIn, QStringLiteral("Återställning pågår…"), kWorking},
        {"restore paused without an end", backup(Backup::Idle), restore(Restore::Paused), SignIn::SignedIn,
         QStringLiteral("Återställning pausad"), QString()},
        {"restore paused for 61 s", backup(Backup::Idle), restore(Restore::Paused, kNow.addSecs(61)), SignIn::SignedIn,
         QStringLiteral("Återställning pausad 2 min"), QString()},
        {"failed restore, finished backup", backup(Backup::Done), restore(Restore::Failed), SignIn::SignedIn,
         QStringLiteral("Allt är säkrat"), QString()},
        {"idle restore, idle backup", backup(Backup::Idle), restore(Restore::Idle), SignIn::SignedIn,
         QStringLiteral("Redo"), QString()},
        {"indexing", backup(Backup::Indexing), restore(Restore::None), SignIn::SignedIn, QStringLiteral("Indexerar…"),
         kWorking},
        {"working with counts", working(3, 10), restore(Restore::None), SignIn::SignedIn,
         QStringLiteral("Säkerhetskopierar… 3/10"), kWorking},
        {"working without counts", backup(Backup::Working), restore(Restore::None), SignIn::SignedIn,
         QStringLiteral("Säkerhetskopierar…"), kWorking},
        {"paused for 90 s", backup(Backup::Paused, kNow.addSecs(90)), restore(Restore::None), SignIn::SignedIn,
         QStringLiteral("Pausad 2 min"), QString()},
        {"paused for exactly 2 min", backup(Backup::Paused, kNow.addSecs(120)), restore(Restore::None),
         SignIn::SignedIn, QStringLiteral("Pausad 2 min"), QString()},
        {"paused until a moment past", backup(Backup::Paused, kNow.addSecs(-30)), restore(Restore::None),
         SignIn::SignedIn, QStringLiteral("Pausad 0 min"), QString()},
        {"paused without an end", backup(Backup::Paused), restore(Restore::None), SignIn::SignedIn,
         QStringLiteral("Pausad"), QString()},
        {"done", backup(Backup::Done), restore(Restore::None), SignIn::SignedIn, QStringLiteral("Allt är säkrat"),
         QString()},
        {"failed", backup(Backup::Failed), restore(Restore::None), SignIn::SignedIn,
         QStringLiteral("Säkerhetskopiering misslyckades"), kFailed},
        {"signed out, no backup", backup(Backup::None), restore(Restore::None), SignIn::SignedOut,
         QStringLiteral("Inte inloggad"), QString()},
        {"signed out with a backup state", backup(Backup::Idle), restore(Restore::None), SignIn::SignedOut,
         QStringLiteral("Redo"), QString()},
        {"sign-in loading", backup(Backup::None), restore(Restore::None), SignIn::Loading, QStringLiteral("Redo"),
         QString()},
        {"nothing known yet", backup(Backup::None), restore(Restore::None), SignIn::Unknown, QStringLiteral("Redo"),
         QString()},
    };
    for (const Case& c : cases) {
        // Leaves the last argument at its default, a reachable service; the next test covers the
        // other value.
        const TrayStatus status = trayStatus(c.backup, c.restore, c.signIn, kNow);
        // The row's name is printed with a mismatch, since the loop would not otherwise tell which
        // case failed.
        EXPECT_EQ(status.text, c.text) << c.name;
        EXPECT_EQ(status.badgeSymbol, c.badge) << c.name;
        // The exclamation mark is the one badge with the critical tone; a working badge and no
        // badge at all are both neutral.
        EXPECT_EQ(status.badgeTone, c.badge == kFailed ? Theme::Critical : Theme::Neutral) << c.name;
    }
}

// The same sentence is expected whether a restore, a backup or nothing was last reported.
TEST(TrayStatus, AServiceThatCannotBeReachedIsSaidAheadOfWhatItLastReported) {
    // The text field is left empty because it is not compared here. The badge field is used, as
    // the badge goes on following the last report.
    for (const Case& c :
         {Case{"restore downloading",
               backup(Backup::Done),
               restore(Restore::Downloading),
               SignIn::SignedIn,
               {},
               QString()},
          Case{"working", working(3, 10), restore(Restore::None), SignIn::SignedIn, {}, kWorking},
          Case{"nothing known", backup(Backup::None), restore(Restore::None), SignIn::Unknown, {}, QString()}}) {
        // The final false marks the service as unreachable. It replaces the text, while the
        // working case still expects its arrow badge.
        const TrayStatus status = trayStatus(c.backup, c.restore, c.signIn, kNow, false);
        EXPECT_EQ(status.text, QStringLiteral("Bakgrundstjänsten kan inte nås")) << c.name;
        EXPECT_EQ(status.badgeSymbol, c.badge) << c.name;
    }
}

// Tests the rounding in milliseconds, on both sides of each boundary.
TEST(TrayStatus, MinutesAreRoundedUpAndNeverNegative) {
    const struct {
        qint64 milliseconds;
        qint64 minutes;
    } cases[] = {{-60'000, 0}, {0, 0}, {1, 1}, {59'999, 1}, {60'000, 1}, {60'001, 2}, {3'600'000, 60}};
    for (const auto& c : cases) {
        // The end is built from the same fixed time it is measured against, so the difference is
        // exactly the case's figure.
        EXPECT_EQ(minutesUntil(kNow.addMSecs(c.milliseconds), kNow), c.minutes) << c.milliseconds;
    }
}

}  // namespace
}  // namespace quillborn::ui
