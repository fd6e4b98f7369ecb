#include "ui/settings/transfer_limits.h"

#include "ui/components/rate_format.h"

#include <cmath>

namespace quillborn::ui {

double speedSliderPosition(qint64 limitBps, qint64 maximumBps) {
    if (maximumBps <= 0 || limitBps <= 0) {
        return 1.0;
    }
    return double(limitBps) / double(maximumBps);
}

qint64 speedLimitForSliderPosition(double position, qint64 maximumBps) {
    // Whole steps, counted exactly: 0.29 × 100 000 000 in floating point is
    // 28 999 999.99…, which would truncate a bit short of the step.
    const qint64 steps = std::llround(position / kSpeedSliderStep);
    if (steps >= kUnlimitedSteps) {
        return 0;
    }
    const qint64 limit = std::max<qint64>(steps, 0) * std::max<qint64>(maximumBps, 0) / kStepsPerSlider;
    return std::max(limit, kMinimumSpeedLimitBps);
}

QString speedLimitLabel(qint64 limitBps, qint64 maximumBps) {
    return formatBitsPerSecond(limitBps == 0 ? maximumBps : limitBps);
}

}  // namespace quillborn::ui
