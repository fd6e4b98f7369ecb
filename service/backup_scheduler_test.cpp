/*
 * Drives the scheduler with a fake clock and hooks that read plain fields of the fixture, so a
 * test sets whether a client is registered, a run is busy or when the last one ended. Each start
 * is recorded with its origin and time instead of running a backup. Advancing the clock wakes the
 * sleeping loop, so starts and log lines can be checked right afterwards.
 */
#include "service/backup_scheduler.h"

#include "core/testing/fake_clock.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillborn {
namespace backup_scheduler_test {

using namespace std::chrono_literals;

QDateTime utc(const char* text) {
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    time.setTimeZone(QTimeZone::utc());
    return time;
}

struct Start {
    bool kickPhotos;
    RunOrigin origin;
    QDateTime at;
};

class BackupSchedulerTest : public ::testing::Test {
protected:
    explicit BackupSchedulerTest(const char* startUtc = "2026-01-15T11:00:00") : clock(utc(startUtc)) {}

    std::unique_ptr<BackupScheduler> make() {
        BackupScheduler::Hooks hooks;
        hooks.hasClient = [this] { return registered; };
        hooks.isRunBusy = [this] { return busy; };
        hooks.lastRunCompletedAt = [this] { return lastRun; };
        hooks.startBackup = [this](bool kickPhotos, RunOrigin origin) -> QCoro::Task<void> {
            // Records the time on the fake clock at which the loop woke, which lets tests check
            // the exact moment and not just the number of starts.
            starts.push_back(Start{kickPhotos, origin, clock.now()});
            co_return;
        };
        // A fixed zone keeps the expected waits the same on machines set to other time zones.
        hooks.timeZone = [] { return QTimeZone("Europe/Stockholm"); };
        return std::make_unique<BackupScheduler>(
            clock, hooks, log::Logger(QString::fromLatin1(log::kDaemonSubsystem), QStringLiteral("BackupHandler")));
    }

    FakeClock clock;
    bool registered = true;
    bool busy = false;
    std::optional<QDateTime> lastRun;
    std::vector<Start> starts;
    LogCapture logs;
};

TEST_F(BackupSchedulerTest, RealtimeCatchesUpTenSecondsAfterStartThenEveryTwelveHours) {
    auto scheduler = make();
    scheduler->start();
    scheduler->start();  // already running: nothing new
    EXPECT_EQ(logs.texts().count("Starting scheduler: mode=realtime"), 1);
    clock.advance(9s);
    EXPECT_TRUE(starts.empty());
    clock.advance(1s);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(starts[0].kickPhotos);
    EXPECT_EQ(starts[0].origin, RunOrigin::periodic);
    EXPECT_TRUE(logs.containsLine("Periodic catchup backup triggered"));
    // One second short of the twelve hours, so the next step shows that the interval is exactly
    // 43200 s.
    clock.advance(43199s);
    EXPECT_EQ(starts.size(), 1u);
    clock.advance(1s);
    EXPECT_EQ(starts.size(), 2u);
}

TEST_F(BackupSchedulerTest, RealtimeSkipsRightAfterARunWhileBusyAndWithoutClient) {
    struct Case {
        const char* name;
        std::optional<qint64> lastRunSecondsBefore;
        bool busy;
        bool registered;
        bool starts;
        bool logsSkip;
    };
    const Case cases[] = {
        {"no run yet", std::nullopt, false, true, true, false},
        {"299 s ago", 299, false, true, false, true},
        {"300 s ago", 300, false, true, true, false},
        {"clock set back", -60, false, true, false, true},
        {"busy", std::nullopt, true, true, false, false},
        {"not registered", std::nullopt, false, false, false, false},
    };
    for (const Case& c : cases) {
        starts.clear();
        logs.clear();
        busy = c.busy;
        registered = c.registered;
        // The check comes 10 s after the start, so the time is set as seen from then: for 299 it
        // lies 289 s before now, and 299 s before the check. For -60 it lies 70 s ahead and is
        // still 60 s in the future when checked.
        lastRun =
            c.lastRunSecondsBefore ? std::optional(clock.now().addSecs(10 - *c.lastRunSecondsBefore)) : std::nullopt;
        // A new scheduler for each case begins again with the first delay of 10 s; the one before
        // ended with its loop pass.
        auto scheduler = make();
        scheduler->start();
        clock.advance(10s);
        EXPECT_EQ(starts.size(), c.starts ? 1u : 0u) << c.name;
        EXPECT_EQ(logs.containsLine("Periodic catchup skipped — a run completed moments ago"), c.logsSkip) << c.name;
    }
}

class BackupSchedulerTimers : public BackupSchedulerTest {
protected:
    // 01:59:30 in Stockholm (winter time).
    BackupSchedulerTimers() : BackupSchedulerTest("2026-01-15T00:59:30") {}
};

TEST_F(BackupSchedulerTimers, DailyWaitsAtLeastAMinuteAndRunsAtTheHourEveryDay) {
    auto scheduler = make();
    scheduler->setSchedule(ScheduleMode::daily, 2, 1);
    scheduler->start();
    // The hour is only 30 s away, so the floor of one minute applies and the run comes at
    // 02:00:30, half a minute late.
    EXPECT_TRUE(logs.containsLine("Daily backup scheduled in 60s"));
    clock.advance(60s);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].origin, RunOrigin::daily);
    EXPECT_TRUE(starts[0].kickPhotos);
    EXPECT_EQ(starts[0].at, utc("2026-01-15T01:00:30"));
    EXPECT_TRUE(logs.containsLine("Daily backup triggered"));
    // From 02:00:30 to 02:00 the next day is 86400 - 30 = 86370 s, so the late start does not
    // carry over to the following days.
    EXPECT_TRUE(logs.containsLine("Daily backup scheduled in 86370s"));

    busy = true;  // a busy run skips the day without a log
    // Wakes at 02:00 on the 16th, finds a run busy and at once plans the next wait, still with
    // hour 2. That is why the new hour set below does not move the start on the 17th.
    clock.advance(86370s);
    EXPECT_EQ(starts.size(), 1u);
    busy = false;
    // A new hour counts from the next computation; the wait under way stays.
    scheduler->setSchedule(ScheduleMode::daily, 3, 1);
    // One jump covers two wakes: 02:00 on the 17th from the old plan, then 03:00 the same day,
    // planned with the new hour. In UTC these are 01:00 and 02:00.
    clock.advance(86400s + 3600s);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1].at, utc("2026-01-17T01:00:00"));
    EXPECT_EQ(starts[2].at, utc("2026-01-17T02:00:00"));
}

TEST_F(BackupSchedulerTimers, WeeklyRunsOnTheChosenWeekday) {
    clock.setNow(utc("2026-01-04T02:00:00"));  // Sunday 03:00
    auto scheduler = make();
    scheduler->setSchedule(ScheduleMode::weekly, 2, 7);
    scheduler->start();
    EXPECT_TRUE(logs.containsLine("Weekly backup scheduled in 601200s"));
    // Seven days less one hour, since 02:00 on this Sunday has already passed.
    clock.advance(601200s);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].origin, RunOrigin::weekly);
    EXPECT_TRUE(logs.containsLine("Weekly backup triggered"));
}

TEST_F(BackupSchedulerTimers, AnHourOutOfRangeRunsHourly) {
    auto scheduler = make();
    scheduler->setSchedule(ScheduleMode::daily, 24, 1);
    scheduler->start();
    // No date matches hour 24, so each round falls back to a wait of 3600 s and still starts a run
    // at its end.
    clock.advance(3600s);
    clock.advance(3600s);
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_TRUE(logs.containsLine("Daily backup scheduled in 3600s"));
}

TEST_F(BackupSchedulerTimers, StoppingOrDestroyingEndsTheLoop) {
    auto scheduler = make();
    scheduler->setSchedule(ScheduleMode::daily, 2, 1);
    scheduler->start();
    scheduler->stop();
    EXPECT_FALSE(scheduler->isRunning());
    // Twice the 60 s the loop was waiting, so a loop that had survived the stop would have started
    // a run by now.
    clock.advance(120s);
    EXPECT_TRUE(starts.empty());

    scheduler->start();
    // Destroys the scheduler while its loop sleeps, without a stop() first; the destructor has to
    // end the loop itself.
    scheduler.reset();
    clock.advance(120s);
    EXPECT_TRUE(starts.empty());
    // No sleep may stay registered with the clock, neither from the stopped loop nor from the
    // destroyed scheduler's.
    EXPECT_EQ(clock.sleeperCount(), 0u);
}

}  // namespace backup_scheduler_test
}  // namespace quillborn
