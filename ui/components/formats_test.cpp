/*
 * Pins down the exact texts of the shared number, rate, size, duration and age formats, mostly
 * through tables of an input and its expected text. The cases sit on the borders where a format
 * changes its unit or its rounding, since that is where a change in the code shows first. Times
 * are built from fixed UTC dates and passed in as now, so results depend neither on the clock nor
 * on the machine's time zone. In the table loops the input is streamed into the check, so a
 * failure names its case.
 */
#include "ui/components/age_format.h"
#include "ui/components/byte_count_format.h"
#include "ui/components/duration_format.h"
#include "ui/components/number_format.h"
#include "ui/components/rate_format.h"
#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillborn::ui {
namespace {

// The digit-group separator and the minus sign of the pinned locale.
const QString nbsp(QChar(0x00a0));
// Asked of the locale instead of typed, because a locale's minus need not be the ASCII hyphen.
const QString minus = pinnedLocale().negativeSign();

// The unit is chosen before rounding, so 999.5 stays in bytes as "1000 B/s" and 999999 reads "1000
// KB/s". Exact halves go to the even digit: 2500 is 2.5 and gives "2 KB/s", 2250000 is 2.25 and
// gives "2.2 MB/s". Only megabytes carry a decimal.
TEST(RateFormat, BytesPerSecondInDecimalUnitsWithPrintfRounding) {
    const struct {
        double rate;
        const char* text;
    } cases[] = {
        {0, "0 B/s"},          {999, "999 B/s"},      {999.5, "1000 B/s"},       {1000, "1 KB/s"},
        {1536, "2 KB/s"},      {2500, "2 KB/s"},      {999999, "1000 KB/s"},     {1000000, "1.0 MB/s"},
        {2500000, "2.5 MB/s"}, {2250000, "2.2 MB/s"}, {123456789, "123.5 MB/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatBytesPerSecond(c.rate), QString::fromUtf8(c.text)) << c.rate;
    }
    // The limit itself does not count: a rate has to be above 1000 to be shown.
    EXPECT_FALSE(isRateShown(1000));
    EXPECT_TRUE(isRateShown(1001));
}

// Caps have no decimals, even in megabits. Halves go to the even number, so 2.5 gives "2 Mb/s"
// while 3.5 gives "4 Mb/s".
TEST(RateFormat, BitsPerSecondAsSpeedCaps) {
    const struct {
        qint64 rate;
        const char* text;
    } cases[] = {
        {0, "0 b/s"},          {999, "999 b/s"},    {1000, "1 Kb/s"},      {800000, "800 Kb/s"},
        {999999, "1000 Kb/s"}, {1000000, "1 Mb/s"}, {25000000, "25 Mb/s"}, {100000000, "100 Mb/s"},
        {2500000, "2 Mb/s"},   {3500000, "4 Mb/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatBitsPerSecond(c.rate), QString::fromUtf8(c.text)) << c.rate;
    }
}

TEST(NumberFormat, FixedDecimalIgnoresTheProcessLocale) {
    // QCoreApplication takes LC_NUMERIC from the environment; a Swedish one
    // would make printf write "3,4".
    EXPECT_EQ(fixedDecimal(3.4, 1), QStringLiteral("3.4"));
    EXPECT_EQ(fixedDecimal(7.26, 1), QStringLiteral("7.3"));
    EXPECT_EQ(fixedDecimal(0, 1), QStringLiteral("0.0"));
    // 2.25 is exact in binary, so this is a true tie and goes to the even digit, 2.
    EXPECT_EQ(fixedDecimal(2.25, 1), QStringLiteral("2.2"));
}

TEST(NumberFormat, CountsDecimalsDatesAndHoursInThePinnedLocale) {
    EXPECT_EQ(formatCount(0), QStringLiteral("0"));
    EXPECT_EQ(formatCount(999), QStringLiteral("999"));
    // Thousands are split by a no-break space, so a number cannot be torn apart at a line end.
    EXPECT_EQ(formatCount(1234), QStringLiteral("1") + nbsp + QStringLiteral("234"));
    EXPECT_EQ(formatCount(-1234567),
              minus + QStringLiteral("1") + nbsp + QStringLiteral("234") + nbsp + QStringLiteral("567"));

    EXPECT_EQ(formatDecimal(1.5, 1), QStringLiteral("1,5"));
    // With the third argument true, trailing zeros are dropped: two decimals are allowed, but 2.0
    // gives "2" and 2.5 gives "2,5".
    EXPECT_EQ(formatDecimal(2.0, 2, true), QStringLiteral("2"));
    EXPECT_EQ(formatDecimal(2.5, 2, true), QStringLiteral("2,5"));
    EXPECT_EQ(formatDecimal(1234.5, 1), QStringLiteral("1") + nbsp + QStringLiteral("234,5"));
    // A negative value that rounds to zero loses its sign.
    EXPECT_EQ(formatDecimal(-0.04, 1), QStringLiteral("0,0"));
    EXPECT_EQ(formatDecimal(-1.25, 2), minus + QStringLiteral("1,25"));

    EXPECT_EQ(formatShortDate(QDate(2025, 2, 3)), QStringLiteral("3 feb. 2025"));
    // Short month names are written in full without a dot, unlike "feb." above.
    EXPECT_EQ(formatShortDate(QDate(2024, 6, 30)), QStringLiteral("30 juni 2024"));
    EXPECT_EQ(formatHourOfDay(0), QStringLiteral("00:00"));
    EXPECT_EQ(formatHourOfDay(7), QStringLiteral("07:00"));
    EXPECT_EQ(formatHourOfDay(23), QStringLiteral("23:00"));
}

// File style steps by 1000 and binary style by 1024. Kilobytes have no decimals, megabytes up to
// one and gigabytes up to two, with trailing zeros dropped. A value that rounds up to a full step
// moves to the next unit: 999499 is "999 kB" but 999999 is "1 MB", where the rates would say 1000
// KB. In binary style 1023 is still below the first step, so it needs a group separator.
TEST(ByteCountFormat, FileAndBinaryStyles) {
    const ByteCountOptions file;
    const ByteCountOptions binary{.style = ByteCountStyle::Binary};
    const struct {
        qint64 bytes;
        ByteCountOptions options;
        const char* text;
    } cases[] = {
        {0, file, "0 byte"},
        {1, file, "1 byte"},
        {999, file, "999 byte"},
        {1000, file, "1 kB"},
        {1499, file, "1 kB"},
        {1500, file, "2 kB"},
        {999499, file, "999 kB"},
        {999999, file, "1 MB"},
        {1500000, file, "1,5 MB"},
        {2000000, file, "2 MB"},
        {3210000000, file, "3,21 GB"},
        {5000000000000, file, "5 TB"},
        {1023, binary, "1\u00a0023 byte"},
        {1024, binary, "1 kB"},
        {1048576, binary, "1 MB"},
        {1572864, binary, "1,5 MB"},
        {1073741824LL * 100, binary, "100 GB"},
        {1073741824LL * 1024 * 2, binary, "2 TB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatByteCount(c.bytes, c.options), QString::fromUtf8(c.text)) << c.bytes;
    }
}

TEST(ByteCountFormat, NegativeCountsKeepTheirSign) {
    // Halves move away from zero on this side too: -1.5 becomes -2, as 1500 gives "2 kB".
    EXPECT_EQ(formatByteCount(-1500), minus + QStringLiteral("2 kB"));
}

TEST(ByteCountFormat, UnitsCanBeLimited) {
    // What a running transfer has moved so far reads in megabytes and up.
    const ByteCountOptions megabytesUp{.smallest = ByteUnit::Megabyte, .largest = ByteUnit::Gigabyte};
    // Below the smallest unit allowed, the value becomes a fraction of it instead of going down to
    // kB.
    EXPECT_EQ(formatByteCount(500000, megabytesUp), QStringLiteral("0,5 MB"));
    EXPECT_EQ(formatByteCount(12300000, megabytesUp), QStringLiteral("12,3 MB"));
    EXPECT_EQ(formatByteCount(4560000000, megabytesUp), QStringLiteral("4,56 GB"));
    // Above the largest unit allowed, the number grows instead: 5 TB is written as 5000 GB.
    EXPECT_EQ(formatByteCount(5000000000000, megabytesUp), QStringLiteral("5") + nbsp + QStringLiteral("000 GB"));
}

TEST(ByteCountFormat, TreeSizeColumnShowsFilesOnly) {
    EXPECT_EQ(fileSizeText(2048, false), QStringLiteral("2 kB"));
    EXPECT_TRUE(fileSizeText(2048, true).isEmpty());
    // Zero gives an empty cell here, although formatByteCount writes "0 byte" for it.
    EXPECT_TRUE(fileSizeText(0, false).isEmpty());
    EXPECT_TRUE(fileSizeText(-5, false).isEmpty());
}

// Rounding to whole seconds comes first and can lift a value into the next form: 59.5 reads "1
// min" and 3599.5 "1 tim". From an hour on seconds are dropped, so 3659 is "1 tim". Hours are the
// largest unit: 90000 s is 25 hours, not a day and an hour.
TEST(DurationFormat, HistoryForms) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0 sek"},         {59.4, "59 sek"},        {59.5, "1 min"},       {60, "1 min"},
        {125, "2 min 5 sek"}, {3599, "59 min 59 sek"}, {3599.5, "1 tim"},     {3600, "1 tim"},
        {3659, "1 tim"},      {3720, "1 tim 2 min"},   {7322, "2 tim 2 min"}, {90000, "25 tim"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDuration(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    }
}

// 3903 s is 3600 + 5 × 60 + 3 and names all three units; 7203 s has no whole minute left over, so
// the minutes are skipped. One of a unit takes the singular. Negative and non-finite values use
// the plain " s" form.
TEST(DurationFormat, InWordsWithTheUnitsThatAreNotZero) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0 sekunder"},
        {0.4, "0 sekunder"},
        {1, "1 sekund"},
        {42.5, "43 sekunder"},
        {60, "1 minut"},
        {125, "2 minuter, 5 sekunder"},
        {3600, "1 timme"},
        {3903, "1 timme, 5 minuter, 3 sekunder"},
        {7203, "2 timmar, 3 sekunder"},
        {-3, "-3 s"},
        {std::numeric_limits<double>::quiet_NaN(), "0 s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDurationInWords(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
    }
}

// One millisecond left still shows a minute, and 60500 ms shows 2, so the half second past the
// minute must not be cut off first. An end already passed gives 0.
TEST(DurationFormat, PauseMinutesRoundUpAndNeverGoNegative) {
    const QDateTime now = QDateTime(QDate(2025, 1, 31), QTime(17, 45), Qt::UTC);
    const struct {
        qint64 millisecondsLeft;
        qint64 minutes;
    } cases[] = {
        {29 * 60000 + 1000, 30},
        {30 * 60000, 30},
        {60000, 1},
        {60500, 2},
        {61000, 2},
        {30000, 1},
        {1, 1},
        {0, 0},
        {-5000, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pauseMinutesLeft(now, now.addMSecs(c.millisecondsLeft)), c.minutes) << c.millisecondsLeft;
    }
}

// Ages are cut down, not rounded: 59.9 s is still less than a minute, and 59 min 59 s is "59 min
// sen". At most the largest unit and the one right below it appear, so a day and 30 minutes is "1
// dygn sen". A date in the future reads as less than a minute. Months are the largest unit, hence
// 14 months and no year.
TEST(AgeFormat, HistoryAgesKeepTheLargestUnitsAndDropTheRest) {
    const QDateTime now(QDate(2025, 3, 15), QTime(12, 0), Qt::UTC);
    const auto ago = [&](qint64 seconds) { return now.addSecs(-seconds); };
    const struct {
        QDateTime date;
        const char* text;
    } cases[] = {
        {now, "Mindre än en minut sen"},
        {now.addMSecs(-59900), "Mindre än en minut sen"},
        {now.addSecs(300), "Mindre än en minut sen"},
        {ago(60), "1 min sen"},
        {ago(59 * 60 + 59), "59 min sen"},
        {ago(3600), "1 tim sen"},
        {ago(3600 + 5 * 60), "1 tim 5 min sen"},
        {ago(86400 + 30 * 60), "1 dygn sen"},
        {ago(2 * 86400 + 3 * 3600), "2 dygn 3 tim sen"},
        {ago(14 * 86400), "2 v sen"},
        {ago(20 * 86400), "2 v 6 dygn sen"},
        {QDateTime(QDate(2025, 2, 15), QTime(12, 0), Qt::UTC), "1 mån sen"},
        {QDateTime(QDate(2024, 1, 15), QTime(12, 0), Qt::UTC), "14 mån sen"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatRelativeAge(c.date, now), QString::fromUtf8(c.text))
            << c.date.toString(Qt::ISODate).toStdString();
    }
}

TEST(AgeFormat, CalendarMonthsFollowTheCalendar) {
    // 31 January to 28 February is not yet a month; to 1 March it is.
    const QDateTime end(QDate(2025, 1, 31), QTime(10, 0), Qt::UTC);
    // From 31 January 10:00, 27 full days reach 27 February 10:00, and 23 hours more reach 28
    // February 09:00.
    const CalendarDifference february = calendarDifference(end, QDateTime(QDate(2025, 2, 28), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(february.months, 0);
    EXPECT_EQ(february.days, 27);
    EXPECT_EQ(february.hours, 23);
    const CalendarDifference march = calendarDifference(end, QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(march.months, 1);
}

// Here a single unit is shown and the rest is cut: 3 h 59 min gives 3 hours, 13 days give one
// week, 27 months give 2 years. Unlike the history ages, this form goes up to years and tells
// future dates apart, with "om" in place of "för … sedan".
TEST(AgeFormat, ShortRelativeDatesInTheLargestUnit) {
    const QDateTime now(QDate(2025, 3, 15), QTime(12, 0), Qt::UTC);
    const struct {
        QDateTime date;
        const char* text;
    } cases[] = {
        {now, "för 0 sek sedan"},
        {now.addSecs(-42), "för 42 sek sedan"},
        {now.addSecs(-5 * 60), "för 5 min sedan"},
        {now.addSecs(-3 * 3600 - 59 * 60), "för 3 tim sedan"},
        {now.addDays(-2), "för 2 d sedan"},
        {now.addDays(-13), "för 1 v. sedan"},
        {now.addMonths(-3), "för 3 mån. sedan"},
        {now.addMonths(-27), "för 2 år sedan"},
        {now.addSecs(5 * 60), "om 5 min"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatRelativeDate(c.date, now), QString::fromUtf8(c.text))
            << c.date.toString(Qt::ISODate).toStdString();
    }
}

}  // namespace
}  // namespace quillborn::ui
