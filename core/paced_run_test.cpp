/*
 * Tests the helpers that run a coroutine on a FakeClock. runPaced advances the clock through the
 * waits a task asks for and records them, and thrownBy hands back the error a task ended with.
 */
#include "core/testing/paced_run.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace quillborn {
namespace {

using namespace std::chrono_literals;
using Waits = std::vector<std::chrono::nanoseconds>;

// Takes the pauses by value, so they live in the coroutine's frame across every suspension. The
// sleeps follow one another, so 1 s, 2 s and 4 s move the clock by 7 s.
QCoro::Task<int> backOff(FakeClock& clock, Waits pauses) {
    const CancellationToken uncancellable = CancellationToken::none();
    for (const auto pause : pauses) {
        co_await clock.sleep(pause, uncancellable);
    }
    co_return int(pauses.size());
}

TEST(PacedRun, PaysOutEveryWaitInOrderAndRecordsIt) {
    FakeClock clock;
    const auto start = clock.monotonic();
    PacedRun paced;
    EXPECT_EQ(runPaced(clock, backOff(clock, {1s, 2s, 4s}), &paced), 3);
    EXPECT_EQ(paced.waits, (Waits{1s, 2s, 4s}));
    EXPECT_EQ(paced.total(), 7s);
    EXPECT_EQ(clock.monotonic() - start, 7s);
}

TEST(PacedRun, LeavesWaitsLongerThanTheLimitToTheTest) {
    FakeClock clock;
    CancellationSource cancel;
    auto longWait = [](FakeClock& c, CancellationToken token) -> QCoro::Task<void> { co_await c.sleep(300s, token); };
    auto pending = longWait(clock, cancel.token());
    // The 300 s sleeper is over the 5 s limit, so only the 1 s and 2 s waits are paid out and it
    // remains the one sleeper.
    PacedRun paced{.payUpTo = 5s};
    EXPECT_EQ(runPaced(clock, backOff(clock, {1s, 2s}), &paced), 2);
    EXPECT_EQ(paced.waits, (Waits{1s, 2s}));
    EXPECT_EQ(clock.sleeperCount(), 1u) << "the 300 s wait was not paid out";
    // Ends the sleeper that is left, so its task finishes before the clock goes away.
    cancel.cancel();
    EXPECT_THROW(runAsync(std::move(pending)), CancelledError);
}

QCoro::Task<int> failAfterPause(FakeClock& clock) {
    const CancellationToken uncancellable = CancellationToken::none();
    co_await clock.sleep(1s, uncancellable);
    throw std::out_of_range("index 9");
}

TEST(ThrownBy, ReturnsTheErrorTheTaskEndedWith) {
    FakeClock clock;
    const auto error = thrownBy<std::out_of_range>(clock, failAfterPause(clock));
    EXPECT_STREQ(error.what(), "index 9");
    // Asks for a base class of the error thrown. The unreachable co_return makes the lambda a
    // coroutine; without it the throw would happen before thrownBy is entered.
    const auto direct = thrownBy<std::logic_error>([]() -> QCoro::Task<void> {
        throw std::invalid_argument("bad");
        co_return;
    }());
    EXPECT_STREQ(direct.what(), "bad");
}

TEST(ThrownBy, FailsTheTestWhenTheTaskSucceeds) {
    bool missing = false;
    // The macro catches the failure thrownBy reports, so this test itself passes. With no error to
    // return, thrownBy leaves by ExpectedErrorMissing, which is caught inside the statement and
    // checked afterwards.
    EXPECT_NONFATAL_FAILURE(
        {
            try {
                thrownBy<std::logic_error>([]() -> QCoro::Task<int> { co_return 1; }());
            } catch (const ExpectedErrorMissing&) {
                missing = true;
            }
        },
        "without the expected error");
    EXPECT_TRUE(missing);
}

}  // namespace
}  // namespace quillborn
