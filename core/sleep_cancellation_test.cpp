/*
 * Pins down how a sleep ends when time and cancellation compete. The parameterized tests hold
 * FakeClock and SystemClock to the same behaviour; those that need exact control of time use
 * FakeClock alone, and the last two check real time. Each sleep runs in a small coroutine that
 * writes its outcome to a shared record, so a test can look at it without awaiting the task.
 */
#include "core/clock.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <memory>

namespace quillborn {
namespace {

using namespace std::chrono_literals;

enum class Outcome { Pending, Woke, Cancelled };

// Records how a sleep ended; `resumptions` catches a sleeper resumed twice.
struct Sleep {
    Outcome outcome = Outcome::Pending;
    int resumptions = 0;
};

// Runs eagerly up to the sleep, so an outcome still Pending after the call means the sleeper
// really suspended. The record is shared because the frame may be resumed late in a test.
QCoro::Task<void> sleepAndRecord(Clock& clock, std::chrono::nanoseconds duration, CancellationToken token,
                                 std::shared_ptr<Sleep> record) {
    try {
        co_await clock.sleep(duration, token);
        record->outcome = Outcome::Woke;
    } catch (const CancelledError&) {
        record->outcome = Outcome::Cancelled;
    }
    // Placed after the try block so that waking and cancellation are both counted.
    ++record->resumptions;
}

// The two clocks behind one interface: each test runs against both.
class SleepCancellation : public ::testing::TestWithParam<bool> {
protected:
    // Both branches are cast to Clock& because the conditional operator needs one common type.
    // True selects the fake clock.
    Clock& clock() { return GetParam() ? static_cast<Clock&>(fake_) : static_cast<Clock&>(system_); }
    FakeClock fake_;
    SystemClock system_;
};

// Cancel arrives in the same turn the sleep registered: it must still wake.
TEST_P(SleepCancellation, CancelRightAfterRegisteringWakesTheSleeper) {
    CancellationSource source;
    auto record = std::make_shared<Sleep>();
    auto task = sleepAndRecord(clock(), 1h, source.token(), record);
    EXPECT_EQ(record->outcome, Outcome::Pending);
    source.cancel();
    runAsync(std::move(task));
    EXPECT_EQ(record->outcome, Outcome::Cancelled);
    EXPECT_EQ(record->resumptions, 1);
}

TEST_P(SleepCancellation, SleepAfterCancelThrowsAtOnce) {
    CancellationSource source;
    source.cancel();
    // The zero duration matters: with a cancelled token it must throw too, although a zero sleep
    // otherwise returns at once.
    for (auto duration : {std::chrono::nanoseconds(1h), std::chrono::nanoseconds(0)}) {
        auto record = std::make_shared<Sleep>();
        auto task = sleepAndRecord(clock(), duration, source.token(), record);
        // Finished without the event loop or the clock moving.
        EXPECT_EQ(record->outcome, Outcome::Cancelled);
        EXPECT_TRUE(task.isReady());
    }
}

TEST_P(SleepCancellation, ZeroDurationReturnsAtOnce) {
    auto record = std::make_shared<Sleep>();
    auto task = sleepAndRecord(clock(), 0ns, {}, record);
    EXPECT_EQ(record->outcome, Outcome::Woke);
}

TEST_P(SleepCancellation, CancelWakesASleeperOfAnyLength) {
    // 400 days is 34,560,000,000 ms, far more than a 32-bit millisecond count can hold (about 24.8
    // days), and the maximum would overflow if added to a current time. Neither may turn into a
    // short sleep.
    for (auto duration : {std::chrono::nanoseconds(std::chrono::hours(24 * 400)), std::chrono::nanoseconds::max()}) {
        CancellationSource source;
        auto record = std::make_shared<Sleep>();
        auto task = sleepAndRecord(clock(), duration, source.token(), record);
        // Gives a wrongly shortened timer the chance to fire before the outcome is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(record->outcome, Outcome::Pending);
        source.cancel();
        runAsync(std::move(task));
        EXPECT_EQ(record->outcome, Outcome::Cancelled);
    }
}

// Bool() supplies false and true, so each TEST_P runs once per clock, and the generator puts the
// clock's name in the test's name.
INSTANTIATE_TEST_SUITE_P(Clocks, SleepCancellation, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "FakeClock" : "SystemClock"); });

TEST(FakeSleepCancellation, CancelledSleeperIsNotWokenAgainByTime) {
    FakeClock clock;
    CancellationSource source;
    auto record = std::make_shared<Sleep>();
    auto task = sleepAndRecord(clock, 5s, source.token(), record);
    source.cancel();
    // Cancelling takes the sleeper off the clock's list at once, so advancing past its 5 s
    // deadline finds nobody to resume.
    EXPECT_EQ(clock.sleeperCount(), 0u);
    clock.advance(10s);
    EXPECT_EQ(record->outcome, Outcome::Cancelled);
    EXPECT_EQ(record->resumptions, 1);
}

TEST(FakeSleepCancellation, WokenSleeperIgnoresALaterCancel) {
    FakeClock clock;
    CancellationSource source;
    auto record = std::make_shared<Sleep>();
    auto task = sleepAndRecord(clock, 5s, source.token(), record);
    clock.advance(5s);
    // The sleep has ended by now, so a cancel that still reached the sleeper would show as a
    // second resumption.
    source.cancel();
    EXPECT_EQ(record->outcome, Outcome::Woke);
    EXPECT_EQ(record->resumptions, 1);
}

TEST(FakeSleepCancellation, EndlessSleepOutlastsAnyAdvance) {
    FakeClock clock;
    auto record = std::make_shared<Sleep>();
    auto task = sleepAndRecord(clock, std::chrono::nanoseconds::max(), {}, record);
    // 100 years is about 3.15e18 ns, below the nanosecond maximum of about 9.22e18 (292 years), so
    // the advance itself does not overflow and the deadline stays ahead.
    clock.advance(std::chrono::hours(24 * 365 * 100));
    EXPECT_EQ(record->outcome, Outcome::Pending);
    EXPECT_EQ(clock.nextDeadline(), std::chrono::nanoseconds::max());
}

TEST(FakeSleepCancellation, UncancelledSleeperWaitsForItsDeadline) {
    FakeClock clock;
    auto record = std::make_shared<Sleep>();
    auto task = sleepAndRecord(clock, 5s, {}, record);
    // Stops one nanosecond short, so the next advance shows that the deadline itself counts as
    // reached.
    clock.advance(5s - 1ns);
    EXPECT_EQ(record->outcome, Outcome::Pending);
    clock.advance(1ns);
    EXPECT_EQ(record->outcome, Outcome::Woke);
}

TEST(FakeSleepCancellation, CancelAfterTheClockIsGoneIsHarmless) {
    CancellationSource source;
    auto record = std::make_shared<Sleep>();
    // Declared outside the block so that the suspended frame outlives the clock it sleeps on.
    QCoro::Task<void> task;
    {
        FakeClock clock;
        task = sleepAndRecord(clock, 5s, source.token(), record);
    }
    // The abandoned sleeper's frame still hooks the token; cancelling resumes
    // it with CancelledError without touching the destroyed clock.
    source.cancel();
    EXPECT_EQ(record->outcome, Outcome::Cancelled);
}

TEST(SystemClockSleep, ShortSleepEnds) {
    SystemClock clock;
    const auto before = clock.monotonic();
    runAsync(clock.sleep(1ms, CancellationToken::none()));
    EXPECT_GE(clock.monotonic() - before, 1ms);
}

TEST(SystemClockSleep, SleepUntilAPassedDeadlineReturnsAtOnce) {
    SystemClock clock;
    // The deadline lies a second back, so the task is ready without the event loop having run.
    auto task = clock.sleepUntil(clock.monotonic() - 1s, CancellationToken::none());
    EXPECT_TRUE(task.isReady());
}

}  // namespace
}  // namespace quillborn
