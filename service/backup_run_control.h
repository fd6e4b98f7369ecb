#pragma once

// Helpers of the file-backup run control that need no handler state.

#include <QDateTime>

namespace quillborn::runcontrol {

// A pause longer than a century is "until resumed" in practice; the bound
// keeps the run's date and clock arithmetic (milliseconds, nanoseconds) far
// from overflowing.
inline constexpr qint64 kLongestPauseSeconds = 3'155'760'000;  // 100 years of 365.25 days

// When a pause of `durationSeconds` from `now` ends, the duration saturated
// to ±kLongestPauseSeconds. Zero or less gives a moment that has passed,
// which the run takes as no pause.
QDateTime pauseDeadline(const QDateTime& now, qint64 durationSeconds);

}  // namespace quillborn::runcontrol
