#pragma once

// Dates inside messages travel as seconds (a double) since the reference date
// 2001-01-01 00:00:00 UTC; earlier dates are negative. QDateTime holds
// milliseconds, so a date written and read back is the same instant; finer
// fractions in incoming numbers are rounded to the nearest millisecond.

#include <QDateTime>
#include <optional>

namespace quillborn {

// 2001-01-01 00:00:00 UTC in seconds since 1970-01-01 00:00:00 UTC.
inline constexpr qint64 kReferenceDateUnixSeconds = 978307200;

// The reference date itself, in UTC.
QDateTime referenceDate();

// Seconds since the reference date. The date must be valid.
double secondsSinceReferenceDate(const QDateTime& date);

// The UTC date that many seconds after the reference date; absent when the
// number is not finite or lies beyond what QDateTime can hold.
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

}  // namespace quillborn
