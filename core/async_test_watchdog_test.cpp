/*
 * Exercises runAsync from both ends: a coroutine that stays suspended must come back as a reported
 * failure plus AsyncTestTimeout, while one that finishes must hand its value or its exception to
 * the caller. The coroutines sleep on a FakeClock, whose time the test moves itself with
 * advance().
 */
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace quillborn {
namespace {

using namespace std::chrono_literals;

QCoro::Task<int> sleepForever(FakeClock& clock) {
    const CancellationToken uncancellable = CancellationToken::none();
    co_await clock.sleep(std::chrono::nanoseconds::max(), uncancellable);
    co_return 1;
}

// A hang must fail the test and return control, not freeze the suite. The
// watchdog is the one real-time wait, kept tiny here.
TEST(AsyncTestWatchdog, HangFailsTheTestInsteadOfFreezing) {
    FakeClock clock;
    bool timedOut = false;
    // The macro intercepts the expected "hung" failure, which would otherwise fail this test. The
    // timeout is caught inside the statement, so the flag separately proves that runAsync also
    // threw.
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                runAsync(sleepForever(clock), 10ms);
            } catch (const AsyncTestTimeout&) {
                timedOut = true;
            }
        },
        "hung");
    EXPECT_TRUE(timedOut);
}

QCoro::Task<int> answerAfter(FakeClock& clock) {
    const CancellationToken uncancellable = CancellationToken::none();
    co_await clock.sleep(1s, uncancellable);
    co_return 42;
}

QCoro::Task<void> failAfter(FakeClock& clock) {
    const CancellationToken uncancellable = CancellationToken::none();
    co_await clock.sleep(1s, uncancellable);
    throw std::logic_error("bad state");
}

TEST(AsyncTestWatchdog, ResultsAndExceptionsComeBack) {
    FakeClock clock;
    EXPECT_EQ(runAsync([]() -> QCoro::Task<int> { co_return 7; }()), 7);
    // QCoro tasks start eagerly, so both are already sleeping when the clock moves; created after
    // the advance, they would wait for a further second that does not come.
    auto answer = answerAfter(clock);
    auto failure = failAfter(clock);
    clock.advance(1s);
    EXPECT_EQ(runAsync(std::move(answer)), 42);
    EXPECT_THROW(runAsync(std::move(failure)), std::logic_error);
}

}  // namespace
}  // namespace quillborn
