#pragma once

// Wall-clock arithmetic in a time zone: the next moment a clock on the wall
// shows a given hour (on a given weekday), across daylight-saving changes.

#include <QDateTime>
#include <QTimeZone>
#include <optional>

namespace quillborn::calendar {

// The first instant strictly after `now` at which the wall clock in `zone`
// shows `hour`:00:00, on `weekday` (Qt::Monday … Qt::Sunday) when one is
// given. A wall-clock time that a daylight-saving change skips is matched by
// the next existing time (the moment the clocks jump); an hour that occurs
// twice is matched at its first occurrence only. Nothing when no date can
// match: an hour outside 0…23 or a weekday outside Monday…Sunday.
std::optional<QDateTime> nextWallClockHour(const QDateTime& now, const QTimeZone& zone, int hour,
                                           std::optional<int> weekday = std::nullopt);

}  // namespace quillborn::calendar
