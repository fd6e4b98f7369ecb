#pragma once

// The ranges of the numbers the application sends the service as settings.
// The application sends only values inside them; the service refuses any
// other with a failure answer rather than guessing what was meant.

#include <QtGlobal>
#include <algorithm>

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

// setUploadSpeedLimit / setDownloadSpeedLimit, bytes per second: 0 is no
// limit; there is no negative rate.
inline constexpr qint64 kMinRate = 0;

constexpr bool isHour(qint64 hour) {
    return hour >= kFirstHour && hour <= kLastHour;
}
constexpr bool isWeekday(qint64 weekday) {
    return weekday >= kFirstWeekday && weekday <= kLastWeekday;
}
constexpr bool isConcurrentTransfers(qint64 count) {
    return count >= kMinConcurrentTransfers && count <= kMaxConcurrentTransfers;
}
constexpr bool isRate(qint64 bytesPerSecond) {
    return bytesPerSecond >= kMinRate;
}

// The nearest value inside each range, for a stored value that lies outside.
constexpr qint64 boundedHour(qint64 hour) {
    return std::clamp(hour, kFirstHour, kLastHour);
}
constexpr qint64 boundedWeekday(qint64 weekday) {
    return std::clamp(weekday, kFirstWeekday, kLastWeekday);
}
constexpr qint64 boundedConcurrentTransfers(qint64 count) {
    return std::clamp(count, kMinConcurrentTransfers, kMaxConcurrentTransfers);
}
constexpr qint64 boundedRate(qint64 bytesPerSecond) {
    return std::max(bytesPerSecond, kMinRate);
}

}  // namespace quillborn::SettingRanges
