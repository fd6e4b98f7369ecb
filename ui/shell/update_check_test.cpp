// The update command and the program's update delegate: the command follows
// the framework, and an update found while a restore downloads waits for it.

#include "app/testing/app_test_bed.h"
#include "app/testing/scripted_update_framework.h"
#include "ui/shell/shell_application.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <csignal>

namespace quillborn::ui {
namespace update_check_test {

using namespace std::chrono_literals;
using Kind = EngineCommand::Kind;

// Checks both the flag that the command shows and what happens when it is called regardless of
// that flag.
TEST(CheckForUpdatesTest, TheCommandIsEnabledExactlyWhileTheFrameworkAllowsACheck) {
    app::ScriptedUpdateFramework framework;
    CheckForUpdatesViewModel command(framework);
    QSignalSpy changes(&command, &CheckForUpdatesViewModel::canCheckForUpdatesChanged);
    EXPECT_TRUE(command.canCheckForUpdates());
    command.checkForUpdates();
    EXPECT_EQ(framework.checksRequested, 1);

    framework.setChecksAllowed(false);
    EXPECT_FALSE(command.canCheckForUpdates());
    // Called while checks are not allowed, the command must not pass the request on, so the count
    // stays at 1.
    command.checkForUpdates();
    EXPECT_EQ(framework.checksRequested, 1);
    framework.setChecksAllowed(true);
    EXPECT_TRUE(command.canCheckForUpdates());
    // One signal for switching checks off and one for switching them on again.
    EXPECT_EQ(changes.count(), 2);
}

// What a check found is said beside the command: up to date, a newer
// version, or that the check failed.
TEST(CheckForUpdatesTest, TheResultOfACheckIsShownWhereTheUserAsked) {
    using Kind = app::UpdateCheckOutcome::Kind;
    app::ScriptedUpdateFramework framework;
    CheckForUpdatesViewModel command(framework);
    // Before any check has finished there is nothing to say.
    EXPECT_TRUE(command.resultText().isEmpty());
    // The failed case carries an error text, yet the expected sentence is a general one: "Host not
    // found" is not shown to the user.
    const struct {
        app::UpdateCheckOutcome outcome;
        QString text;
        bool failure;
    } cases[] = {
        {{.kind = Kind::UpToDate}, QStringLiteral("Du har den senaste versionen."), false},
        {{.kind = Kind::Found, .version = QStringLiteral("2.1.0")},
         QStringLiteral("Version 2.1.0 finns att hämta."),
         false},
        {{.kind = Kind::Failed, .error = QStringLiteral("Host not found")},
         QStringLiteral("Kunde inte söka efter uppdateringar. Försök igen senare."),
         true},
    };
    // The same command goes through all outcomes in turn, so each result also has to replace the
    // one before it.
    for (const auto& c : cases) {
        framework.finishCheck(c.outcome);
        EXPECT_EQ(command.resultText(), c.text);
        EXPECT_EQ(command.resultIsFailure(), c.failure);
    }
}

// Follows the order from start to finish: update found, held back by the restore, service told to
// prepare, process stopped, update installed.
TEST(ProgramUpdateTest, AnUpdateFoundWhileARestoreDownloadsInstallsAfterItAndTheServiceStop) {
    app::AppTestBed bed;
    bed.subscribe();
    // The fake process exits only 400 ms after the signal, so the stop takes time and the
    // installation has something to wait for.
    bed.process.setReaction(SIGTERM, {.exitAfter = 400ms});
    app::ScriptedUpdateFramework framework;
    ShellOptions options;
    options.loginItemArgument = true;
    // The shell's manager gets the bed's own clock, process and other fakes, which lets the test
    // see what the shell does to them.
    const app::ManagerFakes fakes{bed.clock, *bed.preferences, bed.notifier, bed.browser, bed.process, bed.workers};
    ShellSeams seams;
    seams.manager = app::scriptedManagerOptions(bed.service.socketPath(), fakes, bed.identityBase);
    seams.updater = &framework;
    seams.feedUrl = QStringLiteral("https://feed.example.test/appcast.xml");
    ShellApplication shell(options, seams);
    ASSERT_EQ(shell.launch(), std::nullopt);
    // The bed already holds one subscription and the shell adds its own. An event sent before the
    // second exists could miss the shell.
    bed.pumpUntil([&] { return bed.service.subscriptions >= 2; });

    RestoreRunStateDTO restore;
    restore.kind = RestoreRunStateDTO::Kind::downloading;
    bed.service.sendEvent(event::RestoreStateChanged{.value = restore});
    // The restore must be known to the shell before the update is found, or there would be nothing
    // to postpone it for.
    bed.pumpUntil([&] { return shell.daemon().activity().isRestoreInProgress(); });
    framework.findUpdate();
    // The framework has handed the update over, but it is put off and not installed.
    EXPECT_EQ(framework.handedToDelegate, 1);
    EXPECT_TRUE(shell.daemon().service().updateInstallPostponed());
    // Gives a command sent too early the chance to arrive, so that the zero below means something.
    bed.settle();
    EXPECT_EQ(bed.service.count(Kind::prepareForUpdate), 0);

    restore.kind = RestoreRunStateDTO::Kind::done;
    bed.service.sendEvent(event::RestoreStateChanged{.value = restore});
    // The end of the restore is what releases the postponed update, beginning with a single
    // prepare command.
    bed.pumpUntil([&] { return bed.service.count(Kind::prepareForUpdate) == 1; });
    ASSERT_TRUE(bed.pumpUntil([&] { return framework.installs == 1; }));
    // The whole sequence sent exactly one signal, so the process ended on the first request.
    EXPECT_EQ(bed.process.sentSignals(), QList<int>{SIGTERM});
}

}  // namespace update_check_test
}  // namespace quillborn::ui
