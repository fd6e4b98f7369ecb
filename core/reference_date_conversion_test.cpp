/*
 * Checks the conversion between dates and seconds since the reference date, first directly and
 * then through JSON text. The cases pair known instants with their seconds, sweep closely spaced
 * milliseconds, and feed in numbers no date can hold.
 */
#include "core/json.h"
#include "core/reference_date.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <cmath>
#include <limits>

namespace quillborn {
namespace reference_date_conversion_test {

QDateTime utc(const char* iso) {
    QDateTime date = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    // The text carries no zone, so it parses as local time; setting the zone keeps the digits and
    // relabels them as UTC, whatever zone the machine uses.
    date.setTimeZone(QTimeZone::utc());
    return date;
}

TEST(ReferenceDate, ConvertsKnownInstantsBothWays) {
    const struct {
        const char* iso;
        double seconds;
    } cases[] = {
        {"2001-01-01T00:00:00.000", 0.0},           {"2025-01-01T00:00:00.000", 757382400.0},
        {"2000-12-31T23:59:59.500", -0.5},          {"1970-01-01T00:00:00.000", -978307200.0},
        {"2026-03-04T05:06:07.089", 794293567.089},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(utc(c.iso)), c.seconds) << c.iso;
        const auto back = dateFromReferenceSeconds(c.seconds);
        ASSERT_TRUE(back.has_value()) << c.iso;
        EXPECT_EQ(*back, utc(c.iso)) << c.iso;
        EXPECT_EQ(back->timeSpec(), Qt::UTC);
    }
}

TEST(ReferenceDate, EveryMillisecondSurvivesTheRoundTripThroughJsonText) {
    const QDateTime start = utc("2024-02-29T23:59:58.000");
    // Steps of 7 ms run from 23:59:58.000 to 00:00:00.996 on 1 March, so 429 different millisecond
    // fractions are tried across a leap-day midnight.
    for (qint64 step = 0; step < 3000; step += 7) {
        const QDateTime date = start.addMSecs(step);
        QJsonObject object;
        object.insert("d", json::writeReferenceDate(date));
        const QJsonObject back = json::parseObject(json::toCompactBytes(object));
        EXPECT_EQ(json::required(back, "d", json::readReferenceDate), date) << step;
    }
}

TEST(ReferenceDate, RejectsNumbersNoDateCanHold) {
    EXPECT_FALSE(dateFromReferenceSeconds(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(dateFromReferenceSeconds(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(dateFromReferenceSeconds(1e300));
    // 1e300 is valid JSON and a finite double, so only the date range can refuse it, here as a
    // DecodeError.
    const QJsonObject object = json::parseObject(R"({"d":1e300})");
    EXPECT_THROW(json::required(object, "d", json::readReferenceDate), json::DecodeError);
}

}  // namespace reference_date_conversion_test
}  // namespace quillborn
