// Ping's reading of the service, the first-run guide's step and migration,
// and the derived run flags.

#include "app/onboarding_rule.h"
#include "app/testing/app_test_bed.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;
using Kind = EngineCommand::Kind;

// Walks through five ways a ping can end. An answer that is not a failure counts as responded, a
// failure or a time-out as failed, and only a service that is not listening as xpcRefused. The
// text kept for the screens is checked along with the outcome where there is one to read.
TEST(PingTest, OutcomeTellsARefusingServiceFromASlowOne) {
    AppTestBed bed;
    bed.connection().setSuppressAutoResubscribe(true);
    bed.service.answerFor(Kind::ping, response::Pong{.daemonPid = 4711, .daemonVersion = QStringLiteral("1.2")});
    EXPECT_EQ(bed.finish(bed.manager().ping()), PingOutcome::responded);
    EXPECT_EQ(bed.manager().service().lastPingResponse(), QStringLiteral("pong from pid 4711 (v1.2)"));

    // Ok is not the answer a ping expects, yet it proves that the service is alive. The outcome is
    // therefore still responded, and only the text tells of the mismatch.
    bed.service.answerFor(Kind::ping, response::Ok{});
    EXPECT_EQ(bed.finish(bed.manager().ping()), PingOutcome::responded);
    EXPECT_TRUE(bed.manager().service().lastPingResponse().startsWith(QStringLiteral("Unexpected response: ")));

    // Here the service is reached but says no, which is failed and not xpcRefused.
    bed.service.answerFor(Kind::ping, EngineResponse::failure(QStringLiteral("not ready")));
    EXPECT_EQ(bed.finish(bed.manager().ping()), PingOutcome::failed);
    EXPECT_EQ(bed.manager().service().lastPingResponse(), QStringLiteral("❌ Command failed: not ready"));

    // Silent: each attempt runs into its time limit.
    bed.service.answerFor(Kind::ping, std::nullopt);
    EXPECT_EQ(bed.finishAdvancing(bed.manager().ping(), 10s), PingOutcome::failed);
    EXPECT_EQ(bed.manager().service().lastPingResponse(), QStringLiteral("❌ XPC transport: XPC timeout after 30s"));

    // Nobody listens: refused at once, no time-out involved.
    bed.service.stop();
    EXPECT_EQ(bed.finishAdvancing(bed.manager().ping(), 500ms), PingOutcome::xpcRefused);
}

// Reaches a registration state and a selection list through events.
void reachState(AppTestBed& bed, RegistrationStateDTO::Kind registration, std::optional<QStringList> selections) {
    // Holds back the answer to a list read, so the selections stay unlisted until an event brings
    // them. Otherwise the "registered but not listed" state could not be reached.
    bed.service.answerFor(Kind::listSelections, std::nullopt);  // no list unless the test gives one
    RegistrationStateDTO state;
    state.kind = registration;
    bed.deliver(event::RegistrationStateChanged{.value = state});
    // nullopt means that no list has come, while an empty QStringList delivers a list with nothing
    // in it. The guide treats the two differently: None for the first, SelectFolders for the
    // second unless Photos makes up for it.
    if (selections) {
        QList<SelectionDTO> list;
        for (const QString& path : *selections) {
            SelectionDTO selection;
            selection.localPath = path;
            list.append(selection);
        }
        bed.deliver(event::SelectionsChanged{.value = list});
    }
}

// Rows for an early rule set the later inputs to true where they could mislead, which shows that
// the order decides. With ready, listed, no folder and confirmed, Photos off gives SelectFolders
// and Photos on gives Configure.
TEST(OnboardingTest, StepRuleFirstMatchDecides) {
    using R = RegistrationStateDTO::Kind;
    using S = OnboardingStep;
    // dismissed, seen, registration, listed, has folders, confirmed, configured, Photos → step
    const struct {
        // Filled by position, so the values follow the member order of OnboardingInputs. A member
        // moved or inserted there shifts the meaning of these rows, and two swapped bools would
        // still compile.
        OnboardingInputs in;
        S step;
    } cases[] = {
        {{true, false, R::idle, false, false, false, false, false}, S::None},
        {{false, true, std::nullopt, false, false, false, false, false}, S::None},
        {{true, false, R::ready, true, true, true, true, false}, S::None},
        {{false, false, std::nullopt, true, true, true, true, true}, S::RegisterComputer},
        {{false, false, R::loading, true, true, true, true, true}, S::RegisterComputer},
        {{false, false, R::error, true, true, true, true, true}, S::RegisterComputer},
        {{false, false, R::ready, false, true, true, true, true}, S::None},
        {{false, false, R::ready, true, false, false, false, false}, S::SelectFolders},
        {{false, false, R::ready, true, true, false, true, true}, S::SelectFolders},
        {{false, false, R::ready, true, false, true, false, false}, S::SelectFolders},
        {{false, false, R::ready, true, false, true, false, true}, S::Configure},
        {{false, false, R::ready, true, true, true, false, false}, S::Configure},
        {{false, false, R::ready, true, true, true, true, false}, S::Complete},
        {{false, false, R::ready, true, false, true, true, true}, S::Complete},
    };
    // The reference matters: the row number in the trace is the distance from the start of the
    // array, and a copy would have an address outside it.
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(onboardingStepFor(c.in), c.step);
    }
}

TEST(OnboardingTest, StepFollowsRegistrationSelectionsAndFlags) {
    AppTestBed bed;
    bed.subscribe();
    DaemonManager& manager = bed.manager();
    // The screens' copy of the step follows every input as it changes.
    QSignalSpy stepChanges(&manager.settings(), &SettingsState::onboardingStepChanged);
    // Runs at each change signal and compares the stored step with one worked out by the manager,
    // so a signal sent before the copy is up to date fails here.
    QObject::connect(&manager.settings(), &SettingsState::onboardingStepChanged,
                     [&] { EXPECT_EQ(manager.settings().onboardingStep(), manager.onboardingStep()); });
    // No registration has been reported yet, and that counts as not registered.
    EXPECT_EQ(manager.onboardingStep(), OnboardingStep::RegisterComputer);
    // loading gives the same step as no report, so this adds no change to the count at the end.
    reachState(bed, RegistrationStateDTO::Kind::loading, std::nullopt);
    EXPECT_EQ(manager.onboardingStep(), OnboardingStep::RegisterComputer);
    // Registered, but the service's list has not come yet.
    reachState(bed, RegistrationStateDTO::Kind::ready, std::nullopt);
    EXPECT_EQ(manager.onboardingStep(), OnboardingStep::None);
    // An empty list asks for folders even when the step was confirmed before.
    manager.setOnboardingFoldersConfirmed(true);
    // The confirmed flag was set while the list was still missing, when the step was None either
    // way. It is the arrival of the empty list that moves the guide to SelectFolders.
    reachState(bed, RegistrationStateDTO::Kind::ready, QStringList{});
    EXPECT_EQ(manager.onboardingStep(), OnboardingStep::SelectFolders);
    // The flag set earlier still holds, so the first folder takes the guide straight past the
    // folder step to Configure.
    reachState(bed, RegistrationStateDTO::Kind::ready, QStringList{QStringLiteral("/home/u/A")});
    EXPECT_EQ(manager.onboardingStep(), OnboardingStep::Configure);
    manager.setOnboardingConfigureSkipped(true);
    EXPECT_EQ(manager.onboardingStep(), OnboardingStep::Complete);
    // Dismissal is tested before everything else, so it hides the closing step although
    // completeSeen was not set.
    manager.setOnboardingDismissedThisSession(true);
    EXPECT_EQ(manager.onboardingStep(), OnboardingStep::None);
    EXPECT_EQ(manager.settings().onboardingStep(), OnboardingStep::None);
    // Register → (none) → folders → configure → complete → none.
    EXPECT_EQ(stepChanges.count(), 5);
}

// Photos can stand in for a folder, but the user still has to confirm. The list stays empty
// throughout, so only the Photos setting and the flag move the step.
TEST(OnboardingTest, ConfirmingWithOnlyPhotosOnMovesOnWithAnEmptyList) {
    AppTestBed bed;
    bed.subscribe();
    DaemonManager& manager = bed.manager();
    reachState(bed, RegistrationStateDTO::Kind::ready, QStringList{});
    PhotosSettingsDTO photos;
    photos.enabled = true;
    bed.service.answerFor(Kind::setPhotosSettings, response::Ok{});
    bed.finish(manager.setPhotosSettings(photos));
    // Photos on alone does not confirm the step.
    EXPECT_EQ(manager.onboardingStep(), OnboardingStep::SelectFolders);
    manager.setOnboardingFoldersConfirmed(true);
    // Both halves are needed: confirmed, and something to back up, which here is Photos alone.
    EXPECT_EQ(manager.onboardingStep(), OnboardingStep::Configure);
    EXPECT_EQ(manager.settings().onboardingStep(), OnboardingStep::Configure);
    // Photos off again with no folder: back to choosing.
    photos.enabled = false;
    // The confirmed flag stays true. Turning Photos off leaves nothing to back up, and that alone
    // sends the guide back.
    bed.finish(manager.setPhotosSettings(photos));
    EXPECT_EQ(manager.settings().onboardingStep(), OnboardingStep::SelectFolders);
}

// A computer that is registered and already has folders was set up before the guide's flags
// existed, so the migration sets them all and arms the automation.
TEST(OnboardingTest, MigrationMarksAnEarlierSetupDoneOnceItCanDecide) {
    AppTestBed bed;
    bed.subscribe();
    DaemonManager& manager = bed.manager();
    reachState(bed, RegistrationStateDTO::Kind::ready, QStringList{});
    // With an empty list the migration cannot tell an earlier setup from a new one. It leaves its
    // mark unset, so that a later call can still decide.
    manager.migrateOnboardingFlags();
    EXPECT_FALSE(bed.preferences->contains(PreferenceKeys::onboardingMigrated));

    reachState(bed, RegistrationStateDTO::Kind::ready, QStringList{QStringLiteral("/a"), QStringLiteral("/b")});
    manager.migrateOnboardingFlags();
    // The mark goes into the preferences, where the next call finds it.
    EXPECT_EQ(bed.preferences->boolean(PreferenceKeys::onboardingMigrated), true);
    EXPECT_TRUE(manager.settings().preferences().onboardingFoldersConfirmed);
    EXPECT_TRUE(manager.settings().preferences().onboardingConfigureSkipped);
    EXPECT_TRUE(manager.settings().preferences().onboardingCompleteSeen);
    EXPECT_TRUE(manager.settings().preferences().backupAutomationArmed);
    // Arming also has to reach the service. The command goes out on its own after the call
    // returns, so the test waits for it.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setBackupAutomationArmed) == 1; }));

    // Once marked, nothing more happens.
    manager.setOnboardingCompleteSeen(false);
    // The state still looks like an earlier setup, so without the mark this call would set
    // completeSeen to true again.
    manager.migrateOnboardingFlags();
    EXPECT_FALSE(manager.settings().preferences().onboardingCompleteSeen);
}

// A flag that is already set shows that the guide has been in use here, so the migration must not
// fill in the others or arm the automation.
TEST(OnboardingTest, MigrationWithAFlagAlreadySetOnlyMarksItself) {
    AppTestBed bed;
    // Written before the test subscribes or calls the manager, as if left over from an earlier
    // run.
    bed.preferences->setBoolean(PreferenceKeys::onboardingCompleteSeen, true);
    bed.subscribe();
    // One registered computer with a folder: without the flag above, this is the state that the
    // previous test migrates.
    reachState(bed, RegistrationStateDTO::Kind::ready, QStringList{QStringLiteral("/a")});
    bed.manager().migrateOnboardingFlags();
    EXPECT_EQ(bed.preferences->boolean(PreferenceKeys::onboardingMigrated), true);
    EXPECT_FALSE(bed.manager().settings().preferences().onboardingFoldersConfirmed);
    EXPECT_FALSE(bed.manager().settings().preferences().backupAutomationArmed);
}

TEST(OnboardingTest, MigrationLeavesAGuideThatChoosesFoldersToItsSteps) {
    // A new user's guide: the signed-in follow-ups, slow on a busy machine,
    // ask for the migration after the first folder was chosen.
    AppTestBed bed;
    bed.subscribe();
    DaemonManager& manager = bed.manager();
    reachState(bed, RegistrationStateDTO::Kind::ready, QStringList{});
    // The guide must really be asking for folders at this point, or the rest of the test would
    // prove nothing.
    ASSERT_EQ(manager.onboardingStep(), OnboardingStep::SelectFolders);
    SelectionDTO chosen;
    chosen.localPath = QStringLiteral("/home/u/Exempelmapp");
    // The answer to addSelection carries the new list, so the folder gets into the state without a
    // SelectionsChanged event.
    bed.service.answerFor(Kind::addSelection, response::Selections{.value = {chosen}});
    bed.finish(manager.addSelection(chosen.localPath, std::nullopt));
    ASSERT_EQ(manager.selections().selections().items().size(), 1);

    // By its looks this is an earlier setup: registered, with one folder. What differs from the
    // migration test above is that the folder was added through the manager while the guide asked
    // for it, so the flags stay as they are and only the mark is set.
    manager.migrateOnboardingFlags();
    EXPECT_EQ(bed.preferences->boolean(PreferenceKeys::onboardingMigrated), true);
    EXPECT_FALSE(manager.settings().preferences().onboardingFoldersConfirmed);
    EXPECT_FALSE(manager.settings().preferences().onboardingCompleteSeen);
    EXPECT_FALSE(manager.settings().preferences().backupAutomationArmed);
    // Arming here would start automatic backups before the user had come to the schedule step.
    EXPECT_EQ(bed.service.count(Kind::setBackupAutomationArmed), 0);
    // The guide goes on to its next step once the user confirms.
    manager.setOnboardingFoldersConfirmed(true);
    EXPECT_EQ(manager.onboardingStep(), OnboardingStep::Configure);
}

// Active and in progress are separate questions for a restore, and the active flags take both the
// file run and the Photos run into account.
TEST(RunFlagsTest, PausedRestoreIsActiveButHoldsNoUpdateAndPhotosUploadMakesABackupActive) {
    AppTestBed bed;
    bed.subscribe();
    DaemonManager& manager = bed.manager();
    EXPECT_FALSE(manager.activity().isBackupActive());
    EXPECT_FALSE(manager.activity().isRestoreActive());

    RestoreRunStateDTO paused;
    paused.kind = RestoreRunStateDTO::Kind::paused;
    bed.deliver(event::RestoreStateChanged{.value = paused});
    // A paused restore still counts as active, as it can go on, but it is not in progress.
    EXPECT_TRUE(manager.activity().isRestoreActive());
    EXPECT_FALSE(manager.activity().isRestoreInProgress());

    PhotosRestoreStateDTO photosDone;
    photosDone.kind = PhotosRestoreStateDTO::Kind::done;
    // Both kinds of restore are brought to done, since either one could keep the restore flag up.
    bed.deliver(event::PhotosRestoreStateChanged{.value = photosDone});
    RestoreRunStateDTO restoreDone;
    restoreDone.kind = RestoreRunStateDTO::Kind::done;
    bed.deliver(event::RestoreStateChanged{.value = restoreDone});
    EXPECT_FALSE(manager.activity().isRestoreActive());

    // The file backup is finished, so the flag checked at the end can only come from the Photos
    // upload.
    BackupRunStateDTO backupDone;
    backupDone.kind = BackupRunStateDTO::Kind::done;
    bed.deliver(event::BackupStateChanged{.value = backupDone});
    PhotosBackupStateDTO uploading;
    uploading.kind = PhotosBackupStateDTO::Kind::uploading;
    bed.deliver(event::PhotosBackupStateChanged{.value = uploading});
    EXPECT_TRUE(manager.activity().isBackupActive());
}

}  // namespace
}  // namespace quillborn::app
