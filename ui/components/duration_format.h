#pragma once

// Lengths of time as the screens tell them.

#include <QDateTime>
#include <QString>

namespace quillborn::ui {

// How long a finished run took, in the history's short form. The seconds
// are rounded to the nearest whole second (halves away from zero), then:
// up to 59 s "%1 sek"; under an hour "%1 min" or "%1 min %2 sek"; from an
// hour on "%1 tim" or "%1 tim %2 min" (the seconds are dropped). Each form
// is looked up by its key under "duration." (texts.h).
QString formatDuration(double seconds);

// How long a finished run took, written out in words with the units that
// are not zero: "1 timme, 5 minuter, 3 sekunder", "2 minuter", "0 sekunder".
// Seconds are rounded as formatDuration does. A value that is not a finite
// number of seconds, or is negative, gives its seconds rounded and " s".
QString formatDurationInWords(double seconds);

// The minutes a pause has left, as every countdown shows them: the seconds
// from `now` until `until`, divided by 60 and rounded up, never below 0. Any
// part of a minute counts as a whole one, so a fresh 30-minute pause shows 30
// for its whole first minute and its last seconds show 1.
qint64 pauseMinutesLeft(const QDateTime& now, const QDateTime& until);

}  // namespace quillborn::ui
