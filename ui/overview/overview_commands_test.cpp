// The Overview's view models made from the application's slices and
// recorded commands: the status card's buttons send the command of what
// runs, a refused start shows the service's reason, and the tab's loads go
// out in their order, once per change.

#include "app/testing/app_test_bed.h"
#include "app/testing/recording_commands.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/overview/overview_view_model.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace overview_commands_test {

using app::AppTestBed;
using app::testing::RecordingCommands;

// Joins real application state, fed with events through the bed, to a recorder that takes the
// outgoing commands. The view models' clocks capture the fixture, so a view model must not outlive
// it; each test holds its own in a local.
class OverviewCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        bed.subscribe();
        // One selected folder is in place before a test makes its view model.
        bed.deliver(event::SelectionsChanged{.value = {SelectionDTO{.localPath = QStringLiteral("/home/u/Dokument")}}});
    }

    // The same recorder is passed for all three command parameters, so calls of every kind land in
    // one list in the order they were sent.
    std::unique_ptr<StatusHeroViewModel> makeHero() {
        return std::make_unique<StatusHeroViewModel>(bed.manager().activity(), bed.manager().selections(), commands,
                                                     commands, commands, [this] { return bed.clock.now(); });
    }

    std::unique_ptr<OverviewViewModel> makeOverview() {
        app::DaemonManager& client = bed.manager();
        const OverviewState state{client.activity(), client.selections(), client.storage(),
                                  client.account(),  client.photos(),     client.histories()};
        OverviewOptions options;
        options.now = [this] { return bed.clock.now(); };
        // Placed in the bed's own directory, so the test uses no file of the real user.
        options.photoAccessFile = bed.dir.filePath(QStringLiteral("photos-authorization"));
        return std::make_unique<OverviewViewModel>(state, OverviewCommands{commands, commands, commands}, bed.workers,
                                                   options);
    }

    // The caller names the Dto and the kind is deduced. Everything but the kind keeps its default.
    template <class Dto, class Kind>
    static Dto record(Kind kind) {
        Dto dto;
        dto.kind = kind;
        return dto;
    }

    AppTestBed bed;
    RecordingCommands commands;
};

// The steps share one hero and one bed, so state carries over and their order matters. The backup
// of the first step still runs in the second, which is what shows that a restore goes first; the
// third has to end both before the Photos pass stands alone.
TEST_F(OverviewCommandsTest, TheCardsButtonsSendTheCommandsOfWhatRuns) {
    const auto hero = makeHero();
    // Nothing runs: only the start does something.
    hero->pause();
    hero->resume();
    hero->cancel();
    hero->startBackup();
    EXPECT_EQ(commands.calls, QStringList{"startBackup()"});

    const struct {
        const char* name;
        std::function<void()> deliver;
        StatusHeroViewModel::Action action;
        // Expected after all three buttons are pressed in turn. The Photos step lists one call
        // because pause() and resume() must send nothing there.
        QStringList sent;  // by pause(), resume() and cancel()
    } steps[] = {
        {"a file backup",
         [&] {
             bed.deliver(
                 event::BackupStateChanged{.value = record<BackupRunStateDTO>(BackupRunStateDTO::Kind::working)});
         },
         StatusHeroViewModel::Action::ControlBackup,
         {"pauseBackup(1800)", "resumeBackup()", "cancelBackup()"}},
        {"a paused restore goes ahead of the backup",
         [&] {
             bed.deliver(
                 event::RestoreStateChanged{.value = record<RestoreRunStateDTO>(RestoreRunStateDTO::Kind::paused)});
         },
         StatusHeroViewModel::Action::ControlRestore,
         {"pauseRestore(1800)", "resumeRestore()", "cancelRestore()"}},
        {"a Photos pass alone is only cancelled",
         [&] {
             // Ends the restore and the backup left running by the earlier steps; otherwise one of
             // them could still decide the action.
             bed.deliver(
                 event::RestoreStateChanged{.value = record<RestoreRunStateDTO>(RestoreRunStateDTO::Kind::done)});
             bed.deliver(event::BackupStateChanged{.value = record<BackupRunStateDTO>(BackupRunStateDTO::Kind::done)});
             bed.deliver(event::PhotosBackupStateChanged{
                 .value = record<PhotosBackupStateDTO>(PhotosBackupStateDTO::Kind::uploading)});
         },
         StatusHeroViewModel::Action::CancelPhotos,
         {"cancelPhotosBackup()"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Clears the earlier calls, so each step is compared with its own alone.
        commands.calls.clear();
        step.deliver();
        // Checked right after delivery without pumping, so the card has to follow an event at
        // once.
        EXPECT_EQ(hero->action(), step.action);
        hero->pause();
        hero->resume();
        hero->cancel();
        EXPECT_EQ(commands.calls, step.sent);
    }
}

TEST_F(OverviewCommandsTest, ARefusedStartShowsTheServicesReasonUntilDismissed) {
    const auto hero = makeHero();
    // Makes the recorder refuse the next starts with this text.
    commands.startRefusal = QStringLiteral("En återställning pågår.");
    hero->startBackup();
    // The refusal comes back through the event loop, so the test pumps until the text is there and
    // stops here if it never comes.
    ASSERT_TRUE(bed.pumpUntil([&] { return !hero->runLockMessage().isEmpty(); }));
    EXPECT_EQ(hero->runLockMessage(), QStringLiteral("En återställning pågår."));
    hero->dismissRunLockMessage();
    EXPECT_TRUE(hero->runLockMessage().isEmpty());

    commands.startRefusal.reset();
    hero->startBackup();
    // Lets a late answer arrive first. Without it the empty message below would prove nothing, as
    // it was already empty before the start.
    bed.settle();
    EXPECT_TRUE(hero->runLockMessage().isEmpty());
    // The refused start was sent too: the refusal comes from the answer, not from a check in the
    // card.
    EXPECT_EQ(commands.calls, (QStringList{"startBackup()", "startBackup()"}));
}

TEST_F(OverviewCommandsTest, TheTabsLoadsGoOutInOrderOncePerChange) {
    const auto overview = makeOverview();
    // Making the view model sends nothing; the loads wait for appear().
    EXPECT_TRUE(commands.calls.isEmpty());
    overview->appear();
    // Waits for the number of calls only; the comparison below checks which they are and their
    // order.
    ASSERT_TRUE(bed.pumpUntil([&] { return commands.calls.size() == 2; }));
    EXPECT_EQ(commands.calls, (QStringList{"getPhotosSettings()", "getPhotosStatus()"}));

    // A pass that ends done, and the registration turning ready, each load
    // the status once however often they are reported.
    commands.calls.clear();
    // Starts as uploading, so that the first "done" is a change and the second a mere repeat.
    PhotosBackupStateDTO pass = record<PhotosBackupStateDTO>(PhotosBackupStateDTO::Kind::uploading);
    bed.deliver(event::PhotosBackupStateChanged{.value = pass});
    pass.kind = PhotosBackupStateDTO::Kind::done;
    bed.deliver(event::PhotosBackupStateChanged{.value = pass});
    bed.deliver(event::PhotosBackupStateChanged{.value = pass});
    // Three deliveries have led to one load, from the step to "done".
    EXPECT_EQ(commands.calls, QStringList{"getPhotosStatus()"});
    RegistrationStateDTO ready;
    ready.kind = RegistrationStateDTO::Kind::ready;
    bed.deliver(event::RegistrationStateChanged{.value = ready});
    bed.deliver(event::RegistrationStateChanged{.value = ready});
    // Gives a surplus load time to show up before the final comparison. The list was not cleared
    // in between, so its first entry belongs to the pass and its second to the registration.
    bed.settle();
    EXPECT_EQ(commands.calls, (QStringList{"getPhotosStatus()", "getPhotosStatus()"}));
}

}  // namespace overview_commands_test
}  // namespace quillborn::ui
