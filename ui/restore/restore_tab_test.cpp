// The Restore tab's action row and status area by tables.

#include "ui/restore/restore_tab.h"

#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace restore_tab_test {

using Kind = RestoreRunStateDTO::Kind;

// Counts left out stay absent, which is not the same as 0: the table below has cases for a total
// that is missing and for a total of 0.
RestoreRunStateDTO run(Kind kind, std::optional<qint64> total = {}, std::optional<qint64> downloaded = {},
                       std::optional<qint64> skipped = {}, std::optional<qint64> failed = {}) {
    RestoreRunStateDTO state;
    state.kind = kind;
    state.totalFiles = total;
    state.downloaded = downloaded;
    state.skipped = skipped;
    state.failed = failed;
    return state;
}

// The run as the tab reads it from the activity slice.
app::RestoreRun shown(const std::optional<RestoreRunStateDTO>& state) {
    return app::RestoreRun::from(state);
}

// The first case meets all the conditions. Each of the others breaks one, so a wrong result points
// at the condition that failed.
TEST(RestoreActionRow, TheStartNeedsAClientADestinationASelectionAndNoOtherRun) {
    const RestoreTabState ready{
        .hasClient = true, .treeIsEmpty = false, .chosenDestination = "/home/u/Restored", .selectedCount = 57};
    const struct {
        const char* name;
        RestoreTabState state;
        bool enabled;
    } cases[] = {
        {"ready", ready, true},
        {"no client", {.treeIsEmpty = false, .chosenDestination = "/d", .selectedCount = 3}, false},
        {"no destination", {.hasClient = true, .treeIsEmpty = false, .selectedCount = 3}, false},
        {"nothing selected", {.hasClient = true, .treeIsEmpty = false, .chosenDestination = "/d"}, false},
        {"a backup runs",
         {.hasClient = true, .treeIsEmpty = false, .chosenDestination = "/d", .selectedCount = 3, .backupActive = true},
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(restoreActionRow(c.state).startEnabled, c.enabled) << c.name;
    }
    // These four phases count as running. Paused is among them, so a second restore cannot start
    // beside a paused one.
    for (const Kind kind : {Kind::fetchingFileList, Kind::creatingFolders, Kind::downloading, Kind::paused}) {
        RestoreTabState running = ready;
        running.run = shown(run(kind));
        EXPECT_FALSE(restoreActionRow(running).startEnabled) << int(kind);
        EXPECT_TRUE(restoreActionRow(running).isRunning) << int(kind);
    }
    // With no run under way the start depends on the tab's own choices again, also after a
    // failure, so the user can try once more.
    for (const Kind kind : {Kind::idle, Kind::done, Kind::failed}) {
        RestoreTabState after = ready;
        after.run = shown(run(kind));
        EXPECT_TRUE(restoreActionRow(after).startEnabled) << int(kind);
    }
    EXPECT_EQ(restoreActionRow(ready).selectedText, QStringLiteral("57 objekt valda"));
    EXPECT_EQ(restoreActionRow(ready).destinationName, QStringLiteral("Restored"));

    // While and after a restore the folder named is the service's.
    RestoreTabState running = ready;
    // The tab's own choice is still /home/u/Restored here, but the run reports another root. The
    // reported one wins, and its last component is shown with its space kept.
    RestoreRunStateDTO elsewhere = run(Kind::downloading);
    elsewhere.destinationRoot = QStringLiteral("/media/u/Disk/Old restore");
    running.run = shown(elsewhere);
    EXPECT_EQ(restoreActionRow(running).destinationName, QStringLiteral("Old restore"));
}

// The cases show the order of precedence: loading comes before a filled tree, a filled tree before
// the NoFiles text, and ChooseClient is left for when there is no client.
TEST(RestoreActionRow, TheTreeAreaByLoadingTreeAndClient) {
    EXPECT_EQ(restoreActionRow({}).treeArea, RestoreTreeArea::ChooseClient);
    EXPECT_EQ(restoreActionRow({.hasClient = true}).treeArea, RestoreTreeArea::NoFiles);
    EXPECT_EQ(restoreActionRow({.hasClient = true, .treeIsEmpty = false}).treeArea, RestoreTreeArea::Tree);
    // A tree with rows can be present while loading, since the view model keeps the former
    // client's tree until the new one is built.
    EXPECT_EQ(restoreActionRow({.hasClient = true, .isLoadingTree = true, .treeIsEmpty = false}).treeArea,
              RestoreTreeArea::Loading);
    EXPECT_FALSE(restoreActionRow({.hasClient = true}).showsSelection);
}

TEST(RestoreRunStatus, PhasesProgressAndOutcomes) {
    // Expected as "7.3s": the seconds are rounded to one decimal, and a missing duration reads
    // "0.0s".
    RestoreRunStateDTO done = run(Kind::done, 42, 42, 0, 0);
    done.durationSeconds = 7.26;
    RestoreRunStateDTO failedUnknown = run(Kind::failed);
    failedUnknown.errorCode = EngineErrorCode::unknown;
    RestoreRunStateDTO failedOffline = run(Kind::failed);
    // A known error code decides the text even when a message came along. The message is used when
    // there is no code, and "Misslyckades" when the code is unknown and there is no message.
    failedOffline.errorCode = EngineErrorCode::networkOffline;
    failedOffline.errorMessage = QStringLiteral("not shown");
    RestoreRunStateDTO failedMessage = run(Kind::failed);
    failedMessage.errorMessage = QStringLiteral("Disk <full>");
    // What is left is the total less downloaded, skipped and failed: 10 - 4 - 1 - 1 gives 4. It
    // stops at 0, so a total of 3 with 3 downloaded and 1 skipped gives 0 and not -1. Missing
    // counts read as 0.
    const struct {
        const char* name;
        std::optional<RestoreRunStateDTO> state;
        // Bytes per second. The text is empty at 1000 and appears at 1001 as "1 KB/s". A paused
        // run shows no rate, even at 90000.
        double rate;
        RunStatusKind kind;
        const char* text;
        const char* counts;
        const char* rateText;
        // The bar needs a total: a download without one shows its counts but no bar.
        bool bar;
    } cases[] = {
        {"none", std::nullopt, 0, RunStatusKind::None, "", "", "", false},
        {"idle", run(Kind::idle), 0, RunStatusKind::None, "", "", "", false},
        {"file list", run(Kind::fetchingFileList), 0, RunStatusKind::Busy, "Hämtar fillista…", "", "", false},
        {"folders", run(Kind::creatingFolders), 0, RunStatusKind::Result, "Skapar mappstruktur…", "", "", false},
        {"downloading", run(Kind::downloading, 10, 4, 1, 1), 1001, RunStatusKind::Progress, "",
         "4 kvar · 4 hämtade · 1 skippade · 1 misslyckade", "1 KB/s", true},
        {"at 1000 B/s", run(Kind::downloading, 10, 4, 0, 0), 1000, RunStatusKind::Progress, "",
         "6 kvar · 4 hämtade · 0 skippade · 0 misslyckade", "", true},
        {"no total", run(Kind::downloading), 5000, RunStatusKind::Progress, "",
         "0 kvar · 0 hämtade · 0 skippade · 0 misslyckade", "5 KB/s", false},
        {"over the total", run(Kind::downloading, 3, 3, 1, 0), 0, RunStatusKind::Progress, "",
         "0 kvar · 3 hämtade · 1 skippade · 0 misslyckade", "", true},
        {"paused", run(Kind::paused, 10, 4, 0, 0), 90000, RunStatusKind::Progress, "",
         "6 kvar · 4 hämtade · 0 skippade · 0 misslyckade", "", true},
        {"done", done, 0, RunStatusKind::Result, "Klar — 42 hämtade på 7.3s", "", "", false},
        {"done, failed absent", run(Kind::done, 5, 5), 0, RunStatusKind::Result, "Klar — 5 hämtade på 0.0s", "", "",
         false},
        {"done, nothing", run(Kind::done, 0), 0, RunStatusKind::Result, "Inga filer att återställa.", "", "", false},
        {"done, failures", run(Kind::done, 5, 3, 0, 2), 0, RunStatusKind::Result, "3 hämtade, 2 misslyckade", "", "",
         false},
        {"failed, unknown", failedUnknown, 0, RunStatusKind::Failure, "Misslyckades", "", "", false},
        {"failed, offline", failedOffline, 0, RunStatusKind::Failure, "Ingen nätverksanslutning.", "", "", false},
        {"failed, message", failedMessage, 0, RunStatusKind::Failure, "Disk <full>", "", "", false},
    };
    // All the fields are compared for each case, so a text that turns up in the wrong field fails
    // as well. The case name is printed with a failure.
    for (const auto& c : cases) {
        const RunStatus status = restoreRunStatus(shown(c.state), c.rate);
        EXPECT_EQ(status.kind, c.kind) << c.name;
        EXPECT_EQ(status.text, QString::fromUtf8(c.text)) << c.name;
        EXPECT_EQ(status.countsText, QString::fromUtf8(c.counts)) << c.name;
        EXPECT_EQ(status.rateText, QString::fromUtf8(c.rateText)) << c.name;
        EXPECT_EQ(status.showsBar, c.bar) << c.name;
    }
    // Skipped and failed files count as handled: (4 + 1 + 1) / 10 is 0.6, not 0.4.
    EXPECT_DOUBLE_EQ(restoreRunStatus(shown(run(Kind::downloading, 10, 4, 1, 1)), 0).fraction, 0.6);

    RestoreRunStateDTO incomplete = run(Kind::done, 0);
    incomplete.translationsIncomplete = true;
    EXPECT_FALSE(showsTranslationWarning(shown(incomplete)));  // nothing restored: nothing to warn about
    // Just the total changes from 0 to 3, and that alone turns the warning on. The downloaded
    // count is still absent.
    incomplete.totalFiles = 3;
    EXPECT_TRUE(showsTranslationWarning(shown(incomplete)));
}

}  // namespace restore_tab_test
}  // namespace quillborn::ui
