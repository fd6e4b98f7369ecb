// A service that went away, against the scripted service end on a real
// socket and the fake clock: the re-subscription that never gives up, the
// wake-up when the socket appears, the screens' reachability flag, and the
// service started again by whoever started it, a few times a minute at most.

#include "app/testing/app_test_bed.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;
using Kind = EngineCommand::Kind;

// Records the fake time of each line that matches.
class TimedLines final : public log::Sink {
public:
    // Joins the log sinks for as long as the object lives. The clock is held by reference and must
    // outlive it, as the fixture's clock does for a local in a test body.
    TimedLines(const FakeClock& clock, QString text) : clock_(clock), text_(std::move(text)) { log::addSink(this); }
    ~TimedLines() override { log::removeSink(this); }
    void write(const log::Line& line) override {
        if (line.text.contains(text_)) {
            times.push_back(clock_.monotonic());
        }
    }
    std::vector<std::chrono::nanoseconds> times;

private:
    const FakeClock& clock_;
    QString text_;
};

// The verb must equal a whole argument, so "start" does not match a unit name or an option that
// merely contains it.
bool isSystemctl(const QString& program, const QStringList& arguments, const QString& verb) {
    return program.endsWith(QLatin1String("systemctl")) && arguments.contains(verb);
}

class ServiceRevivalTest : public ::testing::Test {
protected:
    void subscribe() {
        auto subscribed = bed.startTask(bed.connection().subscribeToEvents());
        ASSERT_TRUE(bed.pumpUntil([&] { return subscribed->done; }));
        ASSERT_TRUE(*subscribed->value);
    }

    // Kills the scripted service and waits until the screens know.
    void loseTheService() {
        // Only events are pumped here and the fake clock stands still, so a time read just before
        // this call is also the time of the loss.
        bed.service.stop();
        ASSERT_TRUE(bed.pumpUntil([&] { return !bed.manager().activity().isServiceReachable(); }));
        ASSERT_TRUE(bed.pumpUntil([&] { return bed.connection().resubscribeRunning(); }));
    }

    // Moves the clock to the next wait's end, once something waits; the
    // revival runs on a worker meanwhile, with nothing asleep.
    void advanceToNextWait() {
        // The wait may not have begun yet when a test gets here, and the clock needs a sleeper to
        // advance to.
        ASSERT_TRUE(bed.pumpUntil([&] { return bed.clock.nextDeadline().has_value(); }));
        bed.clock.advanceToNextSleeper();
        bed.settle();
    }

    // The service as the application registers it: started by itself
    // (no user service manager) or by the manager.
    void registerWith(bool userManager) {
        bed.serviceProgram = QCoreApplication::applicationFilePath();
        // The answer to show-environment tells the two setups apart: exit 0 with a user service
        // manager, 1 without. A start request brings the service back and then, like any other
        // command, gets nullopt instead of a scripted result.
        bed.process.scriptedRun = [this, userManager](const QString& program,
                                                      const QStringList& arguments) -> std::optional<ProcessResult> {
            if (isSystemctl(program, arguments, QStringLiteral("show-environment"))) {
                return ProcessResult{.exitStatus = userManager ? 0 : 1, .standardOutput = {}};
            }
            if (isSystemctl(program, arguments, QStringLiteral("start"))) {
                comeBack();
            }
            return std::nullopt;
        };
        bed.process.onStart = [this] {
            comeBack();
            return true;
        };
        // The handlers are set first because registerDaemon already runs commands.
        bed.finish(bed.manager().registerDaemon());
    }

    // What the started program does: listen again (from the worker that
    // started it, so on the test's thread).
    void comeBack() {
        // Being queued, the start has not happened yet when this returns; it needs the test to
        // pump events.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [this] { EXPECT_TRUE(bed.service.start()); }, Qt::QueuedConnection);
    }

    AppTestBed bed;
    LogCapture logs;
};

TEST_F(ServiceRevivalTest, ResubscribingGoesOnEveryMinuteForAsLongAsTheServiceStaysAway) {
    subscribe();
    // This line closes a round, so each recorded time includes that round's two pauses.
    TimedLines rounds(bed.clock, QStringLiteral("subscribeToEvents failed after 3 attempts"));
    const auto start = bed.clock.monotonic();
    loseTheService();
    // Each round: three refused attempts with two half-second pauses.
    while (rounds.times.size() < 8) {
        advanceToNextWait();
    }
    // The waits are 1, 5, 15, 30 and then 60 s, and each round adds 1 s of pauses: 1 + 1 = 2, 2 +
    // 5 + 1 = 8, 8 + 15 + 1 = 24, 24 + 30 + 1 = 55, 55 + 60 + 1 = 116, then 61 s more each time.
    const std::vector<std::chrono::nanoseconds> expected{2s, 8s, 24s, 55s, 116s, 177s, 238s, 299s};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(rounds.times[i] - start, expected[i]) << "round " << i + 1;
    }
    EXPECT_FALSE(logs.contains(QStringLiteral("gave up")));
    EXPECT_TRUE(logs.containsLine(QStringLiteral(
        "Auto-resubscribe still failing after connection loss (interruption) — trying again every 60 s")));
    EXPECT_TRUE(bed.connection().resubscribeRunning());
    EXPECT_FALSE(bed.manager().activity().isServiceReachable());

    // Back after five minutes: found by the next round, the screens told.
    ASSERT_TRUE(bed.service.start());
    advanceToNextWait();
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.connection().subscribedToEvents(); }));
    EXPECT_TRUE(bed.manager().activity().isServiceReachable());
    EXPECT_TRUE(bed.pumpUntil([&] { return !bed.connection().resubscribeRunning(); }));
}

TEST_F(ServiceRevivalTest, TheSocketAppearingEndsTheWaitAtOnce) {
    subscribe();
    int returns = 0;
    QObject::connect(&bed.manager(), &DaemonManager::serviceReturned, [&] { ++returns; });
    loseTheService();
    // The first round fails; the next wait is 5 s.
    while (!logs.contains(QStringLiteral("subscribeToEvents failed after 3"))) {
        advanceToNextWait();
    }
    // The 5 s wait must have begun before the time is noted, or the comparison below would say
    // nothing about a wait cut short.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.clock.nextDeadline().has_value(); }));
    const auto waiting = bed.clock.monotonic();

    ASSERT_TRUE(bed.service.start());
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.connection().subscribedToEvents(); }));
    EXPECT_EQ(bed.clock.monotonic(), waiting) << "no wait was sat out";
    // One subscription came from subscribe() and one from the return, so the wake-up did not
    // subscribe twice.
    EXPECT_EQ(bed.service.subscriptions, 2);
    EXPECT_TRUE(bed.manager().activity().isServiceReachable());
    EXPECT_TRUE(bed.pumpUntil([&] { return returns == 1; }));
    // Nobody starts a service the application did not start.
    for (const QStringList& run : bed.process.runs()) {
        EXPECT_NE(run.first(), QStringLiteral("detached"));
    }
}

struct StarterCase {
    // Also the suffix of the test's name in gtest, so it must be unique and hold only letters and
    // digits.
    const char* name;
    bool userManager;
    QString expectedRun;
    QString expectedLine;
};

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class ServiceRevivalByStarterTest : public ServiceRevivalTest, public ::testing::WithParamInterface<StarterCase> {};

TEST_P(ServiceRevivalByStarterTest, ALostServiceIsStartedAgainByWhoeverStartedIt) {
    const StarterCase& c = GetParam();
    // The application's own start must pass these arguments on, while the systemctl command names
    // only the units.
    bed.serviceArguments = {QStringLiteral("--allow-peer"), QStringLiteral("/opt/quillborn/QuillbornBackup")};
    registerWith(c.userManager);
    subscribe();
    int returns = 0;
    QObject::connect(&bed.manager(), &DaemonManager::serviceReturned, [&] { ++returns; });
    loseTheService();

    // One step is enough: the first wait is 1 s, and the start is made at its end, ahead of the
    // round's attempts.
    advanceToNextWait();
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.connection().subscribedToEvents(); }));
    EXPECT_TRUE(bed.manager().activity().isServiceReachable());
    EXPECT_TRUE(bed.pumpUntil([&] { return returns == 1; }));
    EXPECT_TRUE(logs.containsLine(c.expectedLine));
    QStringList runs;
    for (const QStringList& run : bed.process.runs()) {
        // The path of the test program depends on where it was built, so a fixed word takes its
        // place before the comparison.
        runs << run.join(u' ').replace(QCoreApplication::applicationFilePath(), QStringLiteral("<service>"));
    }
    EXPECT_EQ(runs.count(c.expectedRun), 1) << runs.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Starters, ServiceRevivalByStarterTest,
    ::testing::Values(
        StarterCase{"Application", false,
                    QStringLiteral("detached <service> --allow-peer /opt/quillborn/QuillbornBackup"),
                    QStringLiteral("Daemon lost (interruption) — started it again (start 1 of at most 3 within 60 s)")},
        StarterCase{"UserServiceManager", true,
                    QStringLiteral("/usr/bin/systemctl --user start se.quillborn.QuillbornBackup.daemon.socket "
                                   "se.quillborn.QuillbornBackup.daemon.service"),
                    QStringLiteral("Daemon lost (interruption) — asked the user service manager to start it (start 1 "
                                   "of at most 3 within 60 s)")}),
    [](const ::testing::TestParamInfo<StarterCase>& info) { return std::string(info.param.name); });

TEST_F(ServiceRevivalTest, AServiceThatWillNotStartIsTriedAtMostThreeTimesAMinute) {
    registerWith(false);
    // This has to follow registerWith, which sets an onStart of its own and would replace this
    // one.
    bed.process.onStart = [] { return false; };
    subscribe();
    TimedLines starts(bed.clock, QStringLiteral("could not bring it back"));
    TimedLines skipped(bed.clock, QStringLiteral("not started again: 3 starts within 60 s already"));
    const auto start = bed.clock.monotonic();
    loseTheService();
    while (starts.times.size() < 5) {
        advanceToNextWait();
    }
    // Before the attempts after 1, 5, 15, 30, 60 and 60 s of waiting.
    const std::vector<std::chrono::nanoseconds> expectedStarts{1s, 7s, 23s, 115s, 176s};
    // A start is tried when a wait ends, before the round's 1 s of attempts: at 1, at 2 + 5 = 7
    // and at 8 + 15 = 23. At 24 + 30 = 54 all three lie within the last 60 s, so that start is
    // skipped. At 55 + 60 = 115 they are all older, and at 116 + 60 = 176 the one at 115 is 61 s
    // old.
    for (size_t i = 0; i < expectedStarts.size(); ++i) {
        EXPECT_EQ(starts.times[i] - start, expectedStarts[i]) << "start " << i + 1;
    }
    ASSERT_EQ(skipped.times.size(), 1u);
    EXPECT_EQ(skipped.times[0] - start, 54s);
    EXPECT_TRUE(logs.contains(QStringLiteral("could not be started")));
}

TEST(ServiceReturnTest, RunsAreForgottenOnlyWhenAnotherProcessAnswers) {
    for (const bool restarted : {true, false}) {
        SCOPED_TRACE(restarted ? "a new process" : "the same process");
        // Each case gets its own bed, so the second starts without the first one's run states,
        // known pid or log lines.
        AppTestBed bed;
        LogCapture logs;
        DaemonManager& manager = bed.manager();
        // The manager has to learn pid 100 before the loss, so that there is a process to compare
        // the later answer with.
        bed.service.answerFor(Kind::ping, response::Pong{.daemonPid = 100, .daemonVersion = QStringLiteral("1")});
        ASSERT_EQ(bed.finish(manager.ping()), PingOutcome::responded);
        bed.subscribe();
        BackupRunStateDTO working;
        working.kind = BackupRunStateDTO::Kind::working;
        working.bytesProcessed = 4096;
        bed.deliver(event::BackupStateChanged{.value = working});
        RestoreRunStateDTO paused;
        paused.kind = RestoreRunStateDTO::Kind::paused;
        bed.deliver(event::RestoreStateChanged{.value = paused});
        int returns = 0;
        QObject::connect(&manager, &DaemonManager::serviceReturned, [&] { ++returns; });

        // Changed before the service stops, so the returned service gives this answer from the
        // start. The version stays the same, which leaves the pid as the only difference.
        bed.service.answerFor(Kind::ping,
                              response::Pong{.daemonPid = restarted ? 200 : 100, .daemonVersion = QStringLiteral("1")});
        bed.service.stop();
        ASSERT_TRUE(bed.pumpUntil([&] { return !manager.activity().isServiceReachable(); }));
        ASSERT_TRUE(bed.service.start());
        // The signal must have come before the states are read: for the same process they are
        // expected unchanged, so an early look would pass without testing anything.
        ASSERT_TRUE(bed.pumpUntil([&] { return returns == 1; }));
        EXPECT_EQ(manager.activity().backupState().has_value(), !restarted);
        EXPECT_EQ(manager.activity().restoreState().has_value(), !restarted);
        // A paused restore counts as active, so this too turns false only when the state is
        // forgotten.
        EXPECT_EQ(manager.activity().isRestoreActive(), !restarted);
        EXPECT_EQ(logs.contains(QStringLiteral("the runs it last reported are forgotten")), restarted);
        // Forgotten, not ended: no history entry, no notification.
        EXPECT_TRUE(manager.histories().backupHistory().items().isEmpty());
        EXPECT_TRUE(bed.notifier.posted.isEmpty());
    }
}

}  // namespace
}  // namespace quillborn::app
