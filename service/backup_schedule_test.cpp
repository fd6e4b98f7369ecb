/*
 * Checks the wait computation and the recent-run rule with fixed times, so no test depends on the
 * real clock. A table of cases runs in an explicit Stockholm zone and covers the one-minute floor,
 * weekdays, both clock changes and values out of range. A separate test repeats the two clock
 * changes through the system zone.
 */
#include "service/backup_schedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace quillborn::schedule {
namespace backup_schedule_test {

const QTimeZone& stockholm() {
    static const QTimeZone zone("Europe/Stockholm");
    return zone;
}

QDateTime utc(const char* text) {
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    // The text carries no offset and is first read as local time; setting the zone keeps the clock
    // reading and only relabels it as UTC.
    time.setTimeZone(QTimeZone::utc());
    return time;
}

struct WaitCase {
    const char* name;
    const char* nowUtc;
    qint64 hour;
    std::optional<qint64> weekday;
    double seconds;
};

class SecondsUntilNextRun : public ::testing::TestWithParam<WaitCase> {};

TEST_P(SecondsUntilNextRun, WaitsForTheNextMatchingWallClockHourInStockholm) {
    const WaitCase& c = GetParam();
    EXPECT_DOUBLE_EQ(secondsUntilNextRun(utc(c.nowUtc), stockholm(), c.hour, c.weekday), c.seconds);
}

// Stockholm is one hour ahead of UTC in winter and two in summer. 4 January 2026 is a Sunday, and
// 02:00 UTC is 03:00 there, so the next Sunday at 02:00 is seven days less one hour away: 604800 -
// 3600 = 601200 s. In the repeated autumn hour, 00:30 UTC is the first 02:30; the second 02:00 is
// passed over and the wait runs to the next day, 24.5 hours or 88200 s.
INSTANTIATE_TEST_SUITE_P(Cases, SecondsUntilNextRun,
                         ::testing::Values(
                             // 01:59:30 with hour 2: 30 s away, so the one-minute floor applies.
                             WaitCase{"FloorOfOneMinute", "2026-01-15T00:59:30", 2, std::nullopt, 60},
                             WaitCase{"JustPastTheHour", "2026-01-15T01:00:00.500", 2, std::nullopt, 86399.5},
                             WaitCase{"WeeklySundayFromSundayMorning", "2026-01-04T02:00:00", 2, 7, 601200},
                             WaitCase{"WeeklyMonday", "2026-01-04T02:00:00", 2, 1, 82800},
                             WaitCase{"WeekdayZeroIsSunday", "2026-01-04T02:00:00", 2, 0, 601200},
                             // Spring change (29 March 2026): the day has 23 hours and 02:00 is skipped.
                             WaitCase{"SpringDailyAcrossTheChange", "2026-03-28T02:00:00", 3, std::nullopt, 82800},
                             WaitCase{"SpringSkippedHourRunsAtTheJump", "2026-03-29T00:30:00", 2, std::nullopt, 1800},
                             // Autumn change (25 October 2026): the day has 25 hours and 02:00 comes twice.
                             WaitCase{"AutumnDailyAcrossTheChange", "2026-10-24T01:00:00", 3, std::nullopt, 90000},
                             WaitCase{"AutumnRepeatedHourOnlyOnce", "2026-10-25T00:30:00", 2, std::nullopt, 88200},
                             // Out of range: no date matches, the timer fires hourly.
                             WaitCase{"Hour24", "2026-01-15T00:00:00", 24, std::nullopt, 3600},
                             WaitCase{"NegativeHour", "2026-01-15T00:00:00", -1, 3, 3600},
                             WaitCase{"Weekday8", "2026-01-15T00:00:00", 2, 8, 3600},
                             WaitCase{"NegativeWeekday", "2026-01-15T00:00:00", 2, -1, 3600}),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST(SecondsUntilNextRunInTheSystemZone, FollowsTheZoneTzNames) {
    // Each test runs in a process of its own: changing TZ here touches no other.
    ASSERT_EQ(setenv("TZ", "Europe/Stockholm", 1), 0);
    // Makes the C library read the changed variable; the check below confirms that Qt sees the new
    // zone before any result relies on it.
    tzset();
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArray("Europe/Stockholm"));
    EXPECT_DOUBLE_EQ(secondsUntilNextRun(utc("2026-03-29T00:30:00"), QTimeZone::systemTimeZone(), 2, std::nullopt),
                     1800);
    EXPECT_DOUBLE_EQ(secondsUntilNextRun(utc("2026-10-25T00:30:00"), QTimeZone::systemTimeZone(), 2, std::nullopt),
                     88200);
}

TEST(EndedMomentsAgo, SkipsACatchupWithinFiveMinutesOfARunOrWhenTheClockWentBack) {
    const QDateTime now = utc("2026-01-15T12:00:00");
    EXPECT_FALSE(endedMomentsAgo(std::nullopt, now));
    EXPECT_TRUE(endedMomentsAgo(now.addSecs(-299), now));
    EXPECT_FALSE(endedMomentsAgo(now.addSecs(-300), now));
    // A run ending 60 s in the future gives -60 s elapsed, which is below 300 and so counts as
    // recent.
    EXPECT_TRUE(endedMomentsAgo(now.addSecs(60), now));
}

}  // namespace backup_schedule_test
}  // namespace quillborn::schedule
