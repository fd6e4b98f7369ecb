#pragma once

// How long ago something happened, as the screens say it. Both texts count
// calendar time in `now`'s time zone (pass local times, as the screens do):
// a month back is the same day of the previous month, so month lengths and
// daylight-saving changes count as a calendar counts them.

#include <QDateTime>
#include <QString>

namespace quillborn::ui {

// The calendar difference from one moment to a later one: whole months
// first (no years: 14 months stay 14), then whole days, then the hours,
// minutes and seconds left.
struct CalendarDifference {
    qint64 months = 0;
    qint64 days = 0;
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
};

// From `from` to `to`; all zero when `to` is not later.
CalendarDifference calendarDifference(const QDateTime& from, const QDateTime& to);

// The history's age of a finished run, to the largest units that matter and
// with the smaller ones dropped (never rounded): under a minute (also a date
// after `now`) "Mindre än en minut sen"; else "%1 mån sen", "%1 v sen",
// "%1 v %2 dygn sen", "%1 dygn sen", "%1 dygn %2 tim sen", "%1 min sen",
// "%1 tim sen" or "%1 tim %2 min sen". Each form is looked up by its key
// under "history.age." (texts.h).
QString formatRelativeAge(const QDateTime& date, const QDateTime& now);

// A short relative time in the largest calendar unit that is not zero
// (years, months, weeks, days, hours, minutes, seconds), counted in whole
// units: "för 3 tim sedan", "för 2 v. sedan"; a date after `now` reads
// "om 5 min". As the Photos screens tell when a pass last ran.
QString formatRelativeDate(const QDateTime& date, const QDateTime& now);

}  // namespace quillborn::ui
