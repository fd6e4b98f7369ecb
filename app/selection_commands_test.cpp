// Selection commands and the account-data commands, against a scripted
// service end on a real socket.

#include "app/testing/app_test_bed.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

namespace quillborn::app {
namespace {

using Kind = EngineCommand::Kind;

// Fills only localPath and leaves the other fields at their defaults. The same helper builds both
// the scripted answers and the expected lists, so the comparisons depend on the paths and their
// order.
QList<SelectionDTO> selections(std::initializer_list<const char*> paths) {
    QList<SelectionDTO> list;
    for (const char* path : paths) {
        SelectionDTO selection;
        selection.localPath = QString::fromUtf8(path);
        list.append(selection);
    }
    return list;
}

TEST(SelectionCommandsTest, AddingAFolderAgainClearsItsReauthorizationAndTheError) {
    AppTestBed bed;
    bed.subscribe();
    // Two folders are marked so that the later check can tell removing the one that was added
    // again from clearing the whole list.
    bed.deliver(event::SelectionsNeedReauthorization{
        .localPaths = {QStringLiteral("/home/u/A"), QStringLiteral("/home/u/B")}, .replace = true});
    // First refused without a code: the service's own words are shown.
    bed.service.answerFor(Kind::addSelection, EngineResponse::failure(QStringLiteral("Mappen finns inte")));
    bed.finish(bed.manager().addSelection(QStringLiteral("/home/u/A"), QByteArray("bookmark")));
    EXPECT_EQ(bed.manager().selections().selectionError(), QStringLiteral("Mappen finns inte"));

    // One successful answer has four effects, checked below: the error is cleared, only /home/u/A
    // leaves the reauthorization list, the selections are replaced by the answer's list, and they
    // count as fetched.
    bed.service.answerFor(Kind::addSelection, response::Selections{.value = selections({"/home/u/A"})});
    bed.finish(bed.manager().addSelection(QStringLiteral("/home/u/A"), QByteArray("bookmark")));
    EXPECT_TRUE(bed.manager().selections().selectionError().isEmpty());
    EXPECT_EQ(bed.manager().selections().selectionsNeedingReauthorization(), QStringList{QStringLiteral("/home/u/B")});
    EXPECT_EQ(bed.manager().selections().selections().items(), selections({"/home/u/A"}));
    EXPECT_TRUE(bed.manager().selections().selectionsHaveBeenFetched());
    EXPECT_EQ(bed.service.commands.last(),
              EngineCommand(command::AddSelection{.localPath = QStringLiteral("/home/u/A"),
                                                  .bookmarkData = QByteArray("bookmark")}));
}

TEST(SelectionCommandsTest, ResumeRefusalsAreShownAndTransportTroubleOnlyLogged) {
    AppTestBed bed;
    LogCapture logs;
    // This refusal carries a known code, so the screen shows the localized text for it and not the
    // service's word "busy".
    bed.service.answerFor(Kind::resumeSelection,
                          EngineResponse::failure(QStringLiteral("busy"), EngineErrorCode::restoreInProgress));
    bed.finish(bed.manager().resumeSelection(QStringLiteral("/home/u/A")));
    const QString restoreRunning = QStringLiteral("En återställning pågår. Vänta tills den är klar och försök igen.");
    EXPECT_EQ(bed.manager().selections().selectionError(), restoreRunning);
    // A refused resume does not re-read the inactive list.
    EXPECT_EQ(bed.service.count(Kind::listInactiveSelections), 0);

    // The service cannot be reached: the earlier text stays, the failure is logged.
    bed.service.stop();
    bed.connection().setSuppressAutoResubscribe(true);
    bed.finishAdvancing(bed.manager().resumeSelection(QStringLiteral("/home/u/A")), std::chrono::milliseconds(500));
    EXPECT_EQ(bed.manager().selections().selectionError(), restoreRunning);
    // Only the prefix naming the command is checked; the wording after the colon is left open.
    EXPECT_TRUE(logs.contains(QStringLiteral("resumeSelection failed: ")));
}

TEST(SelectionCommandsTest, PauseAndRemoveRefreshTheInactiveListOnlyAfterAnAnswer) {
    AppTestBed bed;
    // Scripted before the refused pause on purpose: if that pause did re-read the list, /home/u/P
    // would turn up in it and the emptiness check would fail.
    bed.service.answerFor(Kind::listInactiveSelections, response::Selections{.value = selections({"/home/u/P"})});
    bed.service.answerFor(Kind::pauseSelection, EngineResponse::failure(QStringLiteral("unknown folder")));
    bed.finish(bed.manager().pauseSelection(QStringLiteral("/home/u/P")));
    EXPECT_TRUE(bed.manager().selections().inactiveSelections().items().isEmpty());
    EXPECT_EQ(bed.service.count(Kind::listInactiveSelections), 0);

    // The pause answer supplies the active list, while the inactive one comes from a second
    // command sent after it.
    bed.service.answerFor(Kind::pauseSelection, response::Selections{.value = selections({"/home/u/A"})});
    bed.finish(bed.manager().pauseSelection(QStringLiteral("/home/u/P")));
    EXPECT_EQ(bed.manager().selections().selections().items(), selections({"/home/u/A"}));
    EXPECT_EQ(bed.manager().selections().inactiveSelections().items(), selections({"/home/u/P"}));

    // An answer of another case still counts as delivered.
    bed.service.answerFor(Kind::removeSelection, response::Ok{});
    EXPECT_TRUE(bed.finish(bed.manager().removeSelection(QStringLiteral("/home/u/A"))));
    // Ok carries no selections, so the active list stays as the pause left it, even though the
    // removal returns true.
    EXPECT_EQ(bed.manager().selections().selections().items(), selections({"/home/u/A"}));
    // One re-read came from the successful pause and one from the answered removal. The refused
    // removal below must leave the count at 2.
    EXPECT_EQ(bed.service.count(Kind::listInactiveSelections), 2);
    bed.service.answerFor(Kind::removeSelection, EngineResponse::failure(QStringLiteral("no")));
    EXPECT_FALSE(bed.finish(bed.manager().removeSelection(QStringLiteral("/home/u/A"))));
    EXPECT_EQ(bed.service.count(Kind::listInactiveSelections), 2);
}

TEST(SelectionCommandsTest, ServerStatsAreReturnedOnlyFromTheirOwnAnswer) {
    AppTestBed bed;
    bed.service.answerFor(Kind::selectionServerStats,
                          response::SelectionServerStats{.value = {.fileCount = 12, .totalBytes = 4096}});
    EXPECT_EQ(bed.finish(bed.manager().selectionServerStats(QStringLiteral("/home/u/A"))),
              (SelectionServerStatsDTO{.fileCount = 12, .totalBytes = 4096}));
    // Ok is a success but holds no statistics, so the result is nullopt rather than zeros that
    // would read as an empty folder.
    bed.service.answerFor(Kind::selectionServerStats, response::Ok{});
    EXPECT_EQ(bed.finish(bed.manager().selectionServerStats(QStringLiteral("/home/u/A"))), std::nullopt);
}

TEST(SelectionCommandsTest, ClearingOtherAccountsDataRereadsTheCountAndAFailedReadKeepsIt) {
    AppTestBed bed;
    LogCapture logs;
    // The two counts differ so that the check for 3 proves the folder count is the one kept, not
    // the account count.
    bed.service.answerFor(Kind::getOtherAccountsLocalState,
                          response::OtherAccountsState{.value = {.accountCount = 2, .folderCount = 3}});
    bed.finish(bed.manager().getOtherAccountsLocalState());
    EXPECT_EQ(bed.manager().account().otherAccountsFolderCount(), 3);

    // Only the re-read is made to fail; the clear itself gets no failure scripted.
    bed.service.answerFor(Kind::getOtherAccountsLocalState, EngineResponse::failure(QStringLiteral("locked")));
    bed.finish(bed.manager().clearOtherAccountsLocalState());
    // mid(1) skips the first read, leaving the clear followed by its re-read.
    EXPECT_EQ(bed.service.commandKinds().mid(1),
              (QList<Kind>{Kind::clearOtherAccountsLocalState, Kind::getOtherAccountsLocalState}));
    // The count stays at 3 after the clear because it changes only with a successful read; it is
    // not assumed to be zero.
    EXPECT_EQ(bed.manager().account().otherAccountsFolderCount(), 3);
    EXPECT_TRUE(logs.contains(QStringLiteral("getOtherAccountsLocalState failed: ")));
    // The log must blame the read alone, since the clear was answered.
    EXPECT_FALSE(logs.contains(QStringLiteral("clearOtherAccountsLocalState failed")));
}

}  // namespace
}  // namespace quillborn::app
