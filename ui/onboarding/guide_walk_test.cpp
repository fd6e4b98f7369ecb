// The guide against a scripted service end: a new user walks the four steps
// and the service sees the commands in order; "Avbryt" hides the guide for
// this run only; the settings' reset brings it back; a computer set up
// before the guide never sees it.

#include "app/testing/app_test_bed.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/onboarding/finish_steps_view_model.h"
#include "ui/onboarding/folder_step_view_model.h"
#include "ui/onboarding/guide_view_model.h"
#include "ui/onboarding/register_step_view_model.h"
#include "ui/onboarding/testing/scripted_folder_picker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace quillborn::ui {
namespace guide_walk_test {

using app::AppTestBed;
namespace PreferenceKeys = app::PreferenceKeys;
using Kind = EngineCommand::Kind;

RegistrationStateDTO registration(RegistrationStateDTO::Kind kind) {
    RegistrationStateDTO state;
    state.kind = kind;
    return state;
}

// Keeps the order of the paths and any duplicates. Only localPath is filled in; the other fields
// keep their defaults.
QList<SelectionDTO> selectionsOf(const QStringList& paths) {
    QList<SelectionDTO> list;
    for (const QString& path : paths) {
        SelectionDTO selection;
        selection.localPath = path;
        list.append(selection);
    }
    return list;
}

// A service that registers on request and keeps the folders it is given.
struct ScriptedService {
    // Takes over the answers of bed's service. The function reads this object's fields on every
    // command, so a test can change registrationReply, refuseAdditions or folders midway and the
    // next command is answered accordingly.
    explicit ScriptedService(AppTestBed& bed) {
        bed.service.answer = [this](const EngineCommand& sent) -> std::optional<EngineResponse> {
            if (sent.kind() == Kind::startRegistration) {
                return EngineResponse(response::RegistrationState{.value = registration(registrationReply)});
            }
            if (const auto* add = sent.getIf<command::AddSelection>()) {
                // A refusal returns before folders is touched, so a later listSelections does not
                // report the refused path.
                if (refuseAdditions) {
                    return EngineResponse::failure(QStringLiteral("Mappen finns inte"));
                }
                // The reply carries the whole list, not just the new folder: after adding A and
                // then B, the second reply holds both, the same as listSelections would give.
                folders.append(add->localPath);
                return EngineResponse(response::Selections{.value = selectionsOf(folders)});
            }
            if (sent.kind() == Kind::listSelections) {
                return EngineResponse(response::Selections{.value = selectionsOf(folders)});
            }
            // Commands without a script of their own succeed with a bare Ok.
            return EngineResponse(response::Ok{});
        };
    }

    // A request to register is answered as under way, so the guide stays at its first step until
    // the test reports the registration as ready.
    RegistrationStateDTO::Kind registrationReply = RegistrationStateDTO::Kind::loading;
    bool refuseAdditions = false;
    QStringList folders;
};

// The commands of the guide's own doing, in order (the manager's follow-ups
// of a ready registration and of changed selections are left out).
QList<Kind> guideCommands(const AppTestBed& bed) {
    // Only membership counts here. The result follows the order in which the commands were sent
    // and keeps repeats, so a command sent twice appears twice.
    static const QList<Kind> guides = {
        Kind::startRegistration, Kind::getBackupPolicyInfo,      Kind::getPhotosSettings, Kind::addSelection,
        Kind::setPhotosSettings, Kind::setBackupAutomationArmed, Kind::startBackup};
    QList<Kind> kinds;
    for (Kind kind : bed.service.commandKinds()) {
        if (guides.contains(kind)) {
            kinds.append(kind);
        }
    }
    return kinds;
}

class GuideWalkTest : public ::testing::Test {
protected:
    void SetUp() override { bed.subscribe(); }

    app::DaemonManager& manager() { return bed.manager(); }
    GuideViewModel::Step step() const { return guide->step(); }

    // The manager stands in for all four command interfaces the step takes. The pointer lets a
    // test end the step by resetting it, as a view does when it goes away.
    std::unique_ptr<FolderStepViewModel> folderStepOnManager() {
        return std::make_unique<FolderStepViewModel>(manager().selections(), manager().photos(), manager(), manager(),
                                                     manager(), manager());
    }
    // The braces build the returned object in place, with no copy or move.
    FinishStepsViewModel finishStepsOnManager() { return {manager(), manager(), manager().loginItem()}; }

    void reportRegistration(RegistrationStateDTO::Kind kind) {
        bed.deliver(event::RegistrationStateChanged{.value = registration(kind)});
    }

    // A registered computer whose service has listed `folders`.
    void registered(const QStringList& folders) {
        // The script's own list is set along with the event, so that a list the manager asks for
        // itself agrees with the one delivered below.
        service.folders = folders;
        // Ready comes before the list, and between the two the guide has no step. A test that
        // counts step changes sees that gap as a change of its own.
        reportRegistration(RegistrationStateDTO::Kind::ready);
        bed.deliver(event::SelectionsChanged{.value = selectionsOf(folders)});
    }

    // service needs bed, and guide needs bed's manager, so bed is declared first. guide is built
    // before SetUp() subscribes and so starts from the manager's initial step, Register.
    AppTestBed bed;
    ScriptedService service{bed};
    std::unique_ptr<GuideViewModel> guide = std::make_unique<GuideViewModel>(bed.manager().settings(), bed.manager());
};

// The whole path with real view models for each step, checking the steps shown, the commands sent
// and the flags stored.
TEST_F(GuideWalkTest, ANewUserWalksTheFourStepsInOrder) {
    const QString sample = QStringLiteral("/home/u/Sample");
    // Watches from before the first event, so the count at the end covers every change of the
    // walk.
    QSignalSpy steps(guide.get(), &GuideViewModel::stepChanged);
    EXPECT_EQ(step(), GuideViewModel::Register);
    EXPECT_EQ(guide->progress(), 0);

    // Register: the service says nothing is under way, so the step starts one.
    reportRegistration(RegistrationStateDTO::Kind::idle);
    auto registerStep = std::make_unique<RegisterStepViewModel>(manager().account(), manager());
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::startRegistration) == 1; }));
    // The first wait sees the request go out, this one sees its reply taken in; block() depends on
    // the reply.
    ASSERT_TRUE(bed.pumpUntil(
        [&] { return manager().account().registrationKind() == app::AccountState::RegistrationKind::Loading; }));
    EXPECT_EQ(registerStep->block(), RegisterStepViewModel::Waiting);
    registered({});
    EXPECT_EQ(step(), GuideViewModel::SelectFolders);
    EXPECT_EQ(guide->progress(), 1);
    // The register step goes before the folder step is made, as when its view is replaced.
    registerStep.reset();

    // Folders: a tick on the sample folder, then "Fortsätt".
    auto folderStep = folderStepOnManager();
    // Appearing asks for the retention policy, then the Photos settings.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::getPhotosSettings) == 1; }));
    testing::ScriptedFolderPicker picker(manager());
    folderStep->setPicker(&picker);
    EXPECT_FALSE(folderStep->continueEnabled());
    picker.tick(sample);
    EXPECT_TRUE(folderStep->continueEnabled());
    EXPECT_EQ(folderStep->countText(), QStringLiteral("1 objekt valda"));
    folderStep->continueGuide();
    // Configure needs both the confirmed flag and a list that is not empty, so waiting for the
    // step covers the addition as well as the flag.
    ASSERT_TRUE(bed.pumpUntil([&] { return step() == GuideViewModel::Configure; }));
    EXPECT_EQ(picker.commitsFinished, 1);
    EXPECT_EQ(manager().selections().selections().items().size(), 1);
    // The flags change in memory first and are written afterwards; the store is read once those
    // writes are done.
    manager().waitForSettingsWrites();
    EXPECT_EQ(bed.preferences->boolean(PreferenceKeys::onboardingFoldersConfirmed), true);
    folderStep.reset();

    // Schedule and bandwidth, then the last step with a first backup.
    FinishStepsViewModel finish(manager(), manager(), manager().loginItem());
    finish.finishConfigure();
    // No pumping is needed: the skipped flag takes effect in memory at once, and the step follows
    // it directly.
    EXPECT_EQ(step(), GuideViewModel::Complete);
    EXPECT_EQ(guide->progress(), 3);
    EXPECT_FALSE(guide->offersCancel());
    finish.closeGuideAndBackUp();
    // The guide closes at once, while the two commands still have to go out, hence the waits
    // below.
    EXPECT_EQ(step(), GuideViewModel::None);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::startBackup) == 1; }));
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setBackupAutomationArmed) == 1; }));

    // The automation is armed before the first backup starts. The waits above do not show that
    // order; this comparison does.
    EXPECT_EQ(guideCommands(bed),
              (QList<Kind>{Kind::startRegistration, Kind::getBackupPolicyInfo, Kind::getPhotosSettings,
                           Kind::addSelection, Kind::setBackupAutomationArmed, Kind::startBackup}));
    manager().waitForSettingsWrites();
    for (const QString& key : {PreferenceKeys::onboardingFoldersConfirmed, PreferenceKeys::onboardingConfigureSkipped,
                               PreferenceKeys::onboardingCompleteSeen, PreferenceKeys::backupAutomationArmed}) {
        EXPECT_EQ(bed.preferences->boolean(key), true) << key.toStdString();
    }
    // Register → (list not yet there) → folders → configure → complete → none.
    EXPECT_EQ(steps.count(), 5);
}

// Cancels while the service is still registering, then lets the registration finish, to show that
// the dismissal outlasts new states.
TEST_F(GuideWalkTest, AvbrytHidesTheGuideForThisRunOnlyAndTheServiceGoesOn) {
    reportRegistration(RegistrationStateDTO::Kind::loading);
    guide->cancel();
    EXPECT_EQ(step(), GuideViewModel::None);
    EXPECT_FALSE(guide->offersCancel());
    // Nothing stored: the next launch shows the guide at the step the flags give.
    manager().waitForSettingsWrites();
    // The keys must be absent, not merely false: cancelling writes none of the guide's flags.
    for (const QString& key : {PreferenceKeys::onboardingFoldersConfirmed, PreferenceKeys::onboardingConfigureSkipped,
                               PreferenceKeys::onboardingCompleteSeen}) {
        EXPECT_FALSE(bed.preferences->contains(key)) << key.toStdString();
    }
    // A ready registration with a folder but no confirmation would normally give the folder step;
    // the dismissal holds it at None.
    registered({QStringLiteral("/home/u/A")});
    EXPECT_EQ(step(), GuideViewModel::None);
    EXPECT_EQ(manager().onboardingStep(), app::OnboardingStep::None);

    // The next launch reads the same stored preferences.
    AppTestBed nextLaunch;
    // The store is put in before manager() is first asked for, so the second run's manager works
    // on the first run's preferences.
    nextLaunch.preferences = std::make_unique<PreferencesStore>(bed.preferences->domain(), bed.preferences->rootDir());
    GuideViewModel again(nextLaunch.manager().settings(), nextLaunch.manager());
    // Register, not None: the dismissal lived in the first manager alone, and this run's service
    // has not reported any registration yet.
    EXPECT_EQ(again.step(), GuideViewModel::Register);
}

// Closes the guide, resets it and closes it again, all on a computer that already has a folder.
TEST_F(GuideWalkTest, TheSettingsResetBringsTheGuideBackAtTheFolders) {
    registered({QStringLiteral("/home/u/A")});
    manager().setOnboardingFoldersConfirmed(true);
    manager().setOnboardingConfigureSkipped(true);
    finishStepsOnManager().closeGuide();
    EXPECT_EQ(step(), GuideViewModel::None);

    // What the settings' "show the guide again" does, in its order.
    manager().setOnboardingFoldersConfirmed(false);
    manager().setOnboardingConfigureSkipped(false);
    manager().setOnboardingCompleteSeen(false);
    // Cleared along with the three stored flags, because a dismissal alone would keep the guide at
    // None whatever they say.
    manager().setOnboardingDismissedThisSession(false);
    // The service still lists a folder, but the step depends on the confirmation too, so the guide
    // starts over at the folders.
    EXPECT_EQ(step(), GuideViewModel::SelectFolders);
    // The reset touches the guide's flags and leaves the automation armed.
    EXPECT_TRUE(manager().settings().preferences().backupAutomationArmed);

    // Closing again arms once more: the command goes out a second time.
    manager().setOnboardingFoldersConfirmed(true);
    manager().setOnboardingConfigureSkipped(true);
    finishStepsOnManager().closeGuide();
    // One command from each closeGuide(): an automation that is already armed does not suppress
    // the second.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setBackupAutomationArmed) == 2; }));
    EXPECT_EQ(step(), GuideViewModel::None);
}

// Two folders and no guide flags look like an unfinished guide until migrateOnboardingFlags()
// runs; after it the guide is closed and the automation armed.
TEST_F(GuideWalkTest, AComputerSetUpBeforeTheGuideNeverSeesIt) {
    registered({QStringLiteral("/home/u/A"), QStringLiteral("/home/u/B")});
    EXPECT_EQ(step(), GuideViewModel::SelectFolders);
    manager().migrateOnboardingFlags();
    EXPECT_EQ(step(), GuideViewModel::None);
    EXPECT_EQ(bed.preferences->boolean(PreferenceKeys::onboardingMigrated), true);
    EXPECT_TRUE(manager().settings().preferences().backupAutomationArmed);
}

TEST_F(GuideWalkTest, APhotosOnlyChoiceSendsNoFolderAndMovesOn) {
    registered({});
    FolderStepViewModel folderStep(manager().selections(), manager().photos(), manager(), manager(), manager(),
                                   manager());
    testing::ScriptedFolderPicker picker(manager());
    folderStep.setPicker(&picker);
    PhotosSettingsDTO photos;
    photos.enabled = true;
    // Waits for the command to finish, so the setting is in the manager's state before the step is
    // asked about it.
    bed.finish(manager().setPhotosSettings(photos));
    EXPECT_TRUE(folderStep.continueEnabled());
    EXPECT_TRUE(folderStep.showsPhotos());
    folderStep.continueGuide();
    ASSERT_TRUE(bed.pumpUntil([&] { return step() == GuideViewModel::Configure; }));
    // Nothing was ticked, so the commit had nothing to send; Photos alone carried the guide to
    // Configure.
    EXPECT_EQ(bed.service.count(Kind::addSelection), 0);
}

// The commit runs to its end and sets the confirmed flag despite the refusal, and the service's
// text becomes the alert.
TEST_F(GuideWalkTest, ARefusedFolderShowsItsAlertAndTheGuideStillMovesOn) {
    registered({});
    service.refuseAdditions = true;
    FolderStepViewModel folderStep(manager().selections(), manager().photos(), manager(), manager(), manager(),
                                   manager());
    QSignalSpy alerts(&folderStep, &FolderStepViewModel::selectionErrorChanged);
    testing::ScriptedFolderPicker picker(manager());
    folderStep.setPicker(&picker);
    picker.tick(QStringLiteral("/home/u/Gone"));
    folderStep.continueGuide();
    // Waits for the flag and not for a step: the guide ends up at the folders again, so there is
    // no later step to wait for.
    ASSERT_TRUE(bed.pumpUntil([&] { return manager().settings().preferences().onboardingFoldersConfirmed; }));
    EXPECT_EQ(picker.commitsFinished, 1);
    EXPECT_EQ(folderStep.selectionError(), QStringLiteral("Mappen finns inte"));
    // Nothing was added, so the folders are asked for again.
    EXPECT_EQ(step(), GuideViewModel::SelectFolders);
    folderStep.dismissSelectionError();
    EXPECT_TRUE(folderStep.selectionError().isEmpty());
    // One change when the error text is set and one when it is dismissed.
    EXPECT_EQ(alerts.count(), 2);
}

// Uses a bed of its own instead of the fixture, because the login item's paths are set before the
// manager subscribes.
TEST(GuideLoginItemTest, ClosingTheGuideOpensTheInstalledProgramAtLoginOnce) {
    AppTestBed bed;
    const QString prefix = bed.dir.filePath(QStringLiteral("prefix"));
    // The entry goes below the bed's own directory, so the test leaves the autostart folder of
    // whoever runs it alone.
    bed.loginItem.autostartDirectory = bed.dir.filePath(QStringLiteral("autostart"));
    bed.loginItem.programPath = prefix + QStringLiteral("/bin/QuillbornBackup");
    // The program path lies under this prefix, which is what makes it count as installed.
    bed.loginItem.installPrefixes = {prefix};
    ASSERT_TRUE(QDir().mkpath(prefix + QStringLiteral("/bin")));
    // An empty file is enough: the program has to exist at its path but is not run here.
    QFile program(bed.loginItem.programPath);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    bed.subscribe();
    app::LoginItemManager& loginItem = bed.manager().loginItem();

    FinishStepsViewModel finish(bed.manager(), bed.manager(), bed.manager().loginItem());
    finish.closeGuide();
    EXPECT_TRUE(QFile::exists(loginItem.entryPath()));
    EXPECT_EQ(bed.preferences->boolean(app::LoginItemManager::kAutoRegisteredKey), true);

    // Switched off since; closing the guide again (after a reset) leaves it off.
    ASSERT_TRUE(QFile::remove(loginItem.entryPath()));
    // The stored key decides, not the entry's absence. It was set by the first close, so a user
    // who removed the entry does not get it back.
    finish.closeGuide();
    EXPECT_FALSE(QFile::exists(loginItem.entryPath()));
}

}  // namespace guide_walk_test
}  // namespace quillborn::ui
