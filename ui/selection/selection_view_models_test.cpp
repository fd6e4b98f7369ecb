// The Backup tab's, the banner's and the guide tree's view models made from
// the selections and activity state and recording commands: the commands
// each action sends, in order, and what the view models show afterwards.

#include "app/testing/app_test_bed.h"
#include "app/testing/recording_commands.h"
#include "ui/selection/backup_tab_view_model.h"
#include "ui/selection/guide_folder_picker.h"
#include "ui/selection/testing/local_tree_fixture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quillborn::ui {
namespace selection_view_models_test {

using app::AppTestBed;
using testing::LocalTreeFixture;
using testing::selectionsOf;

// Shared ground for the tests below: real view models run over a temporary home folder and an
// event bed, and the commands they send end in a recorder. A test delivers events, acts on the
// view model, then compares the whole recorded list, so an extra, missing or reordered command
// fails it.
class SelectionViewModelsTest : public ::testing::Test {
protected:
    // Runs before each test, so the bed is subscribed before a test delivers its first event. The
    // trailing slash makes these folders, and make returns the paths without it, the form the
    // expected commands use.
    void SetUp() override {
        documents = files.make("Documents/");
        pictures = files.make("Pictures/");
        bed.subscribe();
    }

    // The recorder is passed for both command parameters, so calls made through either land in one
    // list and their relative order can be checked.
    std::unique_ptr<BackupTabViewModel> backupTab() {
        app::DaemonManager& m = bed.manager();
        return std::make_unique<BackupTabViewModel>(m.selections(), m.activity(), m.photos(), commands, commands,
                                                    files.options());
    }

    // The tests hold their view models as locals, so those are destroyed before the bed, the
    // folders and the recorder they were built on.
    AppTestBed bed;
    LocalTreeFixture files;
    app::testing::RecordingCommands commands;
    QString documents;
    QString pictures;
};

TEST_F(SelectionViewModelsTest, TheTabLoadsTheServicesFoldersAndAsksForRetentionAndThePausedOnes) {
    bed.deliver(event::SelectionsChanged{.value = selectionsOf({documents})});
    auto tab = backupTab();
    // Pictures is not in the service's list, so ticking it is the single staged change that the
    // text below counts.
    tab->staging()->togglePath(pictures);
    files.waitIdle(*tab->treeModel(), *tab->staging());
    EXPECT_EQ(tab->stagedText(), QStringLiteral("1 ändring(ar) ej sparade"));

    // Shown again: what was staged goes, the service's folders are ticked.
    tab->appear();
    files.waitIdle(*tab->treeModel(), *tab->staging());
    // The list is exact, so it also shows that building the tab and ticking a folder sent nothing;
    // both calls come from appear.
    EXPECT_EQ(commands.calls, (QStringList{"refreshBackupPolicyInfo()", "listInactiveSelections()"}));
    EXPECT_EQ(tab->staging()->selectedPaths(), QSet<QString>{documents});
    EXPECT_TRUE(tab->stagedText().isEmpty());
    EXPECT_EQ(tab->selectionCountText(), QStringLiteral("1 objekt valda"));
    EXPECT_EQ(tab->treeModel()->rootPaths().first(), files.home);
}

TEST_F(SelectionViewModelsTest, TheTabsRunButtonsSendTheirCommandsAndARefusalIsShownUntilDismissed) {
    bed.deliver(event::SelectionsChanged{.value = selectionsOf({documents})});
    auto tab = backupTab();
    // While this is set the fake refuses a start, and the tab shows the text as its blocked
    // message.
    commands.startRefusal = QStringLiteral("En återställning pågår.");
    tab->startBackup();
    EXPECT_EQ(tab->blockedMessage(), QStringLiteral("En återställning pågår."));
    tab->dismissBlockedMessage();
    EXPECT_TRUE(tab->blockedMessage().isEmpty());
    // With the refusal gone the next start is accepted. The refused one was recorded too, which is
    // why startBackup() is expected twice.
    commands.startRefusal.reset();
    tab->startBackup();
    tab->pause();
    tab->resume();
    tab->cancel();
    tab->dismissSelectionError();
    EXPECT_TRUE(tab->blockedMessage().isEmpty());
    EXPECT_EQ(commands.calls, (QStringList{"startBackup()", "startBackup()", "pauseBackup(1800)", "resumeBackup()",
                                           "cancelBackup()", "setSelectionError(none)"}));
}

TEST_F(SelectionViewModelsTest, TheTabsConfirmCommitsItsTicksAndUndoSendsNothing) {
    auto tab = backupTab();
    tab->appear();
    // Drops the two commands sent by appear, so the checks below see only what undo and confirm
    // send.
    commands.calls.clear();

    tab->staging()->togglePath(documents);
    files.waitIdle(*tab->treeModel(), *tab->staging());
    tab->revert();
    EXPECT_TRUE(tab->stagedText().isEmpty());
    EXPECT_TRUE(commands.calls.isEmpty());

    tab->staging()->togglePath(pictures);
    files.waitIdle(*tab->treeModel(), *tab->staging());
    // A staged change takes the prominence away from the start button; it returns once nothing is
    // staged.
    EXPECT_FALSE(tab->startProminent());
    tab->confirm();
    // The test gets no task from confirm to wait on, so it runs the event loop until the staging
    // reports its commit over.
    bed.pumpUntil([&] { return !tab->staging()->isCommitting(); });
    EXPECT_EQ(commands.calls, (QStringList{"addSelection(" + pictures + ",bookmark)", "refreshSelections()"}));
    // The service's list did not take it: it is no longer ticked nor staged.
    EXPECT_TRUE(tab->staging()->selectedPaths().isEmpty());
    EXPECT_TRUE(tab->stagedText().isEmpty());
    EXPECT_TRUE(tab->startProminent());
}

TEST_F(SelectionViewModelsTest, TheBannerPausesHidesAndAddsAChosenFolderWithItsBookmark) {
    // This folder is never made on disk; the banner works from the path in the events alone.
    const QString disk = QStringLiteral("/media/anna/Disk/Photos");
    bed.deliver(event::SelectionsChanged{.value = selectionsOf({disk})});
    bed.deliver(event::SelectionsNeedReauthorization{.localPaths = {disk}, .replace = true});
    ReauthorizationViewModel banner(bed.manager().selections(), commands, files.stagingOptions().makeBookmark,
                                    files.workers);
    EXPECT_EQ(banner.paths(), QStringList{disk});
    EXPECT_EQ(banner.headerText(), QStringLiteral("1 backup-mappar kunde inte nås"));
    // The name comes from the selection record, where selectionsOf set it to the path's last
    // segment. Documents has no record here, so its name is empty.
    EXPECT_EQ(banner.serverRootNameOf(disk), QStringLiteral("Photos"));
    EXPECT_TRUE(banner.serverRootNameOf(documents).isEmpty());

    banner.pause(disk);
    banner.reauthorize(QUrl(QStringLiteral("https://example.test/Photos")));  // not a folder: nothing
    // The spy starts after the refused link, so it counts only the real folder; that the link sent
    // nothing is shown by the exact command list at the end.
    QSignalSpy sent(&banner, &ReauthorizationViewModel::reauthorizationSent);
    // The folder's address ends with a slash, yet the signal and the command must carry the path
    // without it.
    banner.reauthorize(QUrl::fromLocalFile(pictures + QStringLiteral("/")));
    // The sending ends later, on the event loop, so the signal is awaited before hide; otherwise
    // the order of the recorded commands would not be fixed.
    bed.pumpUntil([&] { return sent.count() == 1; });
    EXPECT_EQ(sent.first().first().toString(), pictures);
    banner.hide();
    EXPECT_EQ(commands.calls, (QStringList{"pauseSelection(" + disk + ")", "addSelection(" + pictures + ",bookmark)",
                                           "setSelectionsNeedingReauthorization()"}));
}

TEST_F(SelectionViewModelsTest, TheGuidesTreeCommitsItsTicksThroughTheSelectionCommands) {
    bed.deliver(event::SelectionsChanged{.value = selectionsOf({documents})});
    // The selections are delivered before the picker is built, and it starts with them ticked,
    // with no separate call to load them.
    GuideFolderPicker picker(bed.manager().selections(), commands, files.options());
    files.waitIdle(picker.treeModel(), picker.staging());
    EXPECT_EQ(picker.selectedCount(), 1);
    // Documents was ticked, so this unticks it, while the next line ticks Pictures: one removal
    // and one addition are staged.
    picker.staging().togglePath(documents);
    picker.staging().togglePath(pictures);
    files.waitIdle(picker.treeModel(), picker.staging());

    bed.finish(picker.commit());
    // The removal goes before the addition, and a single refresh follows both.
    EXPECT_EQ(commands.calls, (QStringList{"removeSelection(" + documents + ")",
                                           "addSelection(" + pictures + ",bookmark)", "refreshSelections()"}));
    // The service's list still holds Documents only.
    EXPECT_EQ(picker.staging().selectedPaths(), QSet<QString>{documents});
    EXPECT_EQ(picker.selectedCount(), 1);
}

}  // namespace selection_view_models_test
}  // namespace quillborn::ui
