/*
 * Exercises SharedTask with several waiters on one run, and fireAndForget with tasks that fail.
 * Bodies sleep on a FakeClock, so a test decides when they end: it starts the task, attaches
 * waiters, then advances the clock or cancels. Both resume the coroutines inside the call, which
 * is why results can be checked straight afterwards. runAsync then collects each waiter's value or
 * rethrows its exception.
 */
#include "core/shared_task.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <QString>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace quillborn {
namespace {

using namespace std::chrono_literals;

// Held by shared_ptr in the tests, so a body that is still suspended and the test can both use it,
// whichever lets go last.
struct Probe {
    int starts = 0;
    bool finished = false;
};

QCoro::Task<QString> produce(FakeClock& clock, std::shared_ptr<Probe> probe, QString value) {
    // Runs before the first suspension, so the count is already 1 when the SharedTask constructor
    // receives the task.
    ++probe->starts;
    const CancellationToken uncancellable = CancellationToken::none();
    co_await clock.sleep(1s, uncancellable);
    probe->finished = true;
    co_return value;
}

struct RefusedError : std::runtime_error {
    RefusedError() : std::runtime_error("refused") {}
};

QCoro::Task<QString> fail(FakeClock& clock) {
    const CancellationToken uncancellable = CancellationToken::none();
    co_await clock.sleep(1s, uncancellable);
    throw RefusedError();
}

// Starts eagerly, so calling it on an unfinished task registers a waiter at once. The handle is a
// by-value parameter, which keeps the shared state alive in this frame.
QCoro::Task<QString> awaitShared(SharedTask<QString> task, CancellationToken token) {
    co_return co_await task.result(token);
}

TEST(SharedTaskWaiters, EveryWaiterGetsTheValueOfOneRun) {
    FakeClock clock;
    auto probe = std::make_shared<Probe>();
    SharedTask<QString> shared(produce(clock, probe, "token-1"));
    EXPECT_EQ(probe->starts, 1);  // started when made, before anyone awaits
    EXPECT_FALSE(shared.isFinished());

    auto first = awaitShared(shared, CancellationToken::none());
    auto second = awaitShared(shared, CancellationToken::none());
    // Ends the sleep; the body completes and finish() resumes both waiters before advance returns,
    // so the runAsync calls below find them done.
    clock.advance(1s);
    EXPECT_TRUE(shared.isFinished());
    EXPECT_EQ(runAsync(std::move(first)), "token-1");
    EXPECT_EQ(runAsync(std::move(second)), "token-1");
    // Attached after the end, this waiter never suspends and takes its own copy of the stored
    // value. The count below stays at 1, so waiting does not run the body again.
    EXPECT_EQ(runAsync(awaitShared(shared, CancellationToken::none())), "token-1");  // late waiter
    EXPECT_EQ(probe->starts, 1);
}

TEST(SharedTaskWaiters, EveryWaiterGetsTheSameException) {
    FakeClock clock;
    SharedTask<QString> shared(fail(clock));
    auto first = awaitShared(shared, CancellationToken::none());
    auto second = awaitShared(shared, CancellationToken::none());
    clock.advance(1s);
    // The state keeps one exception_ptr and rethrows it for each waiter, so the type RefusedError
    // survives for the early ones and the late one alike.
    EXPECT_THROW(runAsync(std::move(first)), RefusedError);
    EXPECT_THROW(runAsync(std::move(second)), RefusedError);
    EXPECT_THROW(runAsync(awaitShared(shared, CancellationToken::none())), RefusedError);
}

TEST(SharedTaskWaiters, RunsOnWhenEveryHandleIsDropped) {
    FakeClock clock;
    auto probe = std::make_shared<Probe>();
    { SharedTask<QString> shared(produce(clock, probe, "x")); }
    // With the handle gone, the driving coroutine's frame still owns both the state and the task,
    // so the sleeper is there to be woken.
    clock.advance(1s);
    EXPECT_TRUE(probe->finished);
}

TEST(SharedTaskWaiters, CancelledWaiterGivesUpWithoutStoppingTheTask) {
    FakeClock clock;
    auto probe = std::make_shared<Probe>();
    SharedTask<QString> shared(produce(clock, probe, "v"));
    CancellationSource source;
    auto impatient = awaitShared(shared, source.token());
    auto patient = awaitShared(shared, CancellationToken::none());
    // Resumes only the waiter registered with this token. It finds the task unfinished and throws
    // CancelledError, while the body and the other waiter stay suspended.
    source.cancel();
    EXPECT_THROW(runAsync(std::move(impatient)), CancelledError);
    EXPECT_FALSE(probe->finished);
    clock.advance(1s);
    EXPECT_EQ(runAsync(std::move(patient)), "v");
}

TEST(SharedTaskWaiters, FinishedTaskIgnoresTheWaitersToken) {
    FakeClock clock;
    auto probe = std::make_shared<Probe>();
    SharedTask<QString> shared(produce(clock, probe, "v"));
    clock.advance(1s);
    CancellationSource source;
    source.cancel();
    // Like awaiting a finished task's value: the result is there already.
    EXPECT_EQ(runAsync(awaitShared(shared, source.token())), "v");
}

TEST(SharedTaskWaiters, CancelThroughTheHandleReachesTheBodyAndEveryWaiter) {
    FakeClock clock;
    auto probe = std::make_shared<Probe>();
    const QString captured = "kept alive";
    // A capturing lambda coroutine: its captures must outlive the suspension.
    auto shared = SharedTask<QString>::start(
        [&clock, probe, captured](CancellationToken token) -> QCoro::Task<QString> {
            // The token here is the task's own, so cancel() on the handle makes this sleep throw.
            // The line after it is not reached, and the exception becomes the shared result.
            co_await clock.sleep(std::chrono::hours(1), token);
            probe->finished = true;
            co_return captured;
        },
        CancellationToken::none());
    auto first = awaitShared(shared, CancellationToken::none());
    auto second = awaitShared(shared, CancellationToken::none());
    shared.cancel();
    EXPECT_TRUE(shared.isCancelled());
    // Already finished when cancel() returns: the sleep throws, the error is stored and the
    // waiters are resumed within that one call.
    EXPECT_TRUE(shared.isFinished());
    EXPECT_THROW(runAsync(std::move(first)), CancelledError);
    EXPECT_THROW(runAsync(std::move(second)), CancelledError);
    EXPECT_FALSE(probe->finished);
}

TEST(SharedTaskWaiters, StartedTaskKeepsItsCapturesAndFollowsItsParent) {
    FakeClock clock;
    CancellationSource run;
    const QString captured = "kept alive";
    // The lambda is a temporary that dies at the end of this statement, yet its body reads
    // `captured` a second later; start() keeps a copy of the callable until the task has ended.
    auto finishes = SharedTask<QString>::start(
        [&clock, captured](CancellationToken token) -> QCoro::Task<QString> {
            co_await clock.sleep(1s, token);
            co_return captured + "!";
        },
        CancellationToken::none());
    auto follows = SharedTask<QString>::start(
        [&clock](CancellationToken token) -> QCoro::Task<QString> {
            co_await clock.sleep(1h, token);
            co_return QString("late");
        },
        run.token());
    // Reaches the 1 s deadline of `finishes` but leaves `follows` asleep until its hour is up, so
    // only the parent's cancel below can end it.
    clock.advance(1s);
    EXPECT_EQ(runAsync(awaitShared(finishes, CancellationToken::none())), "kept alive!");
    run.cancel();
    EXPECT_THROW(runAsync(awaitShared(follows, CancellationToken::none())), CancelledError);
}

QCoro::Task<void> countdown(FakeClock& clock, std::shared_ptr<int> counter) {
    const CancellationToken uncancellable = CancellationToken::none();
    co_await clock.sleep(2s, uncancellable);
    ++*counter;
}

QCoro::Task<void> awaitVoid(SharedTask<void> task) {
    const CancellationToken uncancellable = CancellationToken::none();
    co_await task.result(uncancellable);
}

// Without a value to hand out, a waiter's return is the only sign of completion; the counter shows
// that one run served both.
TEST(SharedTaskWaiters, VoidTaskWakesEveryWaiter) {
    FakeClock clock;
    auto counter = std::make_shared<int>(0);
    SharedTask<void> shared(countdown(clock, counter));
    auto first = awaitVoid(shared);
    auto second = awaitVoid(shared);
    clock.advance(2s);
    runAsync(std::move(first));
    runAsync(std::move(second));
    EXPECT_EQ(*counter, 1);
}

QCoro::Task<void> failVoid(QString message) {
    throw std::runtime_error(message.toStdString());
    // Never reached, but its presence makes the function a coroutine, so the exception is kept in
    // the task instead of being thrown at the caller.
    co_return;
}

QCoro::Task<void> cancelledVoid() {
    throw CancelledError();
    co_return;
}

TEST(FireAndForget, FailureAtTheRootIsLoggedCancellationIsNot) {
    LogCapture capture;
    const log::Logger logger(log::kLibrarySubsystem, "Test");
    // Both tasks have ended before they are handed over, so their log lines are written by the
    // time each call returns and no event loop is needed.
    fireAndForget(failVoid("disk on fire"), logger, "Cleanup");
    fireAndForget(cancelledVoid(), logger, "Refresh");
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_EQ(capture.lines()[0].level, log::Level::Error);
    // The task's name is logged as public, the exception's text is not, so the capture shows
    // "<private>" in place of "disk on fire".
    EXPECT_EQ(capture.lines()[0].text, "Cleanup failed: <private>");
    // A cancelled root does leave a line, but at debug level rather than as an error.
    EXPECT_EQ(capture.lines()[1].level, log::Level::Debug);
    EXPECT_EQ(capture.lines()[1].text, "Refresh was cancelled");
}

}  // namespace
}  // namespace quillborn
