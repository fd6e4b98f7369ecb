/*
 * Pins down the order in which FakeClock wakes its sleepers. Each test starts coroutines that
 * sleep and then append their name, some with the clock's reading, to a shared log; it then moves
 * the clock by hand and compares the log. A QCoro task runs up to its first suspension when
 * called, so the order of the calls is the order in which the sleeps begin.
 */
#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <chrono>
#include <vector>

namespace quillborn {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

struct Wake {
    QString name;
    nanoseconds monotonic;
};

// The name is taken by value so that the coroutine keeps its own copy while suspended. The clock
// and the log are references and must outlive the sleep.
QCoro::Task<void> sleeper(FakeClock& clock, QString name, nanoseconds duration, std::vector<Wake>& log) {
    const CancellationToken uncancellable = CancellationToken::none();
    co_await clock.sleep(duration, uncancellable);
    log.push_back({name, clock.monotonic()});
}

// Wakes, then sleeps once more.
QCoro::Task<void> twoStepSleeper(FakeClock& clock, QString name, nanoseconds first, nanoseconds second,
                                 std::vector<Wake>& log) {
    const CancellationToken uncancellable = CancellationToken::none();
    co_await clock.sleep(first, uncancellable);
    log.push_back({name + "1", clock.monotonic()});
    co_await clock.sleep(second, uncancellable);
    log.push_back({name + "2", clock.monotonic()});
}

QStringList names(const std::vector<Wake>& log) {
    QStringList out;
    for (const auto& wake : log) {
        out << wake.name;
    }
    return out;
}

TEST(FakeClockOrdering, WakesInDeadlineOrderThenStartOrder) {
    FakeClock clock;
    const nanoseconds start = clock.monotonic();
    std::vector<Wake> log;
    // Started out of deadline order on purpose: c begins first but is due last of the four, while
    // b1 and b2 tie at 2 s and only their start order separates them.
    auto c = sleeper(clock, "c", 3s, log);
    auto a = sleeper(clock, "a", 1s, log);
    auto b1 = sleeper(clock, "b1", 2s, log);
    auto b2 = sleeper(clock, "b2", 2s, log);
    auto late = sleeper(clock, "late", 10s, log);

    clock.advance(5s);

    EXPECT_EQ(names(log), (QStringList{"a", "b1", "b2", "c"}));
    // Each sleeper sees the clock at its own deadline, not the end of the step.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].monotonic, start + 1s);
    EXPECT_EQ(log[1].monotonic, start + 2s);
    EXPECT_EQ(log[3].monotonic, start + 3s);
    EXPECT_EQ(clock.monotonic(), start + 5s);
    EXPECT_EQ(clock.sleeperCount(), 1u);
    EXPECT_EQ(clock.nextDeadline(), start + 10s);
}

TEST(FakeClockOrdering, SleeperAddedByWokenCodeFiresWhenStillDue) {
    FakeClock clock;
    std::vector<Wake> log;
    auto x = twoStepSleeper(clock, "x", 1s, 500ms, log);  // second wake at 1.5 s: within the step
    auto y = twoStepSleeper(clock, "y", 2s, 2s, log);     // second wake at 4 s: after it
    auto z = sleeper(clock, "z", 3s, log);

    // Ends exactly on z's deadline, so this also checks that a sleeper due at the very end of a
    // step is woken in it.
    clock.advance(3s);

    EXPECT_EQ(names(log), (QStringList{"x1", "x2", "y1", "z"}));
    clock.advance(1s);
    EXPECT_EQ(names(log).last(), "y2");
}

TEST(FakeClockOrdering, AdvanceToNextSleeperStopsAtEachDeadline) {
    FakeClock clock;
    std::vector<Wake> log;
    auto a = sleeper(clock, "a", 7s, log);
    auto b = sleeper(clock, "b", 90s, log);
    EXPECT_TRUE(clock.advanceToNextSleeper());
    EXPECT_EQ(names(log), QStringList{"a"});
    EXPECT_TRUE(clock.advanceToNextSleeper());
    EXPECT_EQ(names(log), (QStringList{"a", "b"}));
    // Both sleepers have finished, so there is no deadline left to move to.
    EXPECT_FALSE(clock.advanceToNextSleeper());
}

TEST(FakeClockOrdering, WallTimeFollowsAdvanceAndSetNowWakesNobody) {
    const QDateTime start(QDate(2025, 3, 30), QTime(0, 59, 59), Qt::UTC);
    FakeClock clock(start);
    std::vector<Wake> log;
    auto a = sleeper(clock, "a", 10s, log);

    // Carries the wall clock past 01:00 UTC, the moment European summer time began that day; UTC
    // must show no jump.
    clock.advance(1500ms);
    EXPECT_EQ(clock.now(), start.addMSecs(1500));
    EXPECT_EQ(clock.now().timeSpec(), Qt::UTC);

    const auto monotonicBefore = clock.monotonic();
    const QDateTime jumped(QDate(2030, 1, 1), QTime(12, 0), Qt::UTC);
    // Only the wall clock leaps: a has slept 1.5 s of its 10 s and must not wake.
    clock.setNow(jumped);
    EXPECT_EQ(clock.now(), jumped);
    EXPECT_EQ(clock.monotonic(), monotonicBefore);
    EXPECT_TRUE(log.empty());

    clock.advance(1s);
    EXPECT_EQ(clock.now(), jumped.addSecs(1));
}

}  // namespace
}  // namespace quillborn
