/*
 * Holds two cached structs, one for the schedule and one for retention, which the QML properties
 * read. A change signal from either slice recomputes the struct it feeds, and QML is notified only
 * when the result differs. Choices travel the other way, from the pickers to the commands, without
 * touching the cached structs, so the values offered to QML change only after the slice does. The
 * slices and commands are held by reference and must outlive this object.
 */
#include "ui/settings/schedule_settings_view_model.h"

#include "contract/branding.h"
#include "contract/setting_ranges.h"

namespace quillborn::ui {

ScheduleSettingsViewModel::ScheduleSettingsViewModel(const app::SettingsState& settings,
                                                     const app::StorageState& storage, app::SettingsCommands& commands,
                                                     QObject* parent)
    : QObject(parent),
      settings_(settings),
      storage_(storage),
      commands_(commands),
      modeNames_(scheduleModeNames()),
      weekdayNames_(ui::weekdayNames()),
      hourNames_(ui::hourNames()) {
    // The mode decides which rows are shown, so all three signals recompute the whole struct.
    connect(&settings, &app::SettingsState::scheduleModeChanged, this, &ScheduleSettingsViewModel::updateSchedule);
    connect(&settings, &app::SettingsState::scheduleHourChanged, this, &ScheduleSettingsViewModel::updateSchedule);
    connect(&settings, &app::SettingsState::scheduleWeekdayChanged, this, &ScheduleSettingsViewModel::updateSchedule);
    connect(&storage, &app::StorageState::keepDeletedFilesDaysChanged, this,
            &ScheduleSettingsViewModel::updateRetention);
    connect(&storage, &app::StorageState::availableDeleteOptionsChanged, this,
            &ScheduleSettingsViewModel::updateRetention);
    connect(&storage, &app::StorageState::autoDeleteUserCanChangeChanged, this,
            &ScheduleSettingsViewModel::updateRetention);
    // The first values are computed here without the update slots, so construction emits nothing.
    schedule_ = scheduleChoices(settings.scheduleMode(), settings.scheduleHour(), settings.scheduleWeekday());
    retention_ = retentionChoices(storage.keepDeletedFilesDays(), storage.availableDeleteOptions(),
                                  storage.autoDeleteUserCanChange());
}

QString ScheduleSettingsViewModel::keepDeletedDescription() const {
    return Branding::Strings::keepDeletedDescription();
}

void ScheduleSettingsViewModel::updateSchedule() {
    const ScheduleChoices schedule =
        scheduleChoices(settings_.scheduleMode(), settings_.scheduleHour(), settings_.scheduleWeekday());
    if (schedule != schedule_) {
        // Assigned before the signal, so a handler that reads the properties gets the new values.
        schedule_ = schedule;
        emit scheduleChanged();
    }
}

void ScheduleSettingsViewModel::updateRetention() {
    RetentionChoices retention = retentionChoices(storage_.keepDeletedFilesDays(), storage_.availableDeleteOptions(),
                                                  storage_.autoDeleteUserCanChange());
    if (retention != retention_) {
        retention_ = std::move(retention);
        emit retentionChanged();
    }
}

void ScheduleSettingsViewModel::chooseMode(int index) {
    // scheduleModeAt would turn index -1 or 3 into realtime, so the range is checked before
    // sending.
    if (index >= 0 && index < modeNames_.size()) {
        commands_.setScheduleMode(scheduleModeAt(index));
    }
}

void ScheduleSettingsViewModel::chooseWeekday(int index) {
    if (index >= 0 && index < weekdayNames_.size()) {
        // Weekdays count from 1: index 0 sends 1, Monday.
        commands_.setScheduleWeekday(SettingRanges::kFirstWeekday + index);
    }
}

void ScheduleSettingsViewModel::chooseHour(int index) {
    if (index >= 0 && index < hourNames_.size()) {
        commands_.setScheduleHour(SettingRanges::kFirstHour + index);
    }
}

void ScheduleSettingsViewModel::setRetentionEnabled(bool enabled) {
    if (!retention_.switchEnabled) {
        return;
    }
    // Tests whether there is a value, not whether it is nonzero.
    if (const std::optional<qint64> days =
            retentionForSwitch(enabled, storage_.keepDeletedFilesDays(), storage_.availableDeleteOptions())) {
        commands_.setKeepDeletedFilesDays(*days);
    }
}

void ScheduleSettingsViewModel::chooseRetentionDays(int index) {
    // While retention is off the day list is empty, so each index is refused even if daysEnabled
    // is true.
    if (retention_.daysEnabled && index >= 0 && index < retention_.days.size()) {
        commands_.setKeepDeletedFilesDays(retention_.days[index]);
    }
}

}  // namespace quillborn::ui
