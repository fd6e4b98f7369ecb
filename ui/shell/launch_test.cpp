// How the program starts: a normal launch opens exactly one window, a
// login-item launch shows the tray only, a second launch hands over to the
// first and exits, and closing the window hides the program into the tray.

#include "app/testing/app_test_bed.h"
#include "app/testing/scripted_update_framework.h"
#include "ui/shell/shell_application.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

namespace quillborn::ui {
namespace launch_test {

using app::AppTestBed;
using Policy = AppDelegate::ActivationPolicy;

TEST(AppDelegateTest, OnlyTheArgumentOrAnAutostartOfExactlyOneMakesALoginItemLaunch) {
    // Only the exact text "1" counts: "01" and "1 " are refused although a number parser could
    // read both as one.
    const struct {
        const char* value;  // null: unset
        bool simulated;
    } cases[] = {{nullptr, false}, {"1", true}, {"true", false}, {"01", false}, {"", false}, {"1 ", false}};
    for (const auto& c : cases) {
        QProcessEnvironment environment;
        // The null row inserts nothing, which keeps an unset variable apart from one set to empty
        // text.
        if (c.value) {
            environment.insert(AppDelegate::kAutostartVariable, QString::fromUtf8(c.value));
        }
        EXPECT_EQ(AppDelegate::autostartSimulated(environment), c.simulated) << (c.value ? c.value : "unset");
    }

    AppDelegate normal;
    normal.didFinishLaunching(false, false, 0);
    EXPECT_FALSE(normal.launchedAsLoginItem());
    EXPECT_EQ(normal.windowOpenRequests(), 1);
    // A reopen while the window shows asks for nothing more; without one it does.
    EXPECT_TRUE(normal.shouldHandleReopen(true));
    EXPECT_EQ(normal.windowOpenRequests(), 1);
    // With no window showing, the same call adds a request, taking the count from 1 to 2.
    EXPECT_TRUE(normal.shouldHandleReopen(false));
    EXPECT_EQ(normal.windowOpenRequests(), 2);

    // Each of the two signs is tried alone, so neither can depend on the other. Either one must
    // suppress the window request and leave the program accessory.
    for (const auto& [argument, simulated] : {std::pair{true, false}, std::pair{false, true}}) {
        AppDelegate login;
        login.didFinishLaunching(argument, simulated, 0);
        EXPECT_TRUE(login.launchedAsLoginItem());
        EXPECT_EQ(login.windowOpenRequests(), 0);
        EXPECT_EQ(login.activationPolicy(), Policy::Accessory);
    }
    EXPECT_FALSE(AppDelegate::shouldTerminateAfterLastWindowClosed());
}

// Leaves popups out, so an open menu does not disturb the expected count. Tooltips and drawers
// would count here, unlike in MainWindow::hasVisibleWindows.
int visibleWindows() {
    int count = 0;
    for (const QWindow* window : QGuiApplication::topLevelWindows()) {
        count += window->isVisible() && window->type() != Qt::Popup ? 1 : 0;
    }
    return count;
}

// Runs a real ShellApplication against the bed's scripted service. The shell borrows the bed and
// the updater, so a test keeps it in a local variable, which is destroyed before these members.
class LaunchTest : public ::testing::Test {
protected:
    std::unique_ptr<ShellApplication> launch(bool loginItem) {
        ShellOptions options;
        options.loginItemArgument = loginItem;
        // The default path lets the program that a test starts as a separate process find this
        // instance.
        options.singleInstanceSocket = SingleInstance::defaultSocketPath();
        const app::ManagerFakes fakes{bed.clock, *bed.preferences, bed.notifier, bed.browser, bed.process, bed.workers};
        ShellSeams seams;
        seams.manager = app::scriptedManagerOptions(bed.service.socketPath(), fakes, bed.identityBase);
        seams.updater = &updater;
        seams.feedUrl = QStringLiteral("https://feed.example.test/appcast.xml");
        // Counts the request instead of ending the test process, so a test can go on checking
        // after a quit.
        seams.quit = [this] { ++quits; };
        auto shell = std::make_unique<ShellApplication>(options, seams);
        // No value means this instance carries on; a status would be the exit code main returns at
        // once.
        EXPECT_EQ(shell->launch(), std::nullopt);
        // The launch completes from the event loop, and the bootstrap with it.
        bed.pumpUntil([&] { return bed.service.count(EngineCommand::Kind::getAuthState) >= 1; });
        return shell;
    }

    AppTestBed bed;
    app::ScriptedUpdateFramework updater;
    int quits = 0;
};

TEST_F(LaunchTest, ANormalLaunchOpensExactlyOneWindowAndClosingItLeavesTheTray) {
    auto shell = launch(false);
    QQuickWindow* window = shell->mainWindow().window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    EXPECT_EQ(window->title(), QStringLiteral("Quillborn Backup"));
    EXPECT_EQ(window->minimumSize(), QSize(1080, 730));
    EXPECT_EQ(window->size(), QSize(1080, 808));
    EXPECT_EQ(visibleWindows(), 1);
    EXPECT_EQ(shell->delegate().windowOpenRequests(), 1);
    EXPECT_EQ(shell->delegate().activationPolicy(), Policy::Regular);

    // The tray's open item brings the same window forward.
    shell->tray().action(TrayMenuItem::Action::OpenWindow)->trigger();
    // The same pointer shows that the request reused the window rather than replacing it.
    EXPECT_EQ(shell->mainWindow().window(), window);
    EXPECT_EQ(visibleWindows(), 1);

    window->close();
    // The policy changes from a zero-delay timer after the window hides, so checking it right
    // after close() would be too early.
    bed.pumpUntil([&] { return shell->delegate().activationPolicy() == Policy::Accessory; });
    EXPECT_EQ(visibleWindows(), 0);
    // Closing alone must not quit: the count stays 0 here and reaches 1 only through the tray's
    // item.
    EXPECT_EQ(quits, 0);
    shell->tray().action(TrayMenuItem::Action::Quit)->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(LaunchTest, CtrlQInTheWindowQuitsAsTheTrayMenuSays) {
    auto shell = launch(false);
    QQuickWindow* window = shell->mainWindow().window();
    ASSERT_NE(window, nullptr);
    window->requestActivate();
    // Shortcuts depend on the window being active, so the test stops here if it never becomes so.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Another key with the same modifier must neither quit nor hide the window, which ties the
    // effect to Q and not to Ctrl alone.
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
}

TEST_F(LaunchTest, ALoginItemLaunchShowsTheTrayOnlyAndStillStartsUp) {
    auto shell = launch(true);
    // Null, not merely hidden: this launch must not have made the window at all.
    EXPECT_EQ(shell->mainWindow().window(), nullptr);
    EXPECT_EQ(visibleWindows(), 0);
    EXPECT_EQ(shell->delegate().activationPolicy(), Policy::Accessory);
    EXPECT_TRUE(shell->appViewModel().bootstrapStarted());
    // The sign-in state is followed with no window: a later window shows it.
    AuthStateDTO signedOut;
    signedOut.kind = AuthStateDTO::Kind::signedOut;
    bed.service.sendEvent(event::AuthStateChanged{.value = signedOut});
    bed.pumpUntil([&] { return shell->appViewModel().presentation() == Presentation::SignInScreen; });

    shell->tray().action(TrayMenuItem::Action::OpenWindow)->trigger();
    ASSERT_NE(shell->mainWindow().window(), nullptr);
    EXPECT_EQ(visibleWindows(), 1);
    EXPECT_EQ(shell->delegate().activationPolicy(), Policy::Regular);
    // The launch already asked once without a window, and opening one now must not ask again, so
    // the count stays at 1.
    EXPECT_EQ(bed.service.count(EngineCommand::Kind::getAuthState), 1) << "one bootstrap per process";
}

TEST_F(LaunchTest, ASecondLaunchOpensTheFirstInstancesWindowAndExits) {
    // The first instance starts without a window, so one that appears later can only come from the
    // handover.
    auto shell = launch(true);
    const auto runSecond = [this](const QStringList& arguments) {
        QProcess second;
        second.start(QStringLiteral(QUILLBORN_APP_PROGRAM), arguments);
        EXPECT_TRUE(second.waitForStarted());
        // This process is the first instance and has to answer the second one. Pumping keeps its
        // event loop turning, where a blocking wait would stall the handover.
        bed.pumpUntil([&] { return second.state() == QProcess::NotRunning; });
        // The exit code means something only after a normal exit, so a crash is caught here first.
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        return second.exitCode();
    };
    // Another login-item launch has nothing to show.
    EXPECT_EQ(runSecond({QStringLiteral("--login-item")}), 0);
    // Gives a window opened by mistake time to appear before the check that there is none.
    bed.settle();
    EXPECT_EQ(shell->mainWindow().window(), nullptr);

    EXPECT_EQ(runSecond({}), 0);
    bed.pumpUntil([&] { return shell->mainWindow().window() && shell->mainWindow().window()->isVisible(); });
    // One request in all: neither the login-item launch nor the second run with --login-item added
    // any.
    EXPECT_EQ(shell->delegate().windowOpenRequests(), 1);
    EXPECT_EQ(visibleWindows(), 1);
}

}  // namespace launch_test
}  // namespace quillborn::ui
