#pragma once

// When the service starts a backup on its own: the wait until the next daily
// or weekly run in the system's time zone, and the rule that skips a catch-up
// right after a finished run. The modes themselves are ScheduleMode
// (contract/setting_modes.h).

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <chrono>
#include <optional>

namespace quillborn::schedule {

// The periodic catch-up of real-time mode: first check after the scheduler
// starts, then every twelve hours.
inline constexpr std::chrono::seconds kFirstCatchupDelay{10};
inline constexpr std::chrono::seconds kCatchupInterval{43200};
// A catch-up (periodic or after the network returns) is skipped when a run
// ended less than this long ago.
inline constexpr qint64 kRecentRunSeconds = 300;
// A daily or weekly timer never fires sooner than this…
inline constexpr double kMinimumWaitSeconds = 60;
// …and when no date matches the hour and weekday it fires after this.
inline constexpr double kNoMatchWaitSeconds = 3600;

// Seconds until the next daily (no weekday) or weekly run at `hour`:00 on
// `weekday` (1 = Monday … 7 = Sunday; 0 is taken as Sunday) in `zone`, at
// least kMinimumWaitSeconds. An hour outside 0…23 or another weekday matches
// no date and gives kNoMatchWaitSeconds, so such a timer runs about hourly.
double secondsUntilNextRun(const QDateTime& now, const QTimeZone& zone, qint64 hour, std::optional<qint64> weekday);

// Whether a run ended less than kRecentRunSeconds before `now`; a run
// "ending" in the future (the clock was set back) counts as recent.
bool endedMomentsAgo(const std::optional<QDateTime>& lastRunCompletedAt, const QDateTime& now);

}  // namespace quillborn::schedule
