#pragma once

// The schedule column: the mode picker ("Direkt", "Dagligen", "Veckovis"),
// and for a daily or weekly run the hour, for a weekly one the weekday.

#include "contract/setting_modes.h"

#include <QStringList>

namespace quillborn::ui {

// In the order of the modes: realtime, daily, weekly.
QStringList scheduleModeNames();
// Monday (1) to Sunday (7).
QStringList weekdayNames();
// "00:00" to "23:00".
QStringList hourNames();

struct ScheduleChoices {
    int modeIndex = 0;
    bool showsWeekday = false;
    bool showsHour = false;
    int weekdayIndex = -1;  // -1: the stored weekday is none of the seven
    int hourIndex = -1;

    friend bool operator==(const ScheduleChoices&, const ScheduleChoices&) = default;
};

ScheduleChoices scheduleChoices(ScheduleMode mode, qint64 hour, qint64 weekday);

// The mode at a picker index; realtime for an index out of range.
ScheduleMode scheduleModeAt(int index);

}  // namespace quillborn::ui
