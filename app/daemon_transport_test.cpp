/*
 * Runs the daemon connection of an AppTestBed against the bed's own service and pins down how it
 * retries, refuses, subscribes and shuts down. A test starts a coroutine with startTask, pumps
 * until a condition holds and then reads done, value or error from the pending result. Time moves
 * by bed.clock.advance, so timeouts of 30 s cost no real waiting. The service counts the commands,
 * subscriptions and connections it received, which shows whether something was sent again.
 */
#include "app/testing/app_test_bed.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;
using Kind = EngineCommand::Kind;

// Turns a stored exception into a value the tests can inspect. The pointer must not be null, and
// an exception of another type is not caught here, so it fails the test. The copy outlives the
// exception.
DaemonClientError errorOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DaemonClientError& e) {
        return e;
    }
}

// Only starts the query; the test pumps until it is done.
std::shared_ptr<Pending<EngineResponse>> sendStorageQuery(AppTestBed& bed) {
    const EngineCommand query = command::GetStorageInfo{};
    return bed.startTask(bed.connection().send(query));
}

TEST(DaemonTransportTest, ServiceThatNeverRepliesFailsAfterThreeTimedOutAttempts) {
    AppTestBed bed;
    LogCapture logs;
    // An empty optional makes the service take the command without replying.
    bed.service.answer = [](const EngineCommand&) { return std::optional<EngineResponse>(); };
    // Only the command's own retries are under test here.
    bed.connection().setSuppressAutoResubscribe(true);
    auto pending = sendStorageQuery(bed);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // The clock may move only once the service has this attempt's command; moved earlier, the
        // 30 s would not count against it.
        ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.commands.size() == attempt; }));
        bed.clock.advance(30s);
        // Two pauses lie between three attempts, so the test passes 3 × 30 s + 2 × 500 ms = 91 s
        // of simulated time. After the third timeout the error is due without a further pause.
        if (attempt < 3) {
            // Waiting for this line shows that the timeout was handled before the clock moves over
            // the pause. The error text is expected as <private>, since the log hides it.
            const QString retry =
                QStringLiteral("XPC transport error (attempt %1/3): <private> — retrying after 500ms").arg(attempt);
            ASSERT_TRUE(bed.pumpUntil([&] { return logs.containsLine(retry); }));
            bed.clock.advance(500ms);
        }
    }
    ASSERT_TRUE(bed.pumpUntil([&] { return pending->done; }));
    ASSERT_TRUE(pending->error);
    const DaemonClientError error = errorOf(pending->error);
    EXPECT_EQ(error.kind(), DaemonClientError::Case::transportError);
    EXPECT_EQ(error.description(), QStringLiteral("XPC transport: XPC timeout after 30s"));
    EXPECT_EQ(bed.service.commands.size(), 3);
    // Each retry went over a new connection.
    EXPECT_EQ(bed.service.connectionsAccepted, 3);
}

TEST(DaemonTransportTest, RunLockRefusalIsThrownAtOnceWithoutRetryOrReconnect) {
    AppTestBed bed;
    bed.service.answer = [](const EngineCommand&) {
        return std::optional<EngineResponse>(
            EngineResponse::failure(QStringLiteral("Restore running"), EngineErrorCode::restoreInProgress));
    };
    // The clock is not advanced in this test: the refusal has to arrive without any timeout or
    // retry pause.
    auto pending = sendStorageQuery(bed);
    ASSERT_TRUE(bed.pumpUntil([&] { return pending->done; }));
    const DaemonClientError error = errorOf(pending->error);
    EXPECT_EQ(error.kind(), DaemonClientError::Case::commandRejected);
    EXPECT_EQ(error.description(), QStringLiteral("Command rejected [restoreInProgress]: Restore running"));
    // One command and one connection show that nothing was repeated, and the link is still open
    // afterwards: a refusal is an answer, not a transport fault.
    EXPECT_EQ(bed.service.commands.size(), 1);
    EXPECT_EQ(bed.service.connectionsAccepted, 1);
    EXPECT_TRUE(bed.connection().hasConnection());
}

TEST(DaemonTransportTest, FailureAnswersBecomeCommandFailedUnlessTheCodeIsARunLock) {
    struct Case {
        std::optional<QString> code;
        DaemonClientError::Case expected;
    };
    // A missing code, the code "unknown" and one that nobody defined all count as a plain failure;
    // backupInProgress is the run lock that must turn into a rejection.
    const Case cases[] = {
        {std::nullopt, DaemonClientError::Case::commandFailed},
        {QStringLiteral("unknown"), DaemonClientError::Case::commandFailed},
        {QStringLiteral("noSuchCode"), DaemonClientError::Case::commandFailed},
        {QStringLiteral("backupInProgress"), DaemonClientError::Case::commandRejected},
    };
    for (const Case& c : cases) {
        // A fresh bed for each case, so the command count starts at zero.
        AppTestBed bed;
        bed.service.answer = [&](const EngineCommand&) {
            // Built from the raw reply, where the code is a string, because "noSuchCode" has no
            // enum value to pass.
            return std::optional<EngineResponse>(response::Failure{.message = QStringLiteral("Nope"), .code = c.code});
        };
        auto pending = sendStorageQuery(bed);
        ASSERT_TRUE(bed.pumpUntil([&] { return pending->done; }));
        EXPECT_EQ(errorOf(pending->error).kind(), c.expected) << c.code.value_or("none").toStdString();
        EXPECT_EQ(bed.service.commands.size(), 1);
    }
}

TEST(DaemonTransportTest, SubscribingTwiceSendsOneSubscription) {
    AppTestBed bed;
    auto first = bed.startTask(bed.connection().subscribeToEvents());
    ASSERT_TRUE(bed.pumpUntil([&] { return first->done; }));
    auto second = bed.startTask(bed.connection().subscribeToEvents());
    ASSERT_TRUE(bed.pumpUntil([&] { return second->done; }));
    // Both calls report true, though the second found the subscription already in place and sent
    // nothing.
    EXPECT_TRUE(*first->value);
    EXPECT_TRUE(*second->value);
    EXPECT_EQ(bed.service.subscriptions, 1);
}

TEST(DaemonTransportTest, ResubscribesOnceTheServiceIsBack) {
    AppTestBed bed;
    LogCapture logs;
    auto subscribed = bed.startTask(bed.connection().subscribeToEvents());
    ASSERT_TRUE(bed.pumpUntil([&] { return subscribed->done; }));
    bed.service.stop();
    // The loss must be noticed before the service starts again; otherwise the test could pass
    // without the re-subscribing loop ever running.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.connection().resubscribeRunning(); }));
    ASSERT_TRUE(bed.service.start());
    // Lets the loop's pause before its next attempt run out.
    bed.clock.advance(1s);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.connection().subscribedToEvents(); }));
    // The first subscription plus the one made after the return.
    EXPECT_EQ(bed.service.subscriptions, 2);
    // The subscribed state can show before the loop has finished, so its end is awaited separately
    // before the log is read.
    ASSERT_TRUE(bed.pumpUntil([&] { return !bed.connection().resubscribeRunning(); }));
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Re-subscribed to daemon events after interruption")));
}

TEST(DaemonTransportTest, UpdateShutdownRefusesCommandsButOnePrepareForUpdate) {
    AppTestBed bed;
    bed.connection().beginUpdateShutdown();
    const EngineCommand start = command::StartBackup{};
    auto refused = bed.startTask(bed.connection().send(start));
    // Done without any pumping: the refusal comes at once, and no connection is opened for it.
    ASSERT_TRUE(refused->done);
    EXPECT_EQ(errorOf(refused->error).description(),
              QStringLiteral("XPC transport: XPC disabled — update shutdown in progress"));
    EXPECT_FALSE(bed.connection().hasConnection());

    const EngineCommand prepare = command::PrepareForUpdate{};
    auto acknowledged = bed.startTask(bed.connection().send(prepare));
    ASSERT_TRUE(bed.pumpUntil([&] { return acknowledged->done; }));
    EXPECT_FALSE(acknowledged->error);
    // The list holds prepareForUpdate alone, so the refused startBackup never reached the service.
    EXPECT_EQ(bed.service.commandKinds(), QList<Kind>{Kind::prepareForUpdate});
    auto subscribed = bed.startTask(bed.connection().subscribeToEvents());
    // Subscribing during the shutdown also ends at once, but with false instead of an error.
    ASSERT_TRUE(subscribed->done);
    EXPECT_FALSE(*subscribed->value);
}

}  // namespace
}  // namespace quillborn::app
