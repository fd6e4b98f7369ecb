/*
 * Supplies the picker texts and maps the stored mode, hour and weekday to picker indexes, and an
 * index back to a mode.
 */
#include "ui/settings/schedule_choices.h"

#include "contract/setting_ranges.h"
#include "ui/components/number_format.h"
#include "ui/components/texts.h"

namespace quillborn::ui {

QStringList scheduleModeNames() {
    return {T("Direkt"), T("Dagligen"), T("Veckovis")};
}

QStringList weekdayNames() {
    return {T("Måndag"), T("Tisdag"), T("Onsdag"), T("Torsdag"), T("Fredag"), T("Lördag"), T("Söndag")};
}

QStringList hourNames() {
    QStringList names;
    // Inclusive at both ends: hours 0 to 23 give 24 names.
    for (qint64 hour = SettingRanges::kFirstHour; hour <= SettingRanges::kLastHour; ++hour) {
        names.append(formatHourOfDay(int(hour)));
    }
    return names;
}

ScheduleChoices scheduleChoices(ScheduleMode mode, qint64 hour, qint64 weekday) {
    ScheduleChoices choices;
    const auto modes = allCases<ScheduleMode>();
    // The index is the mode's place in allCases, so scheduleModeNames must list its texts in that
    // same order.
    choices.modeIndex = int(std::find(modes.begin(), modes.end(), mode) - modes.begin());
    choices.showsWeekday = mode == ScheduleMode::weekly;
    choices.showsHour = mode != ScheduleMode::realtime;
    // Both indexes are filled in even while their rows are hidden; weekday 7 gives 7 - 1 = 6, and
    // 9 gives -1.
    choices.weekdayIndex = SettingRanges::isWeekday(weekday) ? int(weekday - SettingRanges::kFirstWeekday) : -1;
    choices.hourIndex = SettingRanges::isHour(hour) ? int(hour - SettingRanges::kFirstHour) : -1;
    return choices;
}

ScheduleMode scheduleModeAt(int index) {
    const auto modes = allCases<ScheduleMode>();
    return index >= 0 && index < int(modes.size()) ? modes[std::size_t(index)] : ScheduleMode::realtime;
}

}  // namespace quillborn::ui
