#pragma once

// Numbers and dates as the screens show them. Every screen formats in one
// pinned locale, Swedish as spoken in Sweden (the language of every text the
// application shows), so a number reads the same on every machine and in
// every screenshot, whatever the user's own locale is.

#include <QDate>
#include <QLocale>
#include <QString>

namespace quillborn::ui {

// The locale the screens format numbers and dates in.
const QLocale& pinnedLocale();

// printf's "%.Nf" without any locale: a point as decimal separator, no digit
// grouping, and printf's rounding to the nearest (an exact tie rounds to
// even). For the texts whose format is fixed, such as "3.4s".
QString fixedDecimal(double value, int decimals);

// A whole number with the pinned locale's digit grouping: 1234567 gives
// "1 234 567" (the groups are joined by a no-break space).
QString formatCount(qint64 count);

// A number with `decimals` fraction digits, rounded as fixedDecimal does,
// written with the pinned locale's decimal comma and digit grouping. With
// `trimZeros`, trailing zero fraction digits (and a bare comma) are dropped:
// 2.50 gives "2,5" and 2.00 gives "2".
QString formatDecimal(double value, int decimals, bool trimZeros = false);

// A calendar date in the abbreviated style, without the time: "3 feb. 2025".
QString formatShortDate(const QDate& date);

// An hour of the day as a clock time on the hour: 7 gives "07:00".
QString formatHourOfDay(int hour);

}  // namespace quillborn::ui
