/*
 * Turns a schedule into a wait in seconds and tells whether a finished run is too recent for a
 * catch-up; both functions get the current time from the caller and keep no state.
 */
#include "service/backup_schedule.h"

#include "core/calendar.h"

#include <algorithm>

namespace quillborn::schedule {

double secondsUntilNextRun(const QDateTime& now, const QTimeZone& zone, qint64 hour, std::optional<qint64> weekday) {
    std::optional<int> dayOfWeek;
    if (weekday) {
        // The application counts 1 = Monday … 7 = Sunday; 0 also means Sunday.
        if (*weekday < 0 || *weekday > 7) {
            return kNoMatchWaitSeconds;
        }
        dayOfWeek = *weekday == 0 ? int(Qt::Sunday) : int(*weekday);
    }
    if (hour < 0 || hour > 23) {
        return kNoMatchWaitSeconds;
    }
    const std::optional<QDateTime> next = calendar::nextWallClockHour(now, zone, int(hour), dayOfWeek);
    if (!next) {
        return kNoMatchWaitSeconds;
    }
    // Milliseconds preserve fractions: 86399500 ms gives 86399.5 s, while 30 s is raised to 60.
    return std::max(kMinimumWaitSeconds, double(now.msecsTo(*next)) / 1000.0);
}

bool endedMomentsAgo(const std::optional<QDateTime>& lastRunCompletedAt, const QDateTime& now) {
    return lastRunCompletedAt && lastRunCompletedAt->secsTo(now) < kRecentRunSeconds;
}

}  // namespace quillborn::schedule
