/*
 * Converts dates to the stored UTC text and back, with milliseconds since 1970 as the meeting
 * point. Writing splits that count into a day number and a rest within the day, and civilFromDays
 * turns the day number into calendar fields. Reading checks the shape first and the ranges second,
 * then daysFromCivil leads back to the day number. The two calendar functions are inverses that
 * share the shift 719468 and a year starting in March, so they must change together.
 */
#include "persistence/stored_date.h"

#include <QTimeZone>
#include <cmath>

namespace quillborn::db {
namespace {

constexpr qint64 kMillisPerDay = 86'400'000;

// Days since 1970-01-01 to a proleptic Gregorian civil date (Howard Hinnant's
// algorithm); exact for the whole 64-bit range we can meet.
void civilFromDays(qint64 days, qint64& year, int& month, int& day) {
    // Moves day 0 to 0000-03-01, so a leap day falls at the end of a counted year. Day 0 of 1970
    // becomes 719468: era 4, day 135080 of the era, year 369, day 306 of that year, which gives
    // 1970-01-01.
    days += 719468;
    // Division truncates toward zero, so negative counts are shifted first: -1 must land in era
    // -1, not 0.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// Writes `value` with at least `width` digits at `out`; returns the end.
char* putDigits(char* out, qint64 value, int width) {
    // Digits are collected from the last to the first, so value must not be negative. Width is a
    // minimum: 7 in width 2 gives "07", 12345 in width 4 keeps all five digits.
    char buffer[24];
    int n = 0;
    do {
        buffer[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i) {
        *out++ = '0';
    }
    while (n > 0) {
        *out++ = buffer[--n];
    }
    return out;
}

bool readDigits(std::string_view text, size_t pos, int width, int& value) {
    // Checked before any character is read, so callers may ask for a position beyond the end of
    // the text.
    if (pos + size_t(width) > text.size()) {
        return false;
    }
    value = 0;
    for (int i = 0; i < width; ++i) {
        const char c = text[pos + size_t(i)];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

// Howard Hinnant's days_from_civil; exact for the whole 64-bit range we can meet.
qint64 daysFromCivil(qint64 year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    // The same rounding down for negative years: -1 belongs to era -1 as year 399.
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const qint64 yoe = year - era * 400;
    const qint64 doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month indexes the table, so it must be 1 to 12; 2000 is a leap year, 1900 is not.
    return month == 2 && leap ? 29 : kDays[month - 1];
}

StoredDateText storedDateText(const QDateTime& date) {
    const qint64 ms = date.toMSecsSinceEpoch();
    qint64 days = ms / kMillisPerDay;
    qint64 rest = ms % kMillisPerDay;
    // Before 1970 the remainder is negative. For -1 ms this gives day -1 and 86399999 ms, which is
    // 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += kMillisPerDay;
        days -= 1;
    }
    qint64 year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, year, month, day);
    StoredDateText stored;
    char* out = stored.text;
    // The sign is written separately because putDigits takes no negative value; year -5 becomes
    // "-0005".
    if (year < 0) {
        *out++ = '-';
        year = -year;
    }
    out = putDigits(out, year, 4);
    *out++ = '-';
    out = putDigits(out, month, 2);
    *out++ = '-';
    out = putDigits(out, day, 2);
    *out++ = ' ';
    out = putDigits(out, rest / 3'600'000, 2);
    *out++ = ':';
    out = putDigits(out, rest / 60'000 % 60, 2);
    *out++ = ':';
    out = putDigits(out, rest / 1000 % 60, 2);
    *out++ = '.';
    out = putDigits(out, rest % 1000, 3);
    *out = '\0';
    stored.length = int(out - stored.text);
    return stored;
}

std::string formatStoredDate(const QDateTime& date) {
    return std::string(storedDateText(date).view());
}

std::optional<QDateTime> parseStoredDate(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    // The length test stands before the separators are indexed. A text of exactly 10 characters is
    // complete and means midnight.
    if (!readDigits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-'
        || !readDigits(text, 5, 2, month) || !readDigits(text, 8, 2, day)) {
        return std::nullopt;
    }
    if (text.size() > 10) {
        if ((text[10] != ' ' && text[10] != 'T') || text.size() < 16 || text[13] != ':'
            || !readDigits(text, 11, 2, hour) || !readDigits(text, 14, 2, minute)) {
            return std::nullopt;
        }
        if (text.size() > 16) {
            if (text.size() < 19 || text[16] != ':' || !readDigits(text, 17, 2, second)) {
                return std::nullopt;
            }
            if (text.size() > 19) {
                if (text[19] != '.' || text.size() < 21) {
                    return std::nullopt;
                }
                // Keep the first three fraction digits; more are allowed and dropped.
                const std::string_view fraction = text.substr(20);
                // The scale gives each digit its place, so ".5" is 500 ms and ".1239" is 123 ms.
                int scale = 100;
                for (size_t i = 0; i < fraction.size(); ++i) {
                    const char c = fraction[i];
                    if (c < '0' || c > '9') {
                        return std::nullopt;
                    }
                    if (i < 3) {
                        millis += (c - '0') * scale;
                        scale /= 10;
                    }
                }
            }
        }
    }
    // The month is tested first because daysInMonth is only defined for 1 to 12.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59
        || second > 59) {
        return std::nullopt;
    }
    const qint64 ms = daysFromCivil(year, month, day) * kMillisPerDay + qint64(hour) * 3'600'000
                      + qint64(minute) * 60'000 + qint64(second) * 1000 + millis;
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

QDateTime dateFromUnixSeconds(double seconds) {
    // Floor rounds toward the past on both sides of 1970: -0.0005 seconds becomes -1 ms, where a
    // plain cast would give 0.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000.0)), QTimeZone::utc());
}

}  // namespace quillborn::db
