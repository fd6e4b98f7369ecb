// The Backup tab's action row and status area by tables.

#include "ui/selection/backup_tab.h"

#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace backup_tab_test {

using Kind = BackupRunStateDTO::Kind;

// Builds a run as the service would report it. Arguments left out stay nullopt, which keeps "not
// reported" apart from a reported 0; the two "nothing to do" cases and "done, nothing reported"
// depend on that difference.
BackupRunStateDTO run(Kind kind, std::optional<qint64> total = {}, std::optional<qint64> succeeded = {},
                      std::optional<qint64> failed = {}, std::optional<double> duration = {}) {
    BackupRunStateDTO state;
    state.kind = kind;
    state.totalEvents = total;
    state.succeeded = succeeded;
    state.failed = failed;
    state.durationSeconds = duration;
    return state;
}

// The run as the screens read it.
app::BackupRun shown(const std::optional<BackupRunStateDTO>& state) {
    // Goes through the same conversion as real states, so the tables also cover how nullopt fields
    // and error codes end up in app::BackupRun. A nullopt state stands for a service that has
    // reported nothing.
    return app::BackupRun::from(state);
}

// Each case sets just the inputs it is about and leaves the rest at the BackupTabState defaults.
// "finished" and "running" differ in the run alone, which shows that a finished run frees the
// start button again; "restore running" shows that a restore blocks it without any backup running.
TEST(BackupActionRow, SelectionCountStartButtonAndStagedBar) {
    const struct {
        const char* name;
        BackupTabState state;
        bool hasSelection;
        const char* count;
        const char* inactive;
        bool startEnabled;
        const char* staged;
    } cases[] = {
        {"nothing selected", {}, false, "0 objekt valda", "", false, ""},
        {"Photos only", {.photosOn = true}, true, "0 objekt + Bilder valda", "", true, ""},
        {"folders",
         {.activeSelections = 3, .inactiveSelections = 2},
         true,
         "3 objekt valda",
         "· 2 pausade/borttagna",
         true,
         ""},
        {"running", {.activeSelections = 1, .run = shown(run(Kind::working))}, true, "1 objekt valda", "", false, ""},
        {"finished", {.activeSelections = 1, .run = shown(run(Kind::done))}, true, "1 objekt valda", "", true, ""},
        {"restore running", {.activeSelections = 1, .restoreActive = true}, true, "1 objekt valda", "", false, ""},
        {"staged",
         {.activeSelections = 1, .pendingChanges = 3},
         true,
         "1 objekt valda",
         "",
         true,
         "3 ändring(ar) ej sparade"},
    };
    // The case name is attached to every check, since a failure in the loop would otherwise not
    // tell which row of the table it came from.
    for (const auto& c : cases) {
        const BackupActionRow row = backupActionRow(c.state);
        EXPECT_EQ(row.hasSelection, c.hasSelection) << c.name;
        EXPECT_EQ(row.selectionCountText, QString::fromUtf8(c.count)) << c.name;
        EXPECT_EQ(row.inactiveText, QString::fromUtf8(c.inactive)) << c.name;
        EXPECT_EQ(row.startEnabled, c.startEnabled) << c.name;
        EXPECT_EQ(row.stagedText, QString::fromUtf8(c.staged)) << c.name;
        // Worked out from the input instead of a table column: the start button steps back exactly
        // when changes are staged, whatever else the case sets.
        EXPECT_EQ(row.startProminent, c.state.pendingChanges == 0) << c.name;
    }
    // The pause is checked outside the table because its end time is a field of its own. The row
    // must report both running and paused, and pass the end time on unchanged.
    BackupRunStateDTO paused = run(Kind::paused);
    paused.pausedUntil = QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC);
    const BackupActionRow row = backupActionRow({.run = shown(paused)});
    EXPECT_TRUE(row.isRunning);
    EXPECT_TRUE(row.isPaused);
    EXPECT_EQ(row.pausedUntil, *paused.pausedUntil);
}

// The status area for each run phase. Columns that a phase doesn't fill are expected to be empty,
// so text left over from another phase would fail the case.
TEST(BackupRunStatus, ProgressCountsRateAndOutcomes) {
    // Three failed runs for the detail checks at the end: a code that says nothing, a message
    // without a code, and a known code together with a message.
    BackupRunStateDTO failedUnknown = run(Kind::failed);
    failedUnknown.errorCode = EngineErrorCode::unknown;
    BackupRunStateDTO failedMessage = run(Kind::failed);
    failedMessage.errorMessage = QStringLiteral("<b>disk</b> full");
    BackupRunStateDTO failedOffline = run(Kind::failed);
    failedOffline.errorCode = EngineErrorCode::networkOffline;
    failedOffline.errorMessage = QStringLiteral("ignored");
    // The two rate cases pin the limit from both sides: 1000 bytes per second shows nothing, 1001
    // shows "1 KB/s". "paused" passes 5000, well above the limit, and still expects no rate. "over
    // the total" has 5 + 2 items against a total of 5 and expects 0 left, not -2.
    const struct {
        const char* name;
        std::optional<BackupRunStateDTO> state;
        double rate;
        RunStatusKind kind;
        const char* text;
        const char* symbol;
        const char* counts;
        const char* rateText;
        bool bar;
    } cases[] = {
        {"no state", std::nullopt, 0, RunStatusKind::None, "", "", "", "", false},
        {"idle", run(Kind::idle), 0, RunStatusKind::None, "", "", "", "", false},
        {"indexing", run(Kind::indexing), 0, RunStatusKind::Busy, "Indexerar filer…", "", "", "", false},
        {"working", run(Kind::working, 10, 3, 1), 2'500'000, RunStatusKind::Progress, "", "",
         "6 kvar · 3 klara · 1 misslyckade", "2.5 MB/s", true},
        {"rate at 1000", run(Kind::working, 10, 3, 0), 1000, RunStatusKind::Progress, "", "",
         "7 kvar · 3 klara · 0 misslyckade", "", true},
        {"rate at 1001", run(Kind::working, 10, 3, 0), 1001, RunStatusKind::Progress, "", "",
         "7 kvar · 3 klara · 0 misslyckade", "1 KB/s", true},
        {"no total", run(Kind::working, std::nullopt, 4, 0), 0, RunStatusKind::Progress, "", "",
         "0 kvar · 4 klara · 0 misslyckade", "", false},
        {"over the total", run(Kind::working, 5, 5, 2), 0, RunStatusKind::Progress, "", "",
         "0 kvar · 5 klara · 2 misslyckade", "", true},
        {"paused", run(Kind::paused, 10, 3, 0), 5000, RunStatusKind::Progress, "", "",
         "7 kvar · 3 klara · 0 misslyckade", "", true},
        {"nothing to do", run(Kind::done, 0, 4, 1), 0, RunStatusKind::Result, "Allt är redan synkroniserat",
         "checkmark.circle", "", "", false},
        {"nothing to do, total alone", run(Kind::done, 0), 0, RunStatusKind::Result, "Allt är redan synkroniserat",
         "checkmark.circle", "", "", false},
        {"done", run(Kind::done, 12, 12, 0, 3.44), 0, RunStatusKind::Result, "Klar — 12 objekt på 3.4s",
         "checkmark.circle", "", "", false},
        {"done, nothing reported", run(Kind::done), 0, RunStatusKind::Result, "Klar — 0 objekt på 0.0s",
         "checkmark.circle", "", "", false},
        {"done with failures", run(Kind::done, 12, 10, 2), 0, RunStatusKind::Result, "10 klara, 2 misslyckade",
         "exclamationmark.triangle", "", "", false},
        {"failed", failedUnknown, 0, RunStatusKind::Failure, "Säkerhetskopiering misslyckades", "xmark.circle", "", "",
         false},
    };
    // Symbol, counts and rate are compared in every case, not only where they are filled, so each
    // outcome is also checked for what it must leave out.
    for (const auto& c : cases) {
        const RunStatus status = backupRunStatus(shown(c.state), c.rate);
        EXPECT_EQ(status.kind, c.kind) << c.name;
        EXPECT_EQ(status.text, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(status.symbol, QString::fromUtf8(c.symbol)) << c.name;
        EXPECT_EQ(status.countsText, QString::fromUtf8(c.counts)) << c.name;
        EXPECT_EQ(status.rateText, QString::fromUtf8(c.rateText)) << c.name;
        EXPECT_EQ(status.showsBar, c.bar) << c.name;
    }
    // The 1 failed item is left out of the fraction: 3 / 10, not 4 / 10.
    EXPECT_DOUBLE_EQ(backupRunStatus(shown(run(Kind::working, 10, 3, 1)), 0).fraction, 0.3);
    // An unknown code without a message leaves the detail empty; the general failure text then
    // stands alone.
    EXPECT_EQ(backupRunStatus(shown(failedUnknown), 0).detail, QString());
    // The message comes through as written, markup characters included. Nothing is escaped or
    // stripped at this level, so whatever displays the detail has to treat it as plain text.
    EXPECT_EQ(backupRunStatus(shown(failedMessage), 0).detail, QStringLiteral("<b>disk</b> full"));
    // A known code takes precedence over the service's own message: the detail is the app's
    // wording for being offline, and "ignored" doesn't appear.
    EXPECT_EQ(backupRunStatus(shown(failedOffline), 0).detail, QStringLiteral("Ingen nätverksanslutning."));
}

}  // namespace backup_tab_test
}  // namespace quillborn::ui
