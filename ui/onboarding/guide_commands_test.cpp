// The guide's view models on the client's real slices and fake commands:
// what each sends, in order, and what it shows as the slices move.

#include "app/testing/app_test_bed.h"
#include "app/testing/recording_commands.h"
#include "platform/photo_authorization_file.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/onboarding/finish_steps_view_model.h"
#include "ui/onboarding/folder_step_view_model.h"
#include "ui/onboarding/guide_view_model.h"
#include "ui/onboarding/photos_toggle_view_model.h"
#include "ui/onboarding/register_step_view_model.h"
#include "ui/onboarding/testing/scripted_folder_picker.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>

namespace quillborn::ui {
namespace guide_commands_test {

using app::AppTestBed;
using app::testing::RecordingCommands;
using Kind = EngineCommand::Kind;

// Each test gets a fresh client and an empty call list. The commands only record, so a slice moves
// only when a test moves it through the bed.
class GuideCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { bed.subscribe(); }

    // Delivers the report as a service event, so it reaches the view models through the client's
    // own handling and not by a direct write to a slice.
    void reportRegistration(RegistrationStateDTO::Kind kind, std::optional<QString> message = std::nullopt) {
        RegistrationStateDTO state;
        state.kind = kind;
        state.errorMessage = std::move(message);
        bed.deliver(event::RegistrationStateChanged{.value = state});
    }

    // The one recorder stands in for all four command interfaces, which puts every call of the
    // step in a single list and lets a test check the order across them.
    std::unique_ptr<FolderStepViewModel> folderStep() {
        return std::make_unique<FolderStepViewModel>(bed.manager().selections(), bed.manager().photos(), commands,
                                                     commands, commands, commands);
    }

    AppTestBed bed;
    RecordingCommands commands;
};

TEST_F(GuideCommandsTest, TheFrameFollowsTheStepAndAvbrytOnlyAsks) {
    GuideViewModel guide(bed.manager().settings(), commands);
    EXPECT_EQ(guide.step(), GuideViewModel::Register);
    guide.cancel();
    EXPECT_EQ(commands.calls, QStringList{"setOnboardingDismissedThisSession(true)"});
    // The step is the client's: the fake changed nothing.
    EXPECT_EQ(guide.step(), GuideViewModel::Register);
    EXPECT_TRUE(guide.offersCancel());

    // The same setter as the recorded call, this time on the real client: now the slice moves, and
    // the frame follows it to None, with -1 as progress.
    bed.manager().setOnboardingDismissedThisSession(true);
    EXPECT_EQ(guide.step(), GuideViewModel::None);
    EXPECT_EQ(guide.progress(), -1);
    EXPECT_FALSE(guide.offersCancel());
}

// A registration starts when the step appears or the service reports one
// idle, and at "Försök igen"; never while one runs or after one failed.
TEST_F(GuideCommandsTest, TheRegisterStepStartsOnlyWhenNoneIsUnderWay) {
    // Reported before the step is made, so that its appearance finds a registration under way and
    // has nothing to start.
    reportRegistration(RegistrationStateDTO::Kind::loading);
    RegisterStepViewModel step(bed.manager().account(), commands);
    EXPECT_TRUE(commands.calls.isEmpty());
    EXPECT_EQ(step.block(), RegisterStepViewModel::Waiting);

    // The rows run in order on one step, so each count builds on the rows before it. The first
    // idle starts one; the repeated idle, loading and error leave it at 1; the idle after the
    // error makes it 2, and ready adds none.
    const struct {
        RegistrationStateDTO::Kind reported;
        int starts;  // in all, after the report
        RegisterStepViewModel::Block block;
    } reports[] = {
        {RegistrationStateDTO::Kind::idle, 1, RegisterStepViewModel::Waiting},
        {RegistrationStateDTO::Kind::idle, 1, RegisterStepViewModel::Waiting},
        {RegistrationStateDTO::Kind::loading, 1, RegisterStepViewModel::Waiting},
        {RegistrationStateDTO::Kind::error, 1, RegisterStepViewModel::Failed},
        {RegistrationStateDTO::Kind::idle, 2, RegisterStepViewModel::Waiting},
        {RegistrationStateDTO::Kind::ready, 2, RegisterStepViewModel::Finishing},
    };
    for (const auto& report : reports) {
        // The message goes with every report, not just the error, so the blocks expected here
        // follow from the kind alone.
        reportRegistration(report.reported, QStringLiteral("Inga platser kvar"));
        EXPECT_EQ(commands.calls.size(), report.starts) << int(report.reported);
        EXPECT_EQ(step.block(), report.block) << int(report.reported);
    }
    // Retry does not look at the reported kind: even after ready it sends a start, the third in
    // all.
    step.retry();
    EXPECT_EQ(commands.calls, QStringList(3, QStringLiteral("startRegistrationViaDaemon()")));
}

TEST_F(GuideCommandsTest, TheFolderStepLoadsCommitsThenMarksItselfDoneAfterItWent) {
    auto step = folderStep();
    // Both loads are in the list as soon as the step is made, without settling the bed: the
    // constructor starts the coroutine, and the fake's answers do not hold it up.
    EXPECT_EQ(commands.calls, (QStringList{"refreshBackupPolicyInfo()", "getPhotosSettings()"}));
    commands.calls.clear();

    // The picker writes to the same recorder, so its additions and the step's mark land in one
    // ordered list.
    testing::ScriptedFolderPicker picker(commands);
    step->setPicker(&picker);
    picker.tick(QStringLiteral("/home/u/A"));
    picker.tick(QStringLiteral("/home/u/B"));
    EXPECT_EQ(step->countText(), QStringLiteral("2 objekt valda"));
    EXPECT_TRUE(step->continueEnabled());
    step->continueGuide();
    // The mark waits for the commit to unwind; the step may go first.
    EXPECT_EQ(commands.calls,
              (QStringList{"addSelection(/home/u/A,none)", "addSelection(/home/u/B,none)", "refreshSelections()"}));
    // The queued call is aimed at the selections slice and not at the step, so dropping the step
    // here must not cancel it. Settling the bed then lets it run.
    step.reset();
    bed.settle();
    EXPECT_EQ(commands.calls.last(), QStringLiteral("setOnboardingFoldersConfirmed(true)"));
    EXPECT_EQ(picker.commitsFinished, 1);
}

TEST_F(GuideCommandsTest, TheFolderStepShowsTheRefusalAndClosesIt) {
    auto step = folderStep();
    // Drops the two loads the step sent on being made, so the last check sees the dismissal alone.
    commands.calls.clear();
    QSignalSpy alerts(step.get(), &FolderStepViewModel::selectionErrorChanged);
    // Set on the client, not on the step: the step holds no copy of the error, it reads the slice
    // and passes its change signal on.
    bed.manager().setSelectionError(QStringLiteral("Mappen finns inte"));
    EXPECT_EQ(step->selectionError(), QStringLiteral("Mappen finns inte"));
    EXPECT_EQ(alerts.count(), 1);
    step->dismissSelectionError();
    EXPECT_EQ(commands.calls, QStringList{"setSelectionError(none)"});
}

// The exact list fixes the order: closeGuide has set both of its marks before the backup is asked
// for. The login item is the bed's own and leaves nothing in this list.
TEST_F(GuideCommandsTest, TheLastStepsMarkThenArmThenBackUp) {
    FinishStepsViewModel finish(commands, commands, bed.manager().loginItem());
    finish.finishConfigure();
    finish.closeGuideAndBackUp();
    EXPECT_EQ(commands.calls, (QStringList{"setOnboardingConfigureSkipped(true)", "setBackupAutomationArmed(true)",
                                           "setOnboardingCompleteSeen(true)", "startBackup()"}));
}

// The settings sent keep what the client shows of the other three values.
TEST_F(GuideCommandsTest, ThePhotosSwitchSendsTheShownSettingsWithOnlyEnabledChanged) {
    // The recorder's entry reads "setPhotosSettings(settings)" whatever was sent, so this subclass
    // keeps the values themselves.
    class Capturing : public RecordingCommands {
    public:
        QCoro::Task<void> setPhotosSettings(PhotosSettingsDTO settings) override {
            // Copied before the next line moves the settings on to the base.
            sent.append(settings);
            return RecordingCommands::setPhotosSettings(std::move(settings));
        }
        QList<PhotosSettingsDTO> sent;
    } photosCommands;
    const QString accessFile = bed.dir.filePath(QStringLiteral("photos-authorization"));
    ASSERT_TRUE(platform::PhotoAuthorizationFile(accessFile).write(platform::PhotoAuthorizationStatus::authorized));
    // includeHidden and includeShared differ from each other and icloudMode is set, so a value
    // that was dropped or swapped on the way would show in the comparison.
    PhotosSettingsDTO shown{.enabled = false, .includeHidden = true, .includeShared = false, .icloudMode = "skip"};
    // The slice is filled the way the client does it, by a request and the service's answer, and
    // the request is finished before the card is made.
    bed.service.answerFor(Kind::getPhotosSettings, response::PhotosSettings{.value = shown});
    bed.finish(bed.manager().getPhotosSettings());

    PhotosToggleViewModel card(bed.manager().photos(), photosCommands, accessFile);
    card.setPhotosEnabled(true);
    // The client still shows enabled as false, since the fake did not apply the first change. The
    // second call is sent all the same, and equals the settings first shown.
    card.setPhotosEnabled(false);
    ASSERT_EQ(photosCommands.sent.size(), 2);
    PhotosSettingsDTO on = shown;
    on.enabled = true;
    EXPECT_EQ(photosCommands.sent[0], on);
    EXPECT_EQ(photosCommands.sent[1], shown);
    EXPECT_EQ(photosCommands.calls, QStringList(2, QStringLiteral("setPhotosSettings(settings)")));
    // The card shows the client's value, which the fake left alone.
    EXPECT_FALSE(card.photosOn());
}

}  // namespace guide_commands_test
}  // namespace quillborn::ui
