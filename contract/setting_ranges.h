#pragma once

// The ranges of the numbers the settings screens offer. The screens keep
// their own choices inside them; the wire does not: the application sends
// what the user's preferences hold, and the service applies its own rule to
// each command (parallel transfers clamped to 1-5, the schedule and the speed
// limits kept as sent).

#include <QtGlobal>

namespace quillborn::SettingRanges {

// setSchedule: the hour of a daily or weekly run, and the weekday of a weekly
// one, 1 = Monday to 7 = Sunday.
inline constexpr qint64 kFirstHour = 0;
inline constexpr qint64 kLastHour = 23;
inline constexpr qint64 kFirstWeekday = 1;
inline constexpr qint64 kLastWeekday = 7;

// setMaxConcurrentUploads: the server and the transfer code are tuned for at
// most five transfers at once; fewer than one would move nothing.
inline constexpr qint64 kMinConcurrentTransfers = 1;
inline constexpr qint64 kMaxConcurrentTransfers = 5;

constexpr bool isHour(qint64 hour) {
    return hour >= kFirstHour && hour <= kLastHour;
}
constexpr bool isWeekday(qint64 weekday) {
    return weekday >= kFirstWeekday && weekday <= kLastWeekday;
}
constexpr bool isConcurrentTransfers(qint64 count) {
    return count >= kMinConcurrentTransfers && count <= kMaxConcurrentTransfers;
}

}  // namespace quillborn::SettingRanges
