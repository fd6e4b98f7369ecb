/*
 * Splits the time between two moments into calendar units and chooses a Swedish phrase for it.
 * Both formatters go through the result from months downwards and stop at the first unit that
 * counts. The history's age may add a second, smaller unit, while the relative date names one unit
 * and has a second set of phrases for the future.
 */
#include "ui/components/age_format.h"

#include "ui/components/texts.h"

namespace quillborn::ui {

CalendarDifference calendarDifference(const QDateTime& from, const QDateTime& to) {
    CalendarDifference difference;
    // Both moments need the same time spec before their dates are compared, or the day or month
    // could be off by one.
    const QDateTime start = from.toTimeSpec(to.timeSpec());
    if (!start.isValid() || !to.isValid() || start >= to) {
        return difference;
    }
    // A first guess from year and month alone, which can be one too many: 31 January to 1 March
    // gives 2, but 31 March is past the end, so 1 is left.
    qint64 months = (to.date().year() - start.date().year()) * 12LL + to.date().month() - start.date().month();
    while (months > 0 && start.addMonths(static_cast<int>(months)) > to) {
        --months;
    }
    // Added to the start in one step: 31 January plus 1 month is 28 February in a common year, and
    // 1 March is then 1 day on.
    const QDateTime afterMonths = start.addMonths(static_cast<int>(months));
    // Also a guess by date: from the 10th at 20:00 to the 12th at 08:00 gives 2, which overshoots
    // and becomes 1 day and 12 hours.
    qint64 days = afterMonths.date().daysTo(to.date());
    while (days > 0 && afterMonths.addDays(days) > to) {
        --days;
    }
    const qint64 rest = afterMonths.addDays(days).secsTo(to);
    difference.months = months;
    difference.days = days;
    difference.hours = rest / 3600;
    difference.minutes = rest % 3600 / 60;
    difference.seconds = rest % 60;
    return difference;
}

QString formatRelativeAge(const QDateTime& date, const QDateTime& now) {
    // The span is negative for a later date and 0 for an invalid one, so both end here.
    if (date.secsTo(now) < 60) {
        return L("history.age.lessThanMinute", QStringLiteral("Mindre än en minut sen"));
    }
    const CalendarDifference d = calendarDifference(date, now);
    if (d.months >= 1) {
        return L("history.age.months", QStringLiteral("%1 mån sen")).arg(d.months);
    }
    // From a week on the hours are dropped: 16 days and 5 hours read as 2 weeks and 2 days.
    if (d.days >= 7) {
        if (d.days % 7 == 0) {
            return L("history.age.weeks", QStringLiteral("%1 v sen")).arg(d.days / 7);
        }
        return L("history.age.weeksDays", QStringLiteral("%1 v %2 dygn sen")).arg(d.days / 7).arg(d.days % 7);
    }
    if (d.days >= 1) {
        if (d.hours == 0) {
            return L("history.age.days", QStringLiteral("%1 dygn sen")).arg(d.days);
        }
        return L("history.age.daysHours", QStringLiteral("%1 dygn %2 tim sen")).arg(d.days).arg(d.hours);
    }
    if (d.hours < 1) {
        return L("history.age.minutes", QStringLiteral("%1 min sen")).arg(d.minutes);
    }
    if (d.minutes == 0) {
        return L("history.age.hours", QStringLiteral("%1 tim sen")).arg(d.hours);
    }
    return L("history.age.hoursMinutes", QStringLiteral("%1 tim %2 min sen")).arg(d.hours).arg(d.minutes);
}

QString formatRelativeDate(const QDateTime& date, const QDateTime& now) {
    const bool future = date > now;
    // The earlier moment must come first, or every field would be zero.
    const CalendarDifference d = future ? calendarDifference(now, date) : calendarDifference(date, now);
    const auto count = [](qint64 value) { return static_cast<int>(value); };
    // 26 months give 2 years; the other 2 are dropped.
    if (d.months >= 12) {
        return future ? T("om %n år", count(d.months / 12)) : T("för %n år sedan", count(d.months / 12));
    }
    if (d.months >= 1) {
        return future ? T("om %n mån.", count(d.months)) : T("för %n mån. sedan", count(d.months));
    }
    if (d.days >= 7) {
        return future ? T("om %n v.", count(d.days / 7)) : T("för %n v. sedan", count(d.days / 7));
    }
    if (d.days >= 1) {
        return future ? T("om %n d", count(d.days)) : T("för %n d sedan", count(d.days));
    }
    if (d.hours >= 1) {
        return future ? T("om %n tim", count(d.hours)) : T("för %n tim sedan", count(d.hours));
    }
    if (d.minutes >= 1) {
        return future ? T("om %n min", count(d.minutes)) : T("för %n min sedan", count(d.minutes));
    }
    return future ? T("om %n sek", count(d.seconds)) : T("för %n sek sedan", count(d.seconds));
}

}  // namespace quillborn::ui
