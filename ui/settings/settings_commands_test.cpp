// The Settings tab's view models on the real slices with a recording fake of
// the commands: what each block sends, in order, and what it shows after.

#include "app/testing/app_test_bed.h"
#include "app/testing/recording_commands.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/support_texts.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quillborn::ui {
namespace settings_commands_test {

using Kind = EngineCommand::Kind;
using app::AppTestBed;
using app::testing::RecordingCommands;

// Runs the view models on state slices fed by the test bed, with a fake that records each command
// as text, so a test can compare the list of calls in order. State arrives in two ways: as a
// delivered event, or as an answer prepared for a service request that a manager refresh then
// makes. Where a view model starts asynchronous work, the test pumps or settles the bed before it
// compares the calls.
class SettingsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { bed.subscribe(); }

    void signInAndRegister() {
        AuthStateDTO auth;
        auth.kind = AuthStateDTO::Kind::signedIn;
        auth.username = QStringLiteral("anna@example.se");
        bed.deliver(event::AuthStateChanged{.value = auth});
        RegistrationStateDTO registration;
        registration.kind = RegistrationStateDTO::Kind::ready;
        registration.activeClient = BackupClientDTO{.id = QStringLiteral("c1"), .name = QStringLiteral("Annas dator")};
        bed.deliver(event::RegistrationStateChanged{.value = registration});
    }

    AppTestBed bed;
    RecordingCommands commands;
};

TEST_F(SettingsCommandsTest, ScheduleAndRetentionChoicesAreSentAsMadeAndOutOfRangeOnesAreNot) {
    BackupPolicyInfoDTO policy;
    policy.availableDeleteDays = {1, 14, 30, 60};
    policy.autoDeleteUserCanChange = true;
    policy.persistedKeepDeletedDays = 30;
    // The answer has to be in place before the refresh asks for it. The view model is built after
    // both, so its first values already come from this policy.
    bed.service.answerFor(Kind::getBackupPolicyInfo, response::BackupPolicyInfo{.value = policy});
    bed.finish(bed.manager().refreshBackupPolicyInfo());
    ScheduleSettingsViewModel schedule(bed.manager().settings(), bed.manager().storage(), commands);
    ASSERT_TRUE(schedule.retentionEnabled());

    schedule.chooseMode(2);
    schedule.chooseWeekday(0);
    schedule.chooseHour(23);
    schedule.chooseMode(3);      // no such mode
    schedule.chooseHour(24);     // no such hour
    schedule.chooseWeekday(-1);  // no such day
    // Entry 1 of {1, 14, 30, 60} is 14 days. The stored 30 is on offer and adds no fifth entry, so
    // index 4 below is one past the end.
    schedule.chooseRetentionDays(1);
    schedule.chooseRetentionDays(4);     // no such option
    schedule.setRetentionEnabled(true);  // already on: nothing to write
    // The state still holds 30 although 14 was sent, so the switch reads on and turning it off
    // writes -1.
    schedule.setRetentionEnabled(false);
    EXPECT_EQ(commands.calls, (QStringList{"setScheduleMode(2)", "setScheduleWeekday(1)", "setScheduleHour(23)",
                                           "setKeepDeletedFilesDays(14)", "setKeepDeletedFilesDays(-1)"}));
    // The block shows the state, which the fake left as it was.
    EXPECT_EQ(schedule.modeIndex(), 0);
    // The stored 30 sits at position 2 of the offered days.
    EXPECT_EQ(schedule.retentionDayIndex(), 2);
}

TEST_F(SettingsCommandsTest, ASliderSendsOnlyACapThatDiffersFromTheStoredOne) {
    TransferSettingsViewModel transfers(bed.manager().settings(), bed.manager().storage(), commands);
    // The position for the cap already stored; moving a slider to where it stands must send
    // nothing.
    const double unlimited = transfers.uploadPosition();
    transfers.moveUploadSlider(unlimited);
    transfers.moveDownloadSlider(transfers.downloadPosition());
    EXPECT_TRUE(commands.calls.isEmpty());

    // Half of the starting position stands for a different cap, so each slider now sends one
    // command.
    transfers.moveUploadSlider(0.5 * unlimited);
    transfers.moveDownloadSlider(0.5 * unlimited);
    // The index counts from 0, so 4 sends 5 uploads and 5 is past the end.
    transfers.chooseConcurrency(4);
    transfers.chooseConcurrency(5);  // 1 to 5 only
    // Asserted rather than expected, because the lines below index into the list and must not run
    // when it is shorter.
    ASSERT_EQ(commands.calls.size(), 3);
    EXPECT_TRUE(commands.calls[0].startsWith(QStringLiteral("setUploadSpeedLimitBps(")));
    EXPECT_TRUE(commands.calls[1].startsWith(QStringLiteral("setDownloadSpeedLimitBps(")));
    // A cap of 0 means unlimited, which a slider at half way must not send.
    EXPECT_NE(commands.calls[0], QStringLiteral("setUploadSpeedLimitBps(0)"));
    EXPECT_EQ(commands.calls[2], QStringLiteral("setMaxConcurrentUploads(5)"));
}

TEST_F(SettingsCommandsTest, TheAccountRowOpensItsPagesSignsOutAndUnregisters) {
    signInAndRegister();
    AccountSettingsViewModel account(bed.manager().account(), commands);
    // The spy is attached before the first action, so a signal from any step below would be
    // counted.
    QSignalSpy signedOut(&account, &AccountSettingsViewModel::signedOut);
    account.openAccountPage();  // no address known yet: nothing opens
    EXPECT_FALSE(account.accountPageAvailable());

    WebUrlsDTO links;
    links.accountUrl = QStringLiteral("https://konto.example.test/");
    links.backupManagementUrl = QStringLiteral("https://konto.example.test/datorer");
    bed.service.answerFor(Kind::getWebUrls, response::WebUrls{.value = links});
    bed.finish(bed.manager().refreshWebUrls());
    EXPECT_TRUE(account.accountPageAvailable());
    EXPECT_TRUE(account.managementPageAvailable());
    // The fake now reports that the page did not open, which must bring up the failure text; the
    // successful open after it must clear that text again.
    commands.openWebPortalResult = false;
    account.openManagementPage();
    EXPECT_EQ(account.openFailureText(), webPageFailureText());
    commands.openWebPortalResult = true;
    account.openAccountPage();
    EXPECT_TRUE(account.openFailureText().isEmpty());

    commands.unregisterResult = false;
    account.unregister();
    // The failure shows up asynchronously. Waiting for it here also keeps the sign-out behind the
    // unregister call in the recorded order.
    ASSERT_TRUE(bed.pumpUntil([&] { return account.unregisterFailed(); }));
    account.signOut();
    account.refreshOnShow();
    bed.settle();
    // The refused open is recorded like the successful one, while the first openAccountPage, made
    // before an address was known, left no entry.
    EXPECT_EQ(commands.calls, (QStringList{"openWebPortal(https://konto.example.test/datorer)",
                                           "openWebPortal(https://konto.example.test/)", "unregisterClientViaDaemon()",
                                           "signOutViaDaemon()", "getOtherAccountsLocalState()"}));
    // The service never said signed out: the page stays.
    EXPECT_EQ(signedOut.count(), 0);
    EXPECT_EQ(account.nameLine(), QStringLiteral("anna@example.se"));
    EXPECT_EQ(account.computerName(), QStringLiteral("Annas dator"));
}

TEST_F(SettingsCommandsTest, TheSupportBlockOpensTheHelpCentreShowsTheGuideAgainAndClearsOtherAccounts) {
    SupportOptions options;
    options.helpCentreSwedish = QStringLiteral("https://help.example.test/sv/");
    options.helpCentreEnglish = QStringLiteral("https://help.example.test/en/");
    options.languageCode = [] { return QStringLiteral("sv"); };
    options.workers = &bed.workers;
    // The same fake fills both command parameters, so the calls to either interface land in one
    // ordered list.
    SupportViewModel support(bed.manager().account(), commands, commands, options);
    EXPECT_FALSE(support.showsClearOtherAccounts());

    support.openHelpCentre();
    support.showGuideAgain();
    // The button is not shown at this point, but the call itself does not depend on that and is
    // still sent.
    support.clearOtherAccounts();
    bed.settle();
    // Showing the guide again resets four onboarding flags, and the comparison fixes their order
    // too.
    EXPECT_EQ(commands.calls,
              (QStringList{"openWebPortal(https://help.example.test/sv/)", "setOnboardingFoldersConfirmed(false)",
                           "setOnboardingConfigureSkipped(false)", "setOnboardingCompleteSeen(false)",
                           "setOnboardingDismissedThisSession(false)", "clearOtherAccountsLocalState()"}));
    EXPECT_TRUE(support.openFailureText().isEmpty());
}

}  // namespace settings_commands_test
}  // namespace quillborn::ui
