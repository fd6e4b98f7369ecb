// The start-up sequence against a scripted service end on a real socket: the
// commands it sends and their order, the heal of a service that refuses us,
// the signed-in follow-ups, and the window's presentation following the
// service's sign-in reports, with no window in sight.

#include "app/legacy_secrets.h"
#include "app/testing/app_test_bed.h"
#include "ui/shell/app_view_model.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <csignal>

namespace quillborn::ui {
namespace bootstrap_test {

using namespace std::chrono_literals;
using app::AppTestBed;
using app::authStateOf;
using Kind = EngineCommand::Kind;

class BootstrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        bed.service.answerFor(Kind::ping, response::Pong{.daemonPid = 4711, .daemonVersion = QStringLiteral("1.0")});
        // The sign-in state, and what the service has seen of us when asked for it.
        bed.service.answer = [this](const EngineCommand& command) -> std::optional<EngineResponse> {
            if (command.kind() == Kind::getAuthState) {
                subscriptionsAtAuthState = bed.service.subscriptions;
                return response::AuthState{.value = authStateOf(reported)};
            }
            return response::Ok{};
        };
    }

    void signedIn(bool yes) { reported = yes ? AuthStateDTO::Kind::signedIn : AuthStateDTO::Kind::signedOut; }

    // The commands, without the web-page refresh a sign-in starts on the side.
    QList<Kind> commands() const {
        QList<Kind> kinds = bed.service.commandKinds();
        kinds.removeAll(Kind::getWebUrls);
        return kinds;
    }

    QStringList programsRun() {
        QStringList programs;
        for (const QStringList& run : bed.process.runs()) {
            programs << run.mid(0, 3).join(u' ');
        }
        return programs;
    }

    AppTestBed bed;
    AppViewModel viewModel{bed.manager()};
    AuthStateDTO::Kind reported = AuthStateDTO::Kind::signedOut;
    int subscriptionsAtAuthState = -1;
};

TEST_F(BootstrapTest, ASignedInStartSendsEverythingInOrderAndOnlyOnce) {
    bed.finish(viewModel.bootstrapIfNeeded());
    signedIn(true);
    bed.finish(viewModel.bootstrap());
    bed.pumpUntil([&] { return bed.service.count(Kind::setBackupAutomationArmed) == 1; });

    const QList<Kind> expected{// the first start: signed out, nothing follows
                               Kind::ping, Kind::getAuthState,
                               // the second: signed in, the follow-ups in order
                               Kind::ping, Kind::getAuthState, Kind::startRegistration, Kind::listSelections,
                               Kind::getStorageInfo, Kind::getBackupPolicyInfo, Kind::setSchedule,
                               Kind::setMaxConcurrentUploads, Kind::setUploadSpeedLimit, Kind::setDownloadSpeedLimit,
                               Kind::setBackupAutomationArmed};
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(subscriptionsAtAuthState, 1) << "subscribed before the sign-in state is read";
    EXPECT_EQ(viewModel.authState(), AuthState::SignedIn);

    // The units are registered before anything is sent; the former layout's
    // secrets go once, before the subscription.
    const QStringList runs = programsRun();
    ASSERT_GE(runs.size(), 4);
    EXPECT_EQ(runs[0], QStringLiteral("/usr/bin/systemctl --user show-environment"));
    EXPECT_EQ(runs[1], QStringLiteral("/usr/bin/systemctl --user link"));
    EXPECT_EQ(runs.count(app::LegacySecrets::kSecretTool + QStringLiteral(" clear xdg:schema")), 1);
    EXPECT_EQ(bed.preferences->boolean(app::LegacySecrets::kCleanedUpKey), true);

    // Once per process: a later call does nothing.
    const qsizetype sent = bed.service.commands.size();
    bed.finish(viewModel.bootstrapIfNeeded());
    EXPECT_EQ(bed.service.commands.size(), sent);
}

TEST_F(BootstrapTest, ARefusedPingHealsExactlyOnce) {
    // Nobody listens: the connection is refused at once, while systemd
    // still reports the service's process.
    bed.service.stop();
    bed.process.setReaction(SIGTERM, {.exitAfter = 400ms});
    bed.finishAdvancing(viewModel.bootstrap(), 500ms);
    EXPECT_EQ(bed.process.sentSignals(), QList<int>{SIGTERM});
    int pidQueries = 0;
    for (const QStringList& run : bed.process.runs()) {
        pidQueries += run.contains(QStringLiteral("MainPID")) ? 1 : 0;
    }
    // One query before the heal, the polls while the process goes.
    EXPECT_GE(pidQueries, 2);
    EXPECT_EQ(viewModel.authState(), AuthState::SignedOut);
}

TEST_F(BootstrapTest, ASlowServiceIsNeverKilled) {
    bed.service.answerFor(Kind::ping, std::nullopt);  // every attempt times out
    bed.finishAdvancing(viewModel.bootstrap(), 10s);
    EXPECT_TRUE(bed.process.sentSignals().isEmpty());
    for (const QStringList& run : bed.process.runs()) {
        EXPECT_FALSE(run.contains(QStringLiteral("MainPID")));
    }
    // The sequence went on: the sign-in state was still asked for.
    EXPECT_EQ(bed.service.count(Kind::getAuthState), 1);
}

TEST_F(BootstrapTest, AStartWithoutAnyStateOrWithAnErrorShowsTheSignInScreen) {
    for (const AuthStateDTO::Kind kind : {AuthStateDTO::Kind::error, AuthStateDTO::Kind::loading}) {
        reported = kind;
        bed.finish(viewModel.bootstrap());
        EXPECT_EQ(viewModel.presentation(), Presentation::SignInScreen);
    }
    bed.service.answerFor(Kind::getAuthState, EngineResponse::failure(QStringLiteral("not now")));
    bed.finish(viewModel.bootstrap());
    EXPECT_EQ(viewModel.authState(), AuthState::SignedOut);
    EXPECT_EQ(bed.service.count(Kind::startRegistration), 0);
}

TEST_F(BootstrapTest, ThePresentationFollowsTheReportedSignInWithoutAWindow) {
    bed.finish(viewModel.bootstrap());
    QSignalSpy guideEnded(&viewModel, &AppViewModel::guideEnded);
    const struct {
        const char* name;
        AuthStateDTO state;
        Presentation presentation;
        QString errorMessage;
    } reports[] = {
        // not registered yet: the guide's first step is due
        {"signed in", authStateOf(AuthStateDTO::Kind::signedIn), Presentation::Onboarding, {}},
        {"loading changes nothing", authStateOf(AuthStateDTO::Kind::loading), Presentation::Onboarding, {}},
        {"an error with its text", authStateOf(AuthStateDTO::Kind::error, QStringLiteral("token revoked")),
         Presentation::ErrorScreen, QStringLiteral("token revoked")},
        {"signed out", authStateOf(AuthStateDTO::Kind::signedOut), Presentation::SignInScreen, {}},
        {"an error without text", authStateOf(AuthStateDTO::Kind::error), Presentation::ErrorScreen,
         QStringLiteral("Okänt fel")},
    };
    for (const auto& report : reports) {
        bed.deliver(event::AuthStateChanged{.value = report.state});
        EXPECT_EQ(viewModel.presentation(), report.presentation) << report.name;
        EXPECT_EQ(viewModel.errorMessage(), report.errorMessage) << report.name;
    }

    // Signed in on a computer that went through the guide: the main interface.
    bed.manager().setOnboardingCompleteSeen(true);
    bed.deliver(event::AuthStateChanged{.value = authStateOf(AuthStateDTO::Kind::signedIn)});
    EXPECT_EQ(viewModel.presentation(), Presentation::MainInterface);
    // The guide shown again from the settings, then done: back to the overview.
    bed.manager().setOnboardingCompleteSeen(false);
    EXPECT_EQ(viewModel.presentation(), Presentation::Onboarding);
    bed.manager().setOnboardingCompleteSeen(true);
    EXPECT_EQ(viewModel.presentation(), Presentation::MainInterface);
    EXPECT_EQ(guideEnded.count(), 2);
}

TEST_F(BootstrapTest, SignedInReportsInQuickSuccessionRunTheFollowUpsOnce) {
    bed.subscribe();
    bed.service.answerFor(Kind::startRegistration, std::nullopt);  // held: the follow-ups wait here
    bed.deliver(event::AuthStateChanged{.value = authStateOf(AuthStateDTO::Kind::signedIn)});
    bed.pumpUntil([&] { return bed.service.count(Kind::startRegistration) == 1; });
    auto joined = bed.startTask(viewModel.onSignedIn());
    bed.deliver(event::AuthStateChanged{.value = authStateOf(AuthStateDTO::Kind::signedOut)});
    bed.deliver(event::AuthStateChanged{.value = authStateOf(AuthStateDTO::Kind::signedIn)});
    bed.settle();
    EXPECT_FALSE(joined->done);
    bed.service.reply(bed.service.heldCalls.first(), response::Ok{});
    bed.pumpUntil([&] { return joined->done; });
    bed.pumpUntil([&] { return bed.service.count(Kind::setBackupAutomationArmed) == 1; });
    EXPECT_EQ(bed.service.count(Kind::startRegistration), 1);
    EXPECT_EQ(bed.service.count(Kind::listSelections), 1);
}

TEST_F(BootstrapTest, AFailedSignInStartReturnsToTheSignInScreen) {
    bed.finish(viewModel.bootstrap());
    bed.service.answerFor(Kind::startSignIn, EngineResponse::failure(QStringLiteral("offline")));
    QList<AuthState> seen;
    QObject::connect(&viewModel, &AppViewModel::authStateChanged, [&] { seen << viewModel.authState(); });
    bed.finish(viewModel.signIn());
    EXPECT_EQ(seen, (QList<AuthState>{AuthState::Loading, AuthState::SignedOut}));
    EXPECT_FALSE(viewModel.signInError().isEmpty());
}

TEST_F(BootstrapTest, ARetryWhileTheSequenceRunsIsIgnored) {
    bed.service.answerFor(Kind::ping, std::nullopt);  // the first ping hangs
    auto running = bed.startTask(viewModel.bootstrap());
    bed.pumpUntil([&] { return bed.service.count(Kind::ping) == 1; });
    viewModel.retry();
    bed.settle();
    EXPECT_EQ(bed.service.count(Kind::ping), 1);
    bed.advanceUntil([&] { return running->done; }, 10s);
    viewModel.retry();
    bed.advanceUntil([&] { return bed.service.count(Kind::getAuthState) == 2; }, 10s);
}

TEST_F(BootstrapTest, AServiceThatComesBackIsToldEverythingAgainAndAcceptsTheNextBackup) {
    signedIn(true);
    bed.finish(viewModel.bootstrapIfNeeded());
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setBackupAutomationArmed) == 1; }));
    bed.service.commands.clear();

    // A new service process: it knows nothing of this computer's registration
    // until it is sent again.
    bed.service.stop();
    ASSERT_TRUE(bed.pumpUntil([&] { return !bed.manager().activity().isServiceReachable(); }));
    ASSERT_TRUE(bed.service.start());
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::setBackupAutomationArmed) == 1; }));
    EXPECT_TRUE(bed.manager().activity().isServiceReachable());
    EXPECT_EQ(bed.service.subscriptions, 2);
    // Which process answers first, then what a signed-in start sends.
    const QList<Kind> expected{Kind::ping,
                               Kind::getAuthState,
                               Kind::startRegistration,
                               Kind::listSelections,
                               Kind::getStorageInfo,
                               Kind::getBackupPolicyInfo,
                               Kind::setSchedule,
                               Kind::setMaxConcurrentUploads,
                               Kind::setUploadSpeedLimit,
                               Kind::setDownloadSpeedLimit,
                               Kind::setBackupAutomationArmed};
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(viewModel.authState(), AuthState::SignedIn);
    EXPECT_EQ(bed.finish(bed.manager().startBackup()), std::nullopt);
    EXPECT_EQ(bed.service.count(Kind::startBackup), 1);
}

}  // namespace bootstrap_test
}  // namespace quillborn::ui
