// The sheets about backed-up folders: the removal sheet and the sheet of
// paused and removed folders, their words by tables, their view models
// against a scripted service end and on fake selection commands, and both
// loaded offscreen.

#include "app/testing/app_test_bed.h"
#include "app/testing/recording_commands.h"
#include "ui/components/manage_selections_view_model.h"
#include "ui/components/screen_context.h"
#include "ui/components/selection_removal_view_model.h"
#include "ui/components/selection_sheets_text.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace quillborn::ui {
namespace selection_sheets_test {

using app::AppTestBed;
using app::testing::RecordingCommands;
using testing::OffscreenView;
using Kind = EngineCommand::Kind;

// The server name differs from the folder's own: "/gone/Old" gets "Old (server)". Without `since`
// the record has no time of change.
SelectionDTO selection(const QString& path, SelectionState state, std::optional<QDateTime> since = std::nullopt) {
    SelectionDTO dto;
    dto.localPath = path;
    dto.serverRootName = path.section(QLatin1Char('/'), -1) + QStringLiteral(" (server)");
    dto.state = state;
    dto.stateChangedAt = since;
    return dto;
}

// Only a negative setting means that files are kept. 0 already counts as automatic deletion and
// takes the same wording as 30, with the permanent title.
TEST(SelectionSheetTexts, RetentionWordingByTheSetting) {
    const struct {
        qint64 days;
        const char* notice;
        const char* title;
    } cases[] = {
        {-1,
         "Servern raderar inte filerna automatiskt. Du kan återställa dem via Återställ-fliken eller radera dem "
         "manuellt via webbportalen.",
         "Sluta säkerhetskopiera"},
        {0,
         "Servern raderar filerna automatiskt om 0 dagar enligt din inställning. Du kan återställa dem via "
         "Återställ-fliken tills dess.",
         "Ta bort permanent"},
        {30,
         "Servern raderar filerna automatiskt om 30 dagar enligt din inställning. Du kan återställa dem via "
         "Återställ-fliken tills dess.",
         "Ta bort permanent"},
        {1500,
         "Servern raderar filerna automatiskt om 1500 dagar enligt din inställning. Du kan återställa dem via "
         "Återställ-fliken tills dess.",
         "Ta bort permanent"},
    };
    // The days are added to each message, so a failure names the row of the table.
    for (const auto& c : cases) {
        EXPECT_EQ(removalRetentionNotice(c.days), QString::fromUtf8(c.notice)) << c.days;
        EXPECT_EQ(removalConfirmTitle(c.days), QString::fromUtf8(c.title)) << c.days;
    }
}

// Covers the short lines of both sheets, including the inputs for which a line is empty and so has
// nothing to show.
TEST(SelectionSheetTexts, ServerNameCountAndStatusLines) {
    // The server's name is worth a line only when it tells something new: equal to the path's last
    // part, or empty, it gives no text, while "Docs (2)" for ".../Docs" does.
    EXPECT_EQ(removalServerNameText("/home/a/Docs", "Docs"), QString());
    EXPECT_EQ(removalServerNameText("/home/a/Docs", ""), QString());
    EXPECT_EQ(removalServerNameText("/home/a/Docs", "Docs (2)"), QStringLiteral("På Quillborn: Docs (2)"));
    // 5 600 000 bytes are 5.6 decimal megabytes, written with a comma; the file count is grouped
    // by a no-break space, which a plain space would not match.
    EXPECT_EQ(removalCountText({.fileCount = 1234, .totalBytes = 5'600'000}),
              QStringLiteral("1\u00a0234 filer · 5,6 MB på Quillborn"));
    EXPECT_EQ(removalCountText({.fileCount = 0, .totalBytes = 0}), QStringLiteral("0 filer · 0 byte på Quillborn"));

    // Noon keeps the date at 3 February through the conversion to UTC in time zones less than
    // twelve hours from it.
    const QDateTime feb3 = QDateTime(QDate(2025, 2, 3), QTime(12, 0)).toUTC();
    EXPECT_EQ(inactiveSelectionStatus(selection("/a", SelectionState::paused, feb3)),
              QStringLiteral("Pausad sedan 3 feb. 2025"));
    // Without a time of change the "sedan" part is left out rather than shown with an empty date.
    EXPECT_EQ(inactiveSelectionStatus(selection("/a", SelectionState::paused)), QStringLiteral("Pausad"));
    // A removed folder's line does not mention the date, even when one is recorded.
    EXPECT_EQ(inactiveSelectionStatus(selection("/a", SelectionState::removedPendingRetention, feb3)),
              QStringLiteral("Borttagen – raderas från servern efter kvarhållningsperioden"));
    // An active folder has no place among the inactive ones and gets no status text.
    EXPECT_EQ(inactiveSelectionStatus(selection("/a", SelectionState::active)), QString());
}

// The sheet on the bed's real client: the manager is both the source of the storage state and the
// commands, so requests travel to the scripted service. `sheet` is declared after `bed`, whose
// objects it refers to, and is therefore destroyed first.
class RemovalSheetTest : public ::testing::Test {
protected:
    AppTestBed bed;
    SelectionRemovalViewModel sheet{bed.manager().storage(), bed.manager(), bed.manager().logger(),
                                    QStringLiteral("/home/u/Docs"), QStringLiteral("Docs (2)")};
};

// Follows one sheet through a successful count and a removal whose connection is lost half way.
TEST_F(RemovalSheetTest, CountsThenRemovesOnceAndTellsAFailure) {
    bed.service.answerFor(Kind::selectionServerStats,
                          response::SelectionServerStats{.value = {.fileCount = 1234, .totalBytes = 5'600'000}});
    EXPECT_EQ(sheet.count(), SelectionRemovalViewModel::Count::Counting);
    // The answer comes through the event loop, so the count has to be waited for instead of read
    // straight away.
    sheet.loadCount();
    bed.pumpUntil([&] { return sheet.count() != SelectionRemovalViewModel::Count::Counting; });
    EXPECT_EQ(sheet.countText(), QStringLiteral("1\u00a0234 filer · 5,6 MB på Quillborn"));

    bed.service.answerFor(Kind::removeSelection, std::nullopt);  // held
    QSignalSpy removed(&sheet, &SelectionRemovalViewModel::removed);
    // The second call arrives while the first is under way and must be dropped by the isRemoving_
    // check.
    sheet.confirm();
    sheet.confirm();
    // Waits until the service holds the request, so that stopping it interrupts a removal already
    // sent, not one still on its way.
    bed.pumpUntil([&] { return !bed.service.heldCalls.isEmpty(); });
    EXPECT_TRUE(sheet.isRemoving());
    bed.service.stop();  // the answer never comes: the connection drops
    bed.connection().setSuppressAutoResubscribe(true);
    bed.advanceUntil([&] { return !sheet.isRemoving(); }, std::chrono::milliseconds(500));
    // A lost connection ends like a refusal: the command yields false, so isRemoving falls,
    // removalFailed is set and `removed` is not emitted.
    EXPECT_TRUE(sheet.removalFailed());
    EXPECT_EQ(removed.count(), 0);
    // One request in all: neither the second confirm nor the failure led to another.
    EXPECT_EQ(bed.service.count(Kind::removeSelection), 1);
}

TEST_F(RemovalSheetTest, AnUnanswerableCountSaysSoAndRetentionChangesAreFollowed) {
    // A failure response reaches the view model as an empty optional, which fetchCount turns into
    // Unavailable.
    bed.service.answerFor(Kind::selectionServerStats, EngineResponse::failure(QStringLiteral("no")));
    sheet.loadCount();
    bed.pumpUntil([&] { return sheet.count() != SelectionRemovalViewModel::Count::Counting; });
    EXPECT_EQ(sheet.count(), SelectionRemovalViewModel::Count::Unavailable);
    // The setting has not been touched yet and is still below 0, hence the title for files that
    // are kept.
    EXPECT_EQ(sheet.confirmTitle(), QStringLiteral("Sluta säkerhetskopiera"));

    QSignalSpy retention(&sheet, &SelectionRemovalViewModel::retentionChanged);
    // No event loop runs between this and the checks, so the change has to reach the sheet within
    // the call.
    bed.manager().setKeepDeletedFilesDays(30);
    EXPECT_EQ(retention.count(), 1);
    EXPECT_EQ(sheet.confirmTitle(), QStringLiteral("Ta bort permanent"));
}

// The same sheet on recorded commands, which answer without suspending: each coroutine has
// finished when loadCount or confirm returns, so the checks follow directly without pumping
// events.
TEST(RemovalSheetCommands, CountsThenRemovesTheFolderItWasMadeForAndTellsARefusal) {
    AppTestBed bed;
    RecordingCommands commands;
    commands.serverStats = SelectionServerStatsDTO{.fileCount = 1234, .totalBytes = 5'600'000};
    commands.removeSelectionAnswered = false;
    SelectionRemovalViewModel sheet(bed.manager().storage(), commands, bed.manager().logger(),
                                    QStringLiteral("/home/u/Docs"), QStringLiteral("Docs (2)"));
    QSignalSpy removed(&sheet, &SelectionRemovalViewModel::removed);
    EXPECT_EQ(sheet.serverNameText(), QStringLiteral("På Quillborn: Docs (2)"));

    sheet.loadCount();
    EXPECT_EQ(sheet.count(), SelectionRemovalViewModel::Count::Counted);
    EXPECT_EQ(sheet.countText(), QStringLiteral("1\u00a0234 filer · 5,6 MB på Quillborn"));

    // Unanswered: the sheet stays, says so, and can be confirmed again.
    sheet.confirm();
    EXPECT_FALSE(sheet.isRemoving());
    EXPECT_TRUE(sheet.removalFailed());
    EXPECT_EQ(removed.count(), 0);
    // The failed attempt has reset isRemoving_, so this confirm gets through; remove() also clears
    // the old failure before it asks.
    commands.removeSelectionAnswered = true;
    sheet.confirm();
    EXPECT_FALSE(sheet.removalFailed());
    EXPECT_EQ(removed.count(), 1);
    // Both confirms are there, and each call names the folder's local path, never the server's
    // name for it.
    EXPECT_EQ(commands.calls, (QStringList{"selectionServerStats(/home/u/Docs)", "removeSelection(/home/u/Docs)",
                                           "removeSelection(/home/u/Docs)"}));

    // A later load may lose what an earlier one found: the empty optional replaces the stored
    // numbers, so countText turns empty instead of keeping an outdated count.
    commands.serverStats = std::nullopt;
    sheet.loadCount();
    EXPECT_EQ(sheet.count(), SelectionRemovalViewModel::Count::Unavailable);
    EXPECT_TRUE(sheet.countText().isEmpty());
}

// Gives the tests one folder that really exists, in a temporary directory, to set against made-up
// paths, and a thread pool of their own for the sheet's reachability checks.
class ManageSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleaned of doubled slashes and dots, because the tests compare this string exactly with
        // the paths the sheet reports.
        reachable = QDir::cleanPath(disk.path() + QStringLiteral("/Photos"));
        QDir().mkpath(reachable);
    }

    // Scripts the service's list and has the client fetch it. The selections state holds the list
    // on return, so a sheet made afterwards starts from it.
    void inactive(const QList<SelectionDTO>& list) {
        bed.service.answerFor(Kind::listInactiveSelections, response::Selections{.value = list});
        bed.finish(bed.manager().listInactiveSelections());
    }

    // `count` is the total since the spy was made, not the number of new checks: a test passes 1,
    // then 2. The wait accepts more, and the comparison after it then fails on a surplus check.
    void waitForCheck(ManageSelectionsViewModel& sheet, QSignalSpy& checks, int count) {
        bed.pumpUntil([&] { return checks.count() >= count; });
        EXPECT_EQ(checks.count(), count);
        (void)sheet;
    }

    QList<SelectionDTO> rowsOf(ManageSelectionsViewModel& sheet) {
        QList<SelectionDTO> rows;
        for (int row = 0; row < sheet.rows()->rowCount(); ++row) {
            const QModelIndex index = sheet.rows()->index(row);
            SelectionDTO dto;
            dto.localPath = index.data(InactiveSelectionRows::LocalPathRole).toString();
            dto.state = index.data(InactiveSelectionRows::IsPausedRole).toBool()
                            ? SelectionState::paused
                            : SelectionState::removedPendingRetention;
            rows.append(dto);
        }
        return rows;
    }

    AppTestBed bed;
    QTemporaryDir disk;
    QString reachable;
    // Declared last and so destroyed first: a QThreadPool waits for its running jobs in its
    // destructor, so no check outlives the directory it looks at.
    QThreadPool workers;
};

TEST_F(ManageSheetTest, OpensOnTheRemovedListWhenOnlyThatHasFolders) {
    // The active folder is there to be left out: the segments count 0 paused and 1 removed
    // although the list has two entries.
    inactive(
        {selection("/gone/Old", SelectionState::removedPendingRetention), selection("/x", SelectionState::active)});
    ManageSelectionsViewModel sheet(bed.manager().selections(), bed.manager(), workers, bed.manager().logger());
    QSignalSpy checks(&sheet, &ManageSelectionsViewModel::reachabilityChecked);
    // With no paused folder to show, appear() chooses the removed category by itself; the test has
    // not set one.
    sheet.appear();
    EXPECT_EQ(sheet.category(), ManageSelectionsViewModel::Category::Removed);
    EXPECT_EQ(sheet.pausedSegmentText(), QStringLiteral("Pausade (0)"));
    EXPECT_EQ(sheet.removedSegmentText(), QStringLiteral("Borttagna (1)"));
    EXPECT_EQ(sheet.countText(), QStringLiteral("1 mappar"));
    // A finished check is reported even though nothing on this list is paused.
    waitForCheck(sheet, checks, 1);

    // Restoring the last removed folder: with paused folders now listed, the
    // sheet moves to them.
    bed.service.answerFor(Kind::resumeSelection, response::Selections{});
    // Scripted before the resume, because the client fetches the list again afterwards and this is
    // the answer it will get.
    bed.service.answerFor(Kind::listInactiveSelections,
                          response::Selections{.value = {selection(reachable, SelectionState::paused)}});
    sheet.resume(QStringLiteral("/gone/Old"));
    // The second check belongs to the new list; once it is reported, both the category and the
    // reachability of the row can be read.
    waitForCheck(sheet, checks, 2);
    EXPECT_EQ(bed.service.count(Kind::resumeSelection), 1);
    EXPECT_EQ(sheet.category(), ManageSelectionsViewModel::Category::Paused);
    // Asserted, not just expected, since the next line reads row 0.
    ASSERT_EQ(sheet.rows()->rowCount(), 1);
    EXPECT_TRUE(sheet.rows()->index(0).data(InactiveSelectionRows::IsReachableRole).toBool());
}

TEST_F(ManageSheetTest, OnlyPausedFoldersOnDiskAreToldConnectedAgain) {
    // Three cases: paused and on disk, paused but missing, and removed although its directory
    // exists. Only the first may be reported as reachable.
    inactive({selection(reachable, SelectionState::paused), selection("/media/u/Gone/x", SelectionState::paused),
              selection(disk.path(), SelectionState::removedPendingRetention)});
    ManageSelectionsViewModel sheet(bed.manager().selections(), bed.manager(), workers, bed.manager().logger());
    QSignalSpy checks(&sheet, &ManageSelectionsViewModel::reachabilityChecked);
    sheet.appear();
    waitForCheck(sheet, checks, 1);
    EXPECT_EQ(sheet.reachablePaths(), QSet<QString>{reachable});
    // The rows hold the chosen category only, here the 2 paused folders out of 3.
    EXPECT_EQ(sheet.rows()->rowCount(), 2);
    sheet.setCategory(ManageSelectionsViewModel::Category::Removed);
    // This row's directory is on disk, yet it is not marked reachable, because it is removed and
    // not paused.
    EXPECT_FALSE(sheet.rows()->index(0).data(InactiveSelectionRows::IsReachableRole).toBool());
    // The text follows the category alone; it is available even while that category has a row.
    EXPECT_EQ(sheet.emptyText(), QStringLiteral("Inga borttagna mappar."));

    // The same list again checks nothing again.
    inactive({selection(reachable, SelectionState::paused), selection("/media/u/Gone/x", SelectionState::paused),
              selection(disk.path(), SelectionState::removedPendingRetention)});
    // Both steps are needed before counting: the pool has to finish a check that was started, and
    // the event loop has to deliver its report. Without them an extra check could go unnoticed.
    workers.waitForDone();
    bed.settle();
    EXPECT_EQ(checks.count(), 1);
}

// The sheet shows the slice's list and only ever sends the resumes: the
// list itself is the client's to fetch.
TEST_F(ManageSheetTest, ResumesGoToTheCommandsAndTheRowsFollowTheList) {
    inactive({selection(reachable, SelectionState::paused),
              selection("/gone/Old", SelectionState::removedPendingRetention)});
    // The recorder notes the calls and leaves the selections state alone, so the rows change only
    // when the test fetches a new list through the bed's manager.
    RecordingCommands commands;
    ManageSelectionsViewModel sheet(bed.manager().selections(), commands, workers, bed.manager().logger());
    QSignalSpy checks(&sheet, &ManageSelectionsViewModel::reachabilityChecked);
    QSignalSpy lists(&sheet, &ManageSelectionsViewModel::listsChanged);
    sheet.appear();
    waitForCheck(sheet, checks, 1);
    sheet.resume(reachable);
    sheet.setCategory(ManageSelectionsViewModel::Category::Removed);
    sheet.resume(QStringLiteral("/gone/Old"));
    bed.settle();
    // The resumes arrive in the order they were asked for, and changing the category between them
    // sends nothing.
    EXPECT_EQ(commands.calls, (QStringList{"resumeSelection(" + reachable + ")", "resumeSelection(/gone/Old)"}));

    // The client's new list: one paused folder left, the removed one gone.
    lists.clear();
    inactive({selection(reachable, SelectionState::paused)});
    // The paused folder is the same as before, but the list as a whole has changed, and that is
    // enough for a new check.
    waitForCheck(sheet, checks, 2);
    // At least one: how many signals an update takes is left open, only that the view is told.
    EXPECT_GE(lists.count(), 1);
    EXPECT_EQ(sheet.removedSegmentText(), QStringLiteral("Borttagna (0)"));
    // Nothing left to show among the removed folders: the sheet moves on.
    EXPECT_EQ(sheet.category(), ManageSelectionsViewModel::Category::Paused);
    ASSERT_EQ(sheet.rows()->rowCount(), 1);
    EXPECT_TRUE(sheet.rows()->index(0).data(InactiveSelectionRows::IsReachableRole).toBool());
    // Neither the new list nor the move to the other category made the sheet send a command of its
    // own.
    EXPECT_EQ(commands.calls.size(), 2);
}

// Walks through the sheets as a user does: opens the list of paused folders, switches to the
// removed ones and back, then opens the removal sheet from a paused row. It takes a screenshot at
// each stop.
TEST_F(ManageSheetTest, BothSheetsLoadOffscreen) {
    // One paused folder has a date and one has none, and the second has a very long path, so the
    // screenshots show rows of both kinds.
    inactive(
        {selection(reachable, SelectionState::paused, QDateTime(QDate(2025, 2, 3), QTime(9, 0))),
         selection("/media/u/Disk/Very/Long/Path/To/A/Folder/That/Goes/On/And/On/Projects", SelectionState::paused),
         selection("/home/u/Old", SelectionState::removedPendingRetention)});
    // Scripted up front, since the removal sheet asks for its count without further help from the
    // test once it is shown.
    bed.service.answerFor(Kind::selectionServerStats,
                          response::SelectionServerStats{.value = {.fileCount = 1234, .totalBytes = 5'600'000}});
    // Declared before the view, so it is destroyed after the QML scene that refers to it.
    ScreenContext context(bed.manager().parts());
    OffscreenView view;
    QObject* host = view.loadInline(R"(
import QtQuick
import se.quillborn.backup.components

Rectangle {
    id: host
    required property ScreenContext context
    width: 700; height: 560
    color: Theme.windowBackground
    ManageSelectionsSheet { id: sheet; context: host.context }
    function openSheet() { sheet.open() }
}
)",
                                    {{QStringLiteral("context"), QVariant::fromValue<QObject*>(&context)}});
    // The root declares `context` as required, so loading depends on the initial value passed with
    // it.
    ASSERT_NE(host, nullptr);
    // The view model is a QObject descendant of the screen that asked for it, so it can be found
    // from the root, and it is there before the sheet is opened.
    auto* model = host->findChild<ManageSelectionsViewModel*>();
    ASSERT_NE(model, nullptr);
    ManageSelectionsViewModel& sheet = *model;
    // Attached before the sheet opens, so the first check cannot be missed.
    QSignalSpy checks(&sheet, &ManageSelectionsViewModel::reachabilityChecked);
    QMetaObject::invokeMethod(host, "openSheet");
    view.settle();
    waitForCheck(sheet, checks, 1);
    // The check has changed the rows' data; the scene settles once more so that the screenshot
    // shows the result.
    view.settle();
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_manage_selections_paused")).isEmpty());

    view.click(QStringLiteral("manageCategoryRemoved"));
    // Shows that the click went through QML to the view model and did not merely change the
    // button.
    EXPECT_EQ(sheet.category(), ManageSelectionsViewModel::Category::Removed);
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_manage_selections_removed")).isEmpty());

    view.click(QStringLiteral("manageCategoryPaused"));
    view.click(QStringLiteral("manageRowRemove"));
    // A request at the service proves that the removal sheet opened and asked for the count by
    // itself; it does not yet mean that the answer has arrived.
    bed.pumpUntil([&] { return bed.service.count(Kind::selectionServerStats) == 1; });
    bed.settle();
    view.settle();
    // The item is looked up only now, after the removal sheet has had time to load, and is
    // asserted because the wait below reads its text.
    QQuickItem* count = view.item(QStringLiteral("removalCount"));
    ASSERT_NE(count, nullptr);
    // Waits for the displayed text itself: "filer" appears in the count line once the numbers are
    // in, so the screenshot shows the counted state.
    bed.pumpUntil([&] { return count->property("text").toString().contains(QStringLiteral("filer")); });
    view.settle();
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_selection_removal")).isEmpty());
}

}  // namespace selection_sheets_test
}  // namespace quillborn::ui
