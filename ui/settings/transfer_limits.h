#pragma once

// The bandwidth sliders: a speed cap in bits per second against the policy's
// maximum, as a slider position from 0.0 to 1.0 in steps of 0.01. The right
// end (0.99 and above) is no cap; the left end is the smallest cap a slider
// sets, 800 Kb/s, so a slider never stops transfers.

#include <QString>

namespace quillborn::ui {

inline constexpr double kSpeedSliderStep = 0.01;
inline constexpr double kUnlimitedSliderPosition = 0.99;
inline constexpr qint64 kStepsPerSlider = 100;
inline constexpr qint64 kUnlimitedSteps = 99;
inline constexpr qint64 kMinimumSpeedLimitBps = 800000;

// 1.0 for no cap (or no maximum); else limit ÷ maximum, not clamped: a cap
// above a lowered maximum sits at the right end.
double speedSliderPosition(qint64 limitBps, qint64 maximumBps);

// The cap a position stands for: the maximum times the position, on the
// slider's step (0.99 that arrives as 0.98999999 is still no cap), at least
// kMinimumSpeedLimitBps.
qint64 speedLimitForSliderPosition(double position, qint64 maximumBps);

// The rate a cap allows: the cap, or the maximum for no cap, as "50 Mb/s".
QString speedLimitLabel(qint64 limitBps, qint64 maximumBps);

}  // namespace quillborn::ui
