/*
 * Checks the token bucket's pacing on a fake clock, so hours of waiting take no real time and the
 * waits can be measured. A consume() runs until it finishes or sleeps; the tests then move the
 * clock to the sleeper's deadline, change the rate or cancel the token, and look at the tokens
 * left. Most use a rate of 1000, where one token is worth one millisecond. The bucket starts full,
 * so a test that needs a wait drains it first.
 */
#include "api/bandwidth_throttle.h"

#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>

#include <limits>

namespace quillborn {
namespace bandwidth_throttle_test {

const CancellationToken kNotCancelled = CancellationToken::none();

using namespace std::chrono_literals;

// Drives a consume() to its end on the fake clock; returns the fake seconds it took.
double secondsUntilDone(FakeClock& clock, QCoro::Task<void>& task) {
    const auto start = clock.monotonic();
    while (!task.isReady()) {
        // With no sleeper left the task could never finish and the loop would spin forever. The
        // failure is recorded without ASSERT, which cannot be used in a function that returns a
        // value.
        if (!clock.advanceToNextSleeper()) {
            ADD_FAILURE() << "consume neither finished nor sleeps";
            break;
        }
    }
    return Clock::seconds(clock.monotonic() - start);
}

TEST(BandwidthThrottle, unlimitedOrEmptyRequestsPassAtOnceAndTouchNothing) {
    struct Case {
        std::int64_t rate;
        std::int64_t bytes;
    };
    // A rate below 1 leaves consume() before any refill, and a byte count of zero or less never
    // enters its loop.
    const Case cases[] = {{0, 1'000'000'000'000}, {-5, 10}, {1000, 0}, {1000, -7}};
    for (Case c : cases) {
        FakeClock clock;
        BandwidthThrottle throttle(clock, c.rate);
        clock.advance(3s);
        auto task = throttle.consume(c.bytes, kNotCancelled);
        EXPECT_TRUE(task.isReady()) << c.rate << " " << c.bytes;
        // The constructor stores the rate as the token count unchanged, so -5 is expected here as
        // well.
        EXPECT_EQ(throttle.availableTokens(), c.rate);
        EXPECT_EQ(clock.sleeperCount(), 0u);
    }
}

TEST(BandwidthThrottle, waitsMatchTheRate) {
    struct Case {
        const char* name;
        std::int64_t first;   // consumed at once before the measured call
        std::int64_t second;  // the measured call
        std::chrono::seconds idleBefore;
        double expectedSeconds;
    };
    // At 1000 per second, 2500 bytes take 1000 from the full bucket, 1000 after one second and 500
    // after another half: 1.5 s. After the idle hour the bucket holds 1000, not 3,600,000, so 5000
    // bytes still need four more seconds.
    const Case cases[] = {
        {"full bucket passes one second of bytes", 0, 1000, 0s, 0.0},
        {"second second waits a second", 1000, 1000, 0s, 1.0},
        {"large request goes in bites", 0, 2500, 0s, 1.5},
        {"idle hour stores one second only", 1000, 5000, 3600s, 4.0},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        BandwidthThrottle throttle(clock, 1000);
        auto first = throttle.consume(c.first, kNotCancelled);
        ASSERT_TRUE(first.isReady()) << c.name;
        clock.advance(c.idleBefore);
        auto task = throttle.consume(c.second, kNotCancelled);
        // The tolerance is just over the 10 ms minimum wait, leaving room for one extra short
        // sleep when rounding leaves a refill a token short.
        EXPECT_NEAR(secondsUntilDone(clock, task), c.expectedSeconds, 0.011) << c.name;
    }
}

TEST(BandwidthThrottle, shortfallOfOneByteStillWaitsTheFloor) {
    FakeClock clock;
    BandwidthThrottle throttle(clock, 1000);
    auto one = throttle.consume(1, kNotCancelled);
    ASSERT_TRUE(one.isReady());
    // 999 tokens remain, so the shortfall of one is worth 1 ms, which the minimum wait raises to
    // 10 ms.
    auto task = throttle.consume(1000, kNotCancelled);
    ASSERT_FALSE(task.isReady());
    ASSERT_TRUE(clock.nextDeadline().has_value());
    EXPECT_EQ(*clock.nextDeadline() - clock.monotonic(), 10ms);
}

TEST(BandwidthThrottle, setRateWhileWaitingRefillsOrReleases) {
    for (std::int64_t newRate : {std::int64_t(0), std::int64_t(5000)}) {
        FakeClock clock;
        BandwidthThrottle throttle(clock, 1000);
        auto drain = throttle.consume(1000, kNotCancelled);
        auto task = throttle.consume(1000, kNotCancelled);
        ASSERT_FALSE(task.isReady());
        // The waiter's sleep keeps its old deadline; the new rate is read only when the loop comes
        // round again.
        throttle.setRate(newRate);
        EXPECT_EQ(throttle.availableTokens(), newRate);
        // The waiter wakes from its current sleep and then passes without further waiting.
        EXPECT_LE(secondsUntilDone(clock, task), 1.0);
        EXPECT_EQ(clock.sleeperCount(), 0u);
        // At rate 0 the waiter leaves without taking tokens. At 5000 it takes its 1000 from the
        // full bucket, leaving 4000.
        EXPECT_EQ(throttle.availableTokens(), newRate == 0 ? 0 : newRate - 1000);
    }
}

TEST(BandwidthThrottle, setRateToTheRateItHasLeavesTheBucketAlone) {
    FakeClock clock;
    BandwidthThrottle throttle(clock, 1000);
    auto drain = throttle.consume(1000, kNotCancelled);
    ASSERT_TRUE(drain.isReady());
    throttle.setRate(1000);
    EXPECT_EQ(throttle.availableTokens(), 0);
    auto task = throttle.consume(1000, kNotCancelled);
    EXPECT_FALSE(task.isReady());
    // A refill by setRate would have let the second request through at once; the full second shows
    // that it did not happen.
    EXPECT_DOUBLE_EQ(secondsUntilDone(clock, task), 1.0);
}

TEST(BandwidthThrottle, cancellingAWaiterThrowsAndTakesNoMore) {
    FakeClock clock;
    BandwidthThrottle throttle(clock, 1000);
    CancellationSource source;
    auto task = throttle.consume(2500, source.token());
    ASSERT_FALSE(task.isReady());
    EXPECT_EQ(throttle.availableTokens(), 0);  // the first bite was taken
    source.cancel();
    // Cancelling ends the sleep by itself: the clock has not moved since the wait began.
    ASSERT_TRUE(task.isReady());
    bool cancelled = false;
    // Awaiting the finished task is what rethrows its exception. Nothing suspends here, so the
    // coroutine ends within this statement, before the lambda holding its captures is destroyed.
    auto check = [&]() -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (const CancelledError&) {
            cancelled = true;
        }
    }();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(throttle.availableTokens(), 0);
}

TEST(BandwidthThrottle, hugeRatesAndIdleTimesDoNotOverflow) {
    constexpr auto maxRate = std::numeric_limits<std::int64_t>::max();
    // As a double the largest rate rounds up to 2^63, which no longer fits the integer, so the
    // refill has to be clamped before it is converted.
    for (std::int64_t rate : {maxRate, maxRate / 2 + 1, std::int64_t(1) << 53}) {
        FakeClock clock;
        BandwidthThrottle throttle(clock, rate);
        auto drain = throttle.consume(rate, kNotCancelled);
        ASSERT_TRUE(drain.isReady());
        EXPECT_EQ(throttle.availableTokens(), 0);
        // Fifty years is about 1.6e18 nanoseconds, which still fits the clock's signed 64-bit
        // count.
        clock.advance(std::chrono::hours(24 * 365 * 50));
        auto task = throttle.consume(1, kNotCancelled);
        ASSERT_TRUE(task.isReady());
        EXPECT_EQ(throttle.availableTokens(), rate - 1) << rate;
    }
}

}  // namespace bandwidth_throttle_test
}  // namespace quillborn
