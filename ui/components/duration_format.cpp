/*
 * Turns lengths of time into the texts and minute counts that the screens show. Both text forms
 * round to whole seconds before they split the value into units, so 59.5 s becomes 60 and reads "1
 * min", not "60 sek". The pause countdown instead works on milliseconds and rounds up.
 */
#include "ui/components/duration_format.h"

#include "ui/components/texts.h"

#include <cmath>

namespace quillborn::ui {

namespace {

constexpr qint64 kMinute = 60;
constexpr qint64 kHour = 3600;

// Halves away from zero, as the history rounds.
qint64 wholeSeconds(double seconds) {
    return static_cast<qint64>(std::llround(seconds));
}

}  // namespace

QString formatDuration(double seconds) {
    const qint64 s = wholeSeconds(seconds);
    if (s < kMinute) {
        return L("duration.seconds", QStringLiteral("%1 sek")).arg(s);
    }
    if (s < kHour) {
        if (s % kMinute == 0) {
            return L("duration.minutes", QStringLiteral("%1 min")).arg(s / kMinute);
        }
        return L("duration.minutesSeconds", QStringLiteral("%1 min %2 sek")).arg(s / kMinute).arg(s % kMinute);
    }
    // The minutes are cut, not rounded: 3659 s holds 60 whole minutes and reads "1 tim".
    const qint64 minutes = s / kMinute;
    if (minutes % 60 == 0) {
        return L("duration.hours", QStringLiteral("%1 tim")).arg(s / kHour);
    }
    return L("duration.hoursMinutes", QStringLiteral("%1 tim %2 min")).arg(s / kHour).arg(minutes % 60);
}

QString formatDurationInWords(double seconds) {
    // NaN and infinity must not reach std::llround, whose result for them is unspecified; they
    // count as 0.
    if (!std::isfinite(seconds) || seconds < 0) {
        return QString::number(std::isfinite(seconds) ? wholeSeconds(seconds) : 0) + QStringLiteral(" s");
    }
    const qint64 s = wholeSeconds(seconds);
    const qint64 hours = s / kHour;
    const qint64 minutes = (s % kHour) / kMinute;
    const qint64 rest = s % kMinute;
    // The source texts carry their own singular: without a translation
    // installed, Qt has no plural rules to pick one.
    QStringList parts;
    if (hours > 0) {
        parts << (hours == 1 ? T("1 timme") : T("%n timmar", static_cast<int>(hours)));
    }
    if (minutes > 0) {
        parts << (minutes == 1 ? T("1 minut") : T("%n minuter", static_cast<int>(minutes)));
    }
    // A length of zero has added no part so far, so the seconds are written after all: "0
    // sekunder".
    if (rest > 0 || parts.isEmpty()) {
        parts << (rest == 1 ? T("1 sekund") : T("%n sekunder", static_cast<int>(rest)));
    }
    return parts.join(QStringLiteral(", "));
}

qint64 pauseMinutesLeft(const QDateTime& now, const QDateTime& until) {
    const qint64 millisecondsLeft = now.msecsTo(until);
    if (millisecondsLeft <= 0) {
        return 0;
    }
    constexpr qint64 kMinuteMs = 60 * 1000;
    // Adding one millisecond less than a minute makes the integer division round up: 60000 ms
    // gives 1, 60500 ms gives 2.
    return (millisecondsLeft + kMinuteMs - 1) / kMinuteMs;
}

}  // namespace quillborn::ui
