// The Settings tab's view models against the scripted service end on a real
// socket: the commands they send, in order, and what they show after.

#include "app/testing/app_test_bed.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/support_texts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

namespace quillborn::ui {
namespace settings_view_models_test {

using Kind = EngineCommand::Kind;
using app::AppTestBed;

// The user name matters beyond the sign-in: the archive test finds "u123" again in the name of the
// saved file.
AuthStateDTO signedIn() {
    AuthStateDTO state;
    state.kind = AuthStateDTO::Kind::signedIn;
    state.username = QStringLiteral("u123");
    state.sub = QStringLiteral("sub-1");
    return state;
}

// The active client is what makes the account block show a computer, and its name is the text
// computerName() gives back.
RegistrationStateDTO ready() {
    RegistrationStateDTO state;
    state.kind = RegistrationStateDTO::Kind::ready;
    state.activeClient = BackupClientDTO{.id = QStringLiteral("c1"), .name = QStringLiteral("Annas dator")};
    return state;
}

// Each test gets a fresh bed, subscribed before the test body runs, and makes its own view models.
// The bed's manager serves twice in their constructors: its slices are the state they read, and
// the manager itself takes their commands.
class SettingsViewModelsTest : public ::testing::Test {
protected:
    void SetUp() override { bed.subscribe(); }

    // The commands of `kind` the service received, in order.
    QList<EngineCommand> sent(Kind kind) const {
        // Picks by kind and keeps the order of arrival, so a test can count one kind even when
        // others came in between.
        QList<EngineCommand> found;
        for (const EngineCommand& command : bed.service.commands) {
            if (command.kind() == kind) {
                found.append(command);
            }
        }
        return found;
    }

    // Waits for at least `count` commands, then settles, so that one command too many also has
    // time to arrive and fail the caller's exact comparison. A failed ASSERT leaves only this
    // helper; the test body goes on to its own checks.
    void waitForCommands(qsizetype count) {
        ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.commands.size() >= count; }));
        bed.settle();
    }

    // Brings a retention policy in the way the program gets it: the service's answer is scripted,
    // then the manager is told to refresh. `persisted` is the stored number of days, where -1 is
    // retention off.
    void givePolicy(QList<qint64> options, std::optional<qint64> persisted) {
        BackupPolicyInfoDTO policy;
        policy.availableDeleteDays = std::move(options);
        policy.autoDeleteUserCanChange = true;
        policy.persistedKeepDeletedDays = persisted;
        bed.service.answerFor(Kind::getBackupPolicyInfo, response::BackupPolicyInfo{.value = policy});
        bed.finish(bed.manager().refreshBackupPolicyInfo());
        // Cleared only once the refresh is done, so its own request is not counted among the
        // commands the test causes.
        bed.service.commands.clear();
    }

    AppTestBed bed;
};

TEST_F(SettingsViewModelsTest, ScheduleChoicesAreSentEachTimeAlsoTheSameHourAgain) {
    ScheduleSettingsViewModel schedule(bed.manager().settings(), bed.manager().storage(), bed.manager());
    QSignalSpy changed(&schedule, &ScheduleSettingsViewModel::scheduleChanged);
    // Index 2 is weekly. Only the mode is chosen, but the command carries the whole schedule, with
    // the hour 2 and weekday 1 that were in force before.
    schedule.chooseMode(2);
    // The picker counts from 0 and the service from 1: index 4 goes out as weekday 5.
    schedule.chooseWeekday(4);
    schedule.chooseHour(6);
    // Changes nothing, but is still sent: the fourth expected command equals the third.
    schedule.chooseHour(6);
    waitForCommands(4);
    const QList<EngineCommand> expected{
        command::SetSchedule{.mode = QStringLiteral("weekly"), .hour = 2, .weekday = 1},
        command::SetSchedule{.mode = QStringLiteral("weekly"), .hour = 2, .weekday = 5},
        command::SetSchedule{.mode = QStringLiteral("weekly"), .hour = 6, .weekday = 5},
        command::SetSchedule{.mode = QStringLiteral("weekly"), .hour = 6, .weekday = 5},
    };
    EXPECT_EQ(bed.service.commands, expected);
    // Mode, weekday and hour changed once each. The repeated hour gives a command but no signal,
    // hence four commands and three signals.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(schedule.showsWeekday());
    EXPECT_EQ(schedule.hourIndex(), 6);
    // The preferences are written apart from the call that changes the setting, so they are read
    // only after the writes are done.
    bed.manager().waitForSettingsWrites();
    EXPECT_EQ(bed.preferences->integer(app::PreferenceKeys::scheduleHour), 6);

    // Daily hides the weekday; it stays stored and comes back with weekly.
    schedule.chooseMode(1);
    EXPECT_FALSE(schedule.showsWeekday());
    schedule.chooseMode(2);
    // Still index 4, the weekday chosen before the switch to daily.
    EXPECT_EQ(schedule.weekdayIndex(), 4);
}

TEST_F(SettingsViewModelsTest, TurningRetentionOnTakesTheLongestOptionAndAnUnofferedValueIsOnlyShown) {
    // With -1 stored, retention starts out off and the row of days is hidden.
    givePolicy({1, 14, 30, 60}, -1);
    ScheduleSettingsViewModel schedule(bed.manager().settings(), bed.manager().storage(), bed.manager());
    EXPECT_FALSE(schedule.retentionEnabled());
    EXPECT_FALSE(schedule.showsRetentionDays());

    // No number of days is given here, so the view model has to pick one: 60, the greatest of the
    // four options.
    schedule.setRetentionEnabled(true);
    waitForCommands(1);
    EXPECT_EQ(bed.service.commands, QList<EngineCommand>{command::SetKeepDeletedDays{.days = 60}});
    EXPECT_TRUE(schedule.retentionEnabled());
    // The index counts within the options: 1, 14, 30, 60 puts 60 at index 3.
    EXPECT_EQ(schedule.retentionDayIndex(), 3);

    // A value stored by the service that the options lack: shown as its own
    // entry, selected, and nothing is written back.
    givePolicy({1, 14, 30, 60}, 7);
    // The four options keep indexes 0 to 3 and the stored 7 is added after them, which makes it
    // index 4.
    EXPECT_EQ(schedule.retentionDayLabels().last(), QStringLiteral("7 dagar"));
    EXPECT_EQ(schedule.retentionDayIndex(), 4);
    // Picks the entry already selected, and the next line turns on what is already on. Neither is
    // a change, so neither may send a command and overwrite the service's value.
    schedule.chooseRetentionDays(4);
    schedule.setRetentionEnabled(true);
    bed.settle();
    EXPECT_TRUE(bed.service.commands.isEmpty());

    // Index 1 is the 14 of the offered options.
    schedule.chooseRetentionDays(1);
    // Off has no command of its own: it is sent as -1 days.
    schedule.setRetentionEnabled(false);
    waitForCommands(2);
    EXPECT_EQ(bed.service.commands,
              (QList<EngineCommand>{command::SetKeepDeletedDays{.days = 14}, command::SetKeepDeletedDays{.days = -1}}));
    EXPECT_FALSE(schedule.showsRetentionDays());
}

TEST_F(SettingsViewModelsTest, SlidersStoreBitsSendBytesAndLabelTheRate) {
    TransferSettingsViewModel transfers(bed.manager().settings(), bed.manager().storage(), bed.manager());
    // The left end is the smallest cap, not zero. It is stored as 800000 bits a second and sent as
    // 800000 / 8 = 100000 bytes a second.
    transfers.moveUploadSlider(0.0);
    bed.manager().waitForSettingsWrites();
    EXPECT_EQ(bed.preferences->integer(app::PreferenceKeys::uploadSpeedLimitBps), 800000);
    EXPECT_EQ(transfers.uploadLabel(), QStringLiteral("800 Kb/s"));
    // The right end lifts the cap: 0 is both stored and sent, while the label reads 100 Mb/s. A
    // reader of the stored value must therefore take 0 as no cap and not as a standstill.
    transfers.moveUploadSlider(1.0);
    bed.manager().waitForSettingsWrites();
    EXPECT_EQ(bed.preferences->integer(app::PreferenceKeys::uploadSpeedLimitBps), 0);
    EXPECT_EQ(transfers.uploadLabel(), QStringLiteral("100 Mb/s"));
    // The stored 0 maps back to the right end, so the slider does not jump to the left when it is
    // read again.
    EXPECT_EQ(transfers.uploadPosition(), 1.0);
    waitForCommands(2);
    EXPECT_EQ(bed.service.commands, (QList<EngineCommand>{command::SetUploadSpeedLimit{.bytesPerSecond = 100000},
                                                          command::SetUploadSpeedLimit{.bytesPerSecond = 0}}));

    // The choices count from 0 and the uploads from 1, so index 2 sends a count of 3.
    transfers.chooseConcurrency(2);
    // The middle is 50 Mb/s: 50,000,000 bits / 8 = 6,250,000 bytes a second.
    transfers.moveDownloadSlider(0.5);
    waitForCommands(4);
    // mid(2) steps over the two upload commands checked above.
    EXPECT_EQ(bed.service.commands.mid(2),
              (QList<EngineCommand>{command::SetMaxConcurrentUploads{.count = 3},
                                    command::SetDownloadSpeedLimit{.bytesPerSecond = 6'250'000}}));
    EXPECT_EQ(transfers.concurrencyIndex(), 2);
    EXPECT_EQ(transfers.downloadLabel(), QStringLiteral("50 Mb/s"));
}

TEST_F(SettingsViewModelsTest, ADragSendsOneCommandPerStepThatChangesTheCap) {
    TransferSettingsViewModel transfers(bed.manager().settings(), bed.manager().storage(), bed.manager());
    // Small steps, as a drag reports them: many positions per slider step.
    for (int i = 1000; i >= 0; --i) {
        // There are 1001 reports, about ten to each slider step, so most of them land on the cap
        // already set and must stay silent. Counting in whole numbers makes both ends exact: 1000
        // gives 1.0 and 0 gives 0.0.
        transfers.moveUploadSlider(i / 1000.0);
    }
    waitForCommands(99);
    // 1.00 and 0.99 are no cap, as before; then 0.98 down to 0.01 and 0.00
    // (the smallest cap, 800 Kb/s): 99 caps, each stored and sent once.
    EXPECT_EQ(sent(Kind::setUploadSpeedLimit).size(), 99);
    // The total equals the count of upload caps, so the drag caused no command of another kind.
    EXPECT_EQ(bed.service.commands.size(), 99);
    EXPECT_EQ(bed.service.commands.last(), EngineCommand(command::SetUploadSpeedLimit{.bytesPerSecond = 100'000}));
    bed.manager().waitForSettingsWrites();
    // An upper bound only: there may be fewer writes than caps, but not more than one for each.
    EXPECT_LE(bed.manager().settingsWritesDone(), 99);
    // The last cap wins: the 100,000 bytes a second sent last are these 800,000 bits.
    EXPECT_EQ(bed.preferences->integer(app::PreferenceKeys::uploadSpeedLimitBps), 800'000);
}

TEST_F(SettingsViewModelsTest, UnregisteringThatTheServiceConfirmsClearsTheHistoriesAndTheGuide) {
    // Delivered before the view model is made, which must therefore read the present state and not
    // wait for a change.
    bed.deliver(event::RegistrationStateChanged{.value = ready()});
    AccountSettingsViewModel account(bed.manager().account(), bed.manager());
    EXPECT_TRUE(account.showsComputer());
    EXPECT_EQ(account.computerName(), QStringLiteral("Annas dator"));
    // The confirmation word is compared with its case, so the same letters in lower case do not
    // pass.
    EXPECT_FALSE(account.acceptsConfirmation(QStringLiteral("bekräfta")));
    EXPECT_TRUE(account.acceptsConfirmation(QStringLiteral("BEKRÄFTA")));

    // Refused: the note shows, the column stays.
    bed.service.answerFor(Kind::unregisterClient, EngineResponse::failure(QStringLiteral("server down")));
    account.unregister();
    // The refusal comes back through the event loop, not from unregister() itself, so the test has
    // to pump for it.
    ASSERT_TRUE(bed.pumpUntil([&] { return account.unregisterFailed(); }));
    EXPECT_TRUE(account.showsComputer());

    // Set to true first, so that the false read at the end can only come from the unregistering.
    bed.manager().setOnboardingCompleteSeen(true);
    // This time the service accepts and answers with a default registration state, which replaces
    // the ready one and makes the computer column go.
    bed.service.answerFor(Kind::unregisterClient, response::RegistrationState{.value = RegistrationStateDTO{}});
    account.unregister();
    // Checked before any event is pumped: a new try takes the old note away at once, without
    // waiting for the answer.
    EXPECT_FALSE(account.unregisterFailed());
    ASSERT_TRUE(bed.pumpUntil([&] { return !account.showsComputer(); }));
    bed.settle();
    bed.manager().waitForSettingsWrites();
    EXPECT_FALSE(account.unregisterFailed());
    // The history must go from memory and from the preferences, where the key itself is removed;
    // otherwise the next start would bring it back.
    EXPECT_TRUE(bed.manager().histories().backupHistory().items().isEmpty());
    EXPECT_FALSE(bed.preferences->contains(app::HistoryKeys::backupHistory));
    EXPECT_EQ(bed.preferences->boolean(app::PreferenceKeys::onboardingCompleteSeen), false);
    // With the registration gone and the guide no longer marked as seen, the guide stands at
    // registering the computer again.
    EXPECT_EQ(bed.manager().onboardingStep(), app::OnboardingStep::RegisterComputer);
}

TEST_F(SettingsViewModelsTest, SignOutShowsTheSignedOutScreenOnlyOnceTheServiceSaysSo) {
    bed.deliver(event::AuthStateChanged{.value = signedIn()});
    AccountSettingsViewModel account(bed.manager().account(), bed.manager());
    QSignalSpy signedOut(&account, &AccountSettingsViewModel::signedOut);

    bed.service.answerFor(Kind::signOut, EngineResponse::failure(QStringLiteral("keychain locked")));
    account.signOut();
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::signOut) == 1; }));
    // The command has been received, but its answer may still be on the way. Settling first gives
    // a wrong signedOut the chance to show.
    bed.settle();
    EXPECT_EQ(signedOut.count(), 0);
    EXPECT_EQ(bed.manager().account().signInKind(), app::AccountState::SignInKind::SignedIn);

    // Success takes two answers: Ok to the sign-out, then the signed-out state when the manager
    // asks for it.
    AuthStateDTO out;
    out.kind = AuthStateDTO::Kind::signedOut;
    bed.service.answerFor(Kind::signOut, response::Ok{});
    bed.service.answerFor(Kind::getAuthState, response::AuthState{.value = out});
    account.signOut();
    ASSERT_TRUE(bed.pumpUntil([&] { return signedOut.count() == 1; }));
    // The last two commands, in this order: asking for the state before the sign-out would bring
    // back the old one.
    EXPECT_EQ(bed.service.commandKinds().mid(bed.service.commandKinds().size() - 2),
              (QList<Kind>{Kind::signOut, Kind::getAuthState}));
    EXPECT_FALSE(account.showsNameLine());
}

TEST_F(SettingsViewModelsTest, WebButtonsOpenOnlyTheLinksTheServiceGave) {
    AccountSettingsViewModel account(bed.manager().account(), bed.manager());
    // No links have been fetched yet, so the press has nothing to open.
    account.openAccountPage();
    EXPECT_TRUE(bed.browser.opened().isEmpty());

    WebUrlsDTO links;
    links.accountUrl = QStringLiteral("https://konto.example.test/");
    // Given by the service like the other link, but with a scheme that is no web page.
    links.backupManagementUrl = QStringLiteral("file:///etc/passwd");
    bed.service.answerFor(Kind::getWebUrls, response::WebUrls{.value = links});
    bed.finish(bed.manager().refreshWebUrls());
    EXPECT_TRUE(account.accountPageAvailable());
    account.openAccountPage();
    EXPECT_TRUE(account.openFailureText().isEmpty());
    // The file address does not reach the browser: its list below holds the account page alone,
    // and the failure text is set instead.
    account.openManagementPage();
    EXPECT_EQ(bed.browser.opened(), QList<QUrl>{QUrl(QStringLiteral("https://konto.example.test/"))});
    // A page the desktop would not open says so under the buttons.
    EXPECT_EQ(account.openFailureText(), webPageFailureText());
    // The next page that opens clears the failure text.
    account.openAccountPage();
    EXPECT_TRUE(account.openFailureText().isEmpty());
}

class SupportViewModelTest : public SettingsViewModelsTest {
protected:
    // Keeps the archive's folders inside the temporary one. The journal tool is a path where no
    // file is made, and the fixed clock makes the archive's file name known beforehand.
    SupportOptions options(QString passphrase) {
        SupportOptions support;
        support.helpCentreSwedish = QStringLiteral("https://help.example.test/hc/quillborn-support/sv/");
        support.helpCentreEnglish = QStringLiteral("https://help.example.test/hc/quillborn-support/en/");
        support.passphrase = [passphrase] { return passphrase; };
        support.places.serviceDataFolder = folder.filePath(QStringLiteral("data"));
        support.places.desktopFolder = folder.filePath(QStringLiteral("Skrivbord"));
        support.places.workRoot = folder.path();
        support.tools.journalctl = folder.filePath(QStringLiteral("no-journal"));
        support.now = [] { return QDateTime(QDate(2025, 1, 31), QTime(17, 45)); };
        // Reads the member through `this` at each call, so a test can change `language` after the
        // view model is made. The fixture must outlive the view model for the same reason.
        support.languageCode = [this] { return language; };
        support.workers = &bed.workers;
        return support;
    }

    QTemporaryDir folder;
    QString language = QStringLiteral("sv");
};

TEST_F(SupportViewModelTest, TheArchiveRunsOnAWorkerAndTellsHowItWent) {
    // Only the data folder and an empty state file are made. The desktop folder is not, and the
    // archive is still found in it at the end.
    QDir(folder.path()).mkpath(QStringLiteral("data"));
    QFile state(folder.filePath(QStringLiteral("data/state.sqlite")));
    ASSERT_TRUE(state.open(QIODevice::WriteOnly));
    state.close();
    bed.deliver(event::AuthStateChanged{.value = signedIn()});
    SupportViewModel support(bed.manager().account(), bed.manager(), bed.manager(),
                             options(QStringLiteral("k3yFromConf")));
    QSignalSpy finished(&support, &SupportViewModel::archiveFinished);
    ASSERT_TRUE(support.archiveAvailable());

    // The running flag is set before the call returns, which is what lets the second press below
    // be turned away.
    support.createArchive();
    EXPECT_TRUE(support.creatingArchive());
    support.createArchive();  // a second press while it runs does nothing
    ASSERT_TRUE(bed.pumpUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(support.creatingArchive());
    EXPECT_TRUE(support.archiveSucceeded());
    // The name is built from the user "u123" and the fixed clock: 2025-01-31 17:45 gives
    // 202501311745.
    EXPECT_EQ(support.archiveResult(), QStringLiteral("Sparat: Quillborn Backup.u123.202501311745.zip.enc"));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Skrivbord/Quillborn Backup.u123.202501311745.zip.enc"))));
}

TEST_F(SupportViewModelTest, WithoutAPassphraseNoArchiveIsOffered) {
    SupportViewModel support(bed.manager().account(), bed.manager(), bed.manager(), options(QString()));
    EXPECT_FALSE(support.archiveAvailable());
    EXPECT_FALSE(support.archiveUnavailableText().isEmpty());
    // Called although the block says it is unavailable: the view model itself must refuse, not
    // just the button.
    support.createArchive();
    EXPECT_FALSE(support.creatingArchive());
    EXPECT_TRUE(support.archiveResult().isEmpty());
}

// A help centre that cannot be opened says so under the buttons, until a
// later one opens.
TEST_F(SupportViewModelTest, AHelpCentreThatCannotBeOpenedSaysSo) {
    SupportOptions broken = options(QString());
    // Only the Swedish address is broken. The English one still works, and the test uses it to
    // recover.
    broken.helpCentreSwedish = QStringLiteral("file:///etc/passwd");
    SupportViewModel support(bed.manager().account(), bed.manager(), bed.manager(), broken);
    QSignalSpy changes(&support, &SupportViewModel::openFailureTextChanged);
    support.openHelpCentre();
    EXPECT_TRUE(bed.browser.opened().isEmpty());
    EXPECT_EQ(support.openFailureText(), webPageFailureText());
    support.openHelpCentre();
    // Two failures but one change: the text was already the same after the first, so no second
    // signal goes out.
    EXPECT_EQ(changes.count(), 1);
    // The language is asked for at each press, so the same view model now takes the English
    // address.
    language = QStringLiteral("en");
    support.openHelpCentre();
    EXPECT_EQ(bed.browser.opened().size(), 1);
    EXPECT_TRUE(support.openFailureText().isEmpty());
}

TEST_F(SupportViewModelTest, HelpGuideAndOtherAccounts) {
    SupportViewModel support(bed.manager().account(), bed.manager(), bed.manager(), options(QString()));

    support.openHelpCentre();
    // Neither of the two languages offered, so the English page is opened.
    language = QStringLiteral("de");
    support.openHelpCentre();
    EXPECT_EQ(bed.browser.opened(),
              (QList<QUrl>{QUrl(QStringLiteral("https://help.example.test/hc/quillborn-support/sv/")),
                           QUrl(QStringLiteral("https://help.example.test/hc/quillborn-support/en/"))}));

    // Both flags are raised first, so the guide would stay away unless showGuideAgain() lowers
    // them both.
    bed.manager().setOnboardingCompleteSeen(true);
    bed.manager().setOnboardingDismissedThisSession(true);
    support.showGuideAgain();
    EXPECT_FALSE(bed.manager().settings().onboardingCompleteSeen());
    EXPECT_FALSE(bed.manager().settings().onboardingDismissedThisSession());
    bed.manager().waitForSettingsWrites();
    // Showing the guide again also stores the folder step as not confirmed.
    EXPECT_EQ(bed.preferences->boolean(app::PreferenceKeys::onboardingFoldersConfirmed), false);

    // The clearing button shows while other accounts left folders here, and
    // goes once the service says none are left.
    QSignalSpy shows(&support, &SupportViewModel::showsClearOtherAccountsChanged);
    bed.service.answerFor(
        Kind::getOtherAccountsLocalState,
        response::OtherAccountsState{.value = OtherAccountsStateDTO{.accountCount = 1, .folderCount = 2}});
    AccountSettingsViewModel account(bed.manager().account(), bed.manager());
    // The account view model asks and the support one shows the answer: they meet in the manager's
    // account state, not in each other.
    account.refreshOnShow();
    ASSERT_TRUE(bed.pumpUntil([&] { return support.showsClearOtherAccounts(); }));
    // The account count stays at 1 and only the folders drop to 0, so it is the folder count that
    // hides the button.
    bed.service.answerFor(
        Kind::getOtherAccountsLocalState,
        response::OtherAccountsState{.value = OtherAccountsStateDTO{.accountCount = 1, .folderCount = 0}});
    support.clearOtherAccounts();
    ASSERT_TRUE(bed.pumpUntil([&] { return !support.showsClearOtherAccounts(); }));
    // One change when the button appeared and one when it went, with nothing in between.
    EXPECT_EQ(shows.count(), 2);
    EXPECT_EQ(bed.service.count(Kind::clearOtherAccountsLocalState), 1);
}

// Which accounts are "other" depends on who signed in: a sign-in while the
// page is on screen asks the service again, so "Rensa andra kontons data"
// shows without leaving the tab.
TEST_F(SupportViewModelTest, ASignInAsksForOtherAccountsDataAgain) {
    SupportViewModel support(bed.manager().account(), bed.manager(), bed.manager(), options(QString()));
    AccountSettingsViewModel account(bed.manager().account(), bed.manager());
    bed.settle();
    // Taken after settling, so requests caused by making the view models are in the baseline and
    // not in the difference.
    const int before = bed.service.count(Kind::getOtherAccountsLocalState);
    bed.service.answerFor(
        Kind::getOtherAccountsLocalState,
        response::OtherAccountsState{.value = OtherAccountsStateDTO{.accountCount = 1, .folderCount = 3}});
    AuthStateDTO signedIn = app::authStateOf(AuthStateDTO::Kind::signedIn);
    // A different subject is what makes this a new account.
    signedIn.sub = QStringLiteral("another-subject");
    bed.deliver(event::AuthStateChanged{.value = signedIn});
    ASSERT_TRUE(bed.pumpUntil([&] { return support.showsClearOtherAccounts(); }));
    // Both view models are alive, yet the sign-in leads to one request, not one from each.
    EXPECT_EQ(bed.service.count(Kind::getOtherAccountsLocalState), before + 1);
    // The same account reported again asks nothing more.
    bed.deliver(event::AuthStateChanged{.value = signedIn});
    bed.settle();
    EXPECT_EQ(bed.service.count(Kind::getOtherAccountsLocalState), before + 1);
}

}  // namespace settings_view_models_test
}  // namespace quillborn::ui
