#include "core/calendar.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillborn::calendar {
namespace calendar_next_hour_test {

// Stockholm: clocks go from 02:00 to 03:00 on 29 March 2026 and from 03:00
// back to 02:00 on 25 October 2026.
const QTimeZone& stockholm() {
    static const QTimeZone zone("Europe/Stockholm");
    return zone;
}

QDateTime utc(const char* text) {
    QDateTime time = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
    time.setTimeZone(QTimeZone::utc());
    return time;
}

struct NextHourCase {
    const char* name;
    const char* nowUtc;
    int hour;
    std::optional<int> weekday;
    const char* expectedUtc;  // nullptr: no date matches
};

class NextWallClockHourInStockholm : public ::testing::TestWithParam<NextHourCase> {};

TEST_P(NextWallClockHourInStockholm, FindsTheNextMatchingInstant) {
    ASSERT_TRUE(stockholm().isValid());
    const NextHourCase& c = GetParam();
    const std::optional<QDateTime> next = nextWallClockHour(utc(c.nowUtc), stockholm(), c.hour, c.weekday);
    if (!c.expectedUtc) {
        EXPECT_EQ(next, std::nullopt);
        return;
    }
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->toUTC(), utc(c.expectedUtc)) << next->toUTC().toString(Qt::ISODate).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NextWallClockHourInStockholm,
    ::testing::Values(
        // Winter: 01:59:30 CET with hour 2 is 30 s away; just past 02:00 it is a day away.
        NextHourCase{"WinterSameDay", "2026-01-15T00:59:30", 2, std::nullopt, "2026-01-15T01:00:00"},
        NextHourCase{"WinterJustPassed", "2026-01-15T01:00:00.500", 2, std::nullopt, "2026-01-16T01:00:00"},
        NextHourCase{"ExactlyNowIsNotAfterNow", "2026-01-15T01:00:00", 2, std::nullopt, "2026-01-16T01:00:00"},
        // Spring change day: 02:00 does not exist and is matched by the jump, 03:00 CEST.
        NextHourCase{"SpringSkippedHour", "2026-03-29T00:30:00", 2, std::nullopt, "2026-03-29T01:00:00"},
        NextHourCase{"SpringSkippedHourFromTheDayBefore", "2026-03-28T02:00:00", 2, std::nullopt,
                     "2026-03-29T01:00:00"},
        NextHourCase{"SpringHourAfterTheJump", "2026-03-28T02:30:00", 3, std::nullopt, "2026-03-29T01:00:00"},
        NextHourCase{"SpringDayAfter", "2026-03-29T01:00:00", 2, std::nullopt, "2026-03-30T00:00:00"},
        NextHourCase{"SpringHourBeforeTheJump", "2026-03-28T23:30:00", 1, std::nullopt, "2026-03-29T00:00:00"},
        // Autumn change day: 02:00 occurs twice and only the first (CEST) counts.
        NextHourCase{"AutumnFirstOccurrence", "2026-10-24T23:30:00", 2, std::nullopt, "2026-10-25T00:00:00"},
        NextHourCase{"AutumnSecondOccurrenceSkipped", "2026-10-25T00:30:00", 2, std::nullopt, "2026-10-26T01:00:00"},
        NextHourCase{"AutumnHourAfterTheRepeat", "2026-10-24T01:00:00", 3, std::nullopt, "2026-10-25T02:00:00"},
        // Weekly: Sunday at 02:00 seen from Sunday 03:00 is a week less an hour away.
        NextHourCase{"WeeklyNextWeek", "2026-01-04T02:00:00", 2, Qt::Sunday, "2026-01-11T01:00:00"},
        NextHourCase{"WeeklyLaterThisWeek", "2026-01-05T10:00:00", 2, Qt::Wednesday, "2026-01-07T01:00:00"},
        NextHourCase{"WeeklyOntoTheSpringChange", "2026-03-22T02:00:00", 2, Qt::Sunday, "2026-03-29T01:00:00"},
        NextHourCase{"WeeklyOntoTheAutumnChange", "2026-10-18T01:00:00", 2, Qt::Sunday, "2026-10-25T00:00:00"},
        NextHourCase{"WeeklySameWeekdayJustPassed", "2026-01-05T01:00:00.001", 2, Qt::Monday, "2026-01-12T01:00:00"},
        // Nothing matches an hour or weekday out of range.
        NextHourCase{"Hour24", "2026-01-15T00:00:00", 24, std::nullopt, nullptr},
        NextHourCase{"NegativeHour", "2026-01-15T00:00:00", -1, std::nullopt, nullptr},
        NextHourCase{"Weekday8", "2026-01-15T00:00:00", 2, 8, nullptr},
        NextHourCase{"Weekday0", "2026-01-15T00:00:00", 2, 0, nullptr}),
    [](const ::testing::TestParamInfo<NextHourCase>& info) { return std::string(info.param.name); });

TEST(NextWallClockHour, FollowsTheZoneItIsGiven) {
    const QTimeZone tokyo("Asia/Tokyo");
    ASSERT_TRUE(tokyo.isValid());
    EXPECT_EQ(nextWallClockHour(utc("2026-03-29T00:30:00"), tokyo, 2), utc("2026-03-29T17:00:00"));
    EXPECT_EQ(nextWallClockHour(utc("2026-03-29T00:30:00"), QTimeZone::utc(), 2), utc("2026-03-29T02:00:00"));
}

}  // namespace calendar_next_hour_test
}  // namespace quillborn::calendar
