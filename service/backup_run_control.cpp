/*
 * Limits a pause before adding it: 4,000,000,000 seconds becomes 3,155,760,000, and -5 stays -5.
 */
#include "service/backup_run_control.h"

#include <algorithm>

namespace quillborn::runcontrol {

QDateTime pauseDeadline(const QDateTime& now, qint64 durationSeconds) {
    return now.addSecs(std::clamp(durationSeconds, -kLongestPauseSeconds, kLongestPauseSeconds));
}

}  // namespace quillborn::runcontrol
