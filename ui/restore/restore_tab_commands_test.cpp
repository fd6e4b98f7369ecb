// The Restore tab's view model on the real account and activity slices with
// a recording fake of the restore commands: what it sends, in order, and what
// it shows after.

#include "app/testing/app_test_bed.h"
#include "app/testing/recording_commands.h"
#include "ui/restore/restore_tab_view_model.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn::ui {
namespace restore_tab_commands_test {

using app::AppTestBed;
using app::testing::RecordingCommands;
using Kind = EngineCommand::Kind;

constexpr char kZero[] = "00000000-0000-0000-0000-000000000000";

// The view model reads the bed's real account and activity slices but sends its commands to the
// recording fake, so commands.calls holds just what the view model asked for.
class RestoreTabCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The first client has a server folder and the second has none. In the chooser they are
        // entries 1 and 2, because entry 0 is the "Välj backup…" line.
        bed.service.answerFor(
            Kind::listBackupClients,
            response::BackupClients{
                .value = {{QStringLiteral("c1"), QStringLiteral("Annas laptop"), QStringLiteral("folder-c1")},
                          {QStringLiteral("c2"), QStringLiteral("Gamla datorn"), std::nullopt}}});
        // This listing goes through the bed's manager and not through the fake, so each test
        // starts with no recorded calls.
        bed.finish(bed.manager().listBackupClients());
        commands.fileTree = {{"root", kZero, "Laptop", true, 0},
                             {"docs", "root", "Dokument", true, 0},
                             {"a", "docs", "a.txt", false, 10},
                             {"b", "docs", "b.txt", false, 20}};
    }

    // The index counts as in clientNames. A client without a folder loads nothing, so the wait
    // ends at once for it. A failed ASSERT leaves this helper but not the calling test.
    void chooseAndWait(int index) {
        viewModel.chooseClient(index);
        ASSERT_TRUE(bed.pumpUntil([&] { return !viewModel.isLoadingTree(); }));
    }

    AppTestBed bed;
    RecordingCommands commands;
    QThreadPool workers;
    // Declared after the bed, the fake and the pool, because it keeps references to them and must
    // be destroyed first.
    RestoreTabViewModel viewModel{bed.manager().account(), bed.manager().activity(), commands, workers};
    QTemporaryDir destination;
};

TEST_F(RestoreTabCommandsTest, ListsTheChosenClientsFilesAndSendsTheRestoreAndItsControlsInOrder) {
    viewModel.appear();
    chooseAndWait(1);
    EXPECT_EQ(viewModel.treeArea(), RestoreTabViewModel::TreeArea::Tree);
    // The listing has four entries and three count as selected: Dokument and its two files. The
    // root entry is not counted.
    EXPECT_EQ(viewModel.selectedText(), QStringLiteral("3 objekt valda"));
    EXPECT_FALSE(viewModel.startEnabled());  // no destination yet

    viewModel.chooseDestination(QUrl::fromLocalFile(destination.path()));
    ASSERT_TRUE(viewModel.startEnabled());
    viewModel.tree()->toggleNode(1);  // a.txt
    const QStringList ids = viewModel.tree()->selectedIds();
    ASSERT_EQ(ids.size(), 2);  // b.txt and its folder
    EXPECT_FALSE(ids.contains(QStringLiteral("a")));
    viewModel.startRestore();
    viewModel.pause();
    viewModel.resume();
    viewModel.cancel();
    ASSERT_TRUE(bed.pumpUntil([&] { return commands.calls.size() == 6; }));
    // The fetch names the server folder and not the client, while the start carries both. The 1800
    // is kPauseSeconds, 30 * 60.
    EXPECT_EQ(commands.calls,
              (QStringList{"listBackupClients()", "fetchBackupFileTree(folder-c1)",
                           QStringLiteral("startRestore(c1,folder-c1,%1,%2)").arg(destination.path(), ids.join(u',')),
                           "pauseRestore(1800)", "resumeRestore()", "cancelRestore()"}));
    EXPECT_TRUE(viewModel.blockedMessage().isEmpty());
}

TEST_F(RestoreTabCommandsTest, AClientWithoutAServerFolderAsksForNothingAndCannotStart) {
    chooseAndWait(2);
    EXPECT_EQ(viewModel.clientIndex(), 2);
    EXPECT_EQ(viewModel.treeArea(), RestoreTabViewModel::TreeArea::NoFiles);
    viewModel.chooseDestination(QUrl::fromLocalFile(destination.path()));
    EXPECT_FALSE(viewModel.startEnabled());
    // Called although the start is disabled: runStart checks the client's folder itself and
    // returns before it sends a command.
    viewModel.startRestore();
    // Lets pending work run first, so that a call sent late would still be recorded before the
    // check.
    bed.settle();
    EXPECT_TRUE(commands.calls.isEmpty());
}

TEST_F(RestoreTabCommandsTest, ARefusedStartShowsTheReasonUntilDismissedOrAStartIsTaken) {
    chooseAndWait(1);
    viewModel.chooseDestination(QUrl::fromLocalFile(destination.path()));
    const QString busy = QStringLiteral("En återställning pågår redan.");
    // (Set before each start: the fake's co_return hands its answer over.)
    commands.startRefusal = busy;
    viewModel.startRestore();
    ASSERT_TRUE(bed.pumpUntil([&] { return !viewModel.blockedMessage().isEmpty(); }));
    EXPECT_EQ(viewModel.blockedMessage(), busy);
    // Without this the second wait below would be met by the old message, not by the second
    // refusal.
    viewModel.dismissBlockedMessage();
    EXPECT_TRUE(viewModel.blockedMessage().isEmpty());

    commands.startRefusal = busy;
    viewModel.startRestore();
    ASSERT_TRUE(bed.pumpUntil([&] { return !viewModel.blockedMessage().isEmpty(); }));
    commands.startRefusal.reset();
    // A start that is taken answers without a refusal, and runStart then stores an empty text,
    // which removes the message with no dismissal.
    viewModel.startRestore();
    ASSERT_TRUE(bed.pumpUntil([&] { return viewModel.blockedMessage().isEmpty(); }));
    EXPECT_EQ(commands.calls.filter(QStringLiteral("startRestore(")).size(), 3);
}

}  // namespace restore_tab_commands_test
}  // namespace quillborn::ui
