#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace quillborn::db {

// Every date in the state and resume databases is text of the form
// "yyyy-MM-dd HH:mm:ss.SSS" in UTC (Gregorian, ASCII digits). The form is
// fixed-width, so stored dates order as text in time order and statements can
// compare them directly. Sub-millisecond parts are cut off.
std::string formatStoredDate(const QDateTime& date);

// The same text in a buffer of its own, NUL-terminated: a statement binds it
// without a string on the heap (a backup writes about ten dates per file).
struct StoredDateText {
    char text[32];  // a 64-bit count of milliseconds reaches years of 9 digits: 30 characters at most
    int length = 0;
    std::string_view view() const { return {text, size_t(length)}; }
};
StoredDateText storedDateText(const QDateTime& date);

// Parses the stored form; also accepts the shorter forms "yyyy-MM-dd HH:mm:ss",
// "yyyy-MM-dd HH:mm" and "yyyy-MM-dd", and "T" in place of the blank.
// Returns nothing for any other text.
std::optional<QDateTime> parseStoredDate(std::string_view text);

// The proleptic Gregorian calendar the date forms share: days from
// 1970-01-01 to a civil date, and the days of a month (1-12) of a year.
qint64 daysFromCivil(qint64 year, int month, int day);
int daysInMonth(int year, int month);

// Seconds (with fraction) since 1970-01-01 00:00:00 UTC as a date.
QDateTime dateFromUnixSeconds(double seconds);

}  // namespace quillborn::db
