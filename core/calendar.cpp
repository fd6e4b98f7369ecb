#include "core/calendar.h"

#include <algorithm>
#include <array>

namespace quillborn::calendar {
namespace {

// Far enough from any transition to read the offsets on either side of one:
// no zone changes its offset twice within a day.
constexpr qint64 kDaySeconds = 86400;

// The first instant whose wall-clock reading in `zone` is `wall` (the wall
// time written as if it were UTC, in seconds), or, when a transition skips
// that reading, the moment of the jump.
qint64 firstInstantShowing(qint64 wall, const QTimeZone& zone) {
    const std::array<int, 2> offsets{zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wall - kDaySeconds, Qt::UTC)),
                                     zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(wall + kDaySeconds, Qt::UTC))};
    std::optional<qint64> first;
    for (const int offset : offsets) {
        const qint64 instant = wall - offset;
        if (zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(instant, Qt::UTC)) == offset) {
            first = first ? std::min(*first, instant) : instant;
        }
    }
    if (first) {
        return *first;
    }
    // Skipped: the clocks jumped over `wall`. The earlier reading's instant
    // lies before the jump; the jump is the next transition after it.
    const qint64 beforeJump = wall - std::max(offsets[0], offsets[1]);
    const QTimeZone::OffsetData jump = zone.nextTransition(QDateTime::fromSecsSinceEpoch(beforeJump, Qt::UTC));
    if (jump.atUtc.isValid()) {
        return jump.atUtc.toSecsSinceEpoch();
    }
    return wall - offsets[1];
}

}  // namespace

std::optional<QDateTime> nextWallClockHour(const QDateTime& now, const QTimeZone& zone, int hour,
                                           std::optional<int> weekday) {
    if (hour < 0 || hour > 23 || (weekday && (*weekday < Qt::Monday || *weekday > Qt::Sunday))) {
        return std::nullopt;
    }
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const QDate today = now.toTimeZone(zone).date();
    // Yesterday covers a skipped time whose jump falls after midnight; eight
    // days ahead covers a weekly time that has just passed today.
    for (int day = -1; day <= 8; ++day) {
        const QDate date = today.addDays(day);
        if (weekday && date.dayOfWeek() != *weekday) {
            continue;
        }
        const qint64 wall = QDateTime(date, QTime(hour, 0), Qt::UTC).toSecsSinceEpoch();
        const qint64 instant = firstInstantShowing(wall, zone);
        if (instant * 1000 > nowMs) {
            return QDateTime::fromSecsSinceEpoch(instant, Qt::UTC);
        }
    }
    return std::nullopt;
}

}  // namespace quillborn::calendar
