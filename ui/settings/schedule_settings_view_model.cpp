#include "ui/settings/schedule_settings_view_model.h"

#include "contract/branding.h"
#include "contract/setting_ranges.h"

namespace quillborn::ui {

ScheduleSettingsViewModel::ScheduleSettingsViewModel(app::DaemonManager& manager, QObject* parent)
    : QObject(parent),
      manager_(manager),
      modeNames_(scheduleModeNames()),
      weekdayNames_(ui::weekdayNames()),
      hourNames_(ui::hourNames()) {
    const app::SettingsState& settings = manager_.settings();
    connect(&settings, &app::SettingsState::scheduleModeChanged, this, &ScheduleSettingsViewModel::updateSchedule);
    connect(&settings, &app::SettingsState::scheduleHourChanged, this, &ScheduleSettingsViewModel::updateSchedule);
    connect(&settings, &app::SettingsState::scheduleWeekdayChanged, this, &ScheduleSettingsViewModel::updateSchedule);
    const app::StorageState& storage = manager_.storage();
    connect(&storage, &app::StorageState::keepDeletedFilesDaysChanged, this,
            &ScheduleSettingsViewModel::updateRetention);
    connect(&storage, &app::StorageState::availableDeleteOptionsChanged, this,
            &ScheduleSettingsViewModel::updateRetention);
    connect(&storage, &app::StorageState::autoDeleteUserCanChangeChanged, this,
            &ScheduleSettingsViewModel::updateRetention);
    schedule_ = scheduleChoices(settings.scheduleMode(), settings.scheduleHour(), settings.scheduleWeekday());
    retention_ = retentionChoices(storage.keepDeletedFilesDays(), storage.availableDeleteOptions(),
                                  storage.autoDeleteUserCanChange());
}

QString ScheduleSettingsViewModel::keepDeletedDescription() const {
    return Branding::Strings::keepDeletedDescription();
}

void ScheduleSettingsViewModel::updateSchedule() {
    const app::SettingsState& settings = manager_.settings();
    const ScheduleChoices schedule =
        scheduleChoices(settings.scheduleMode(), settings.scheduleHour(), settings.scheduleWeekday());
    if (schedule != schedule_) {
        schedule_ = schedule;
        emit scheduleChanged();
    }
}

void ScheduleSettingsViewModel::updateRetention() {
    const app::StorageState& storage = manager_.storage();
    RetentionChoices retention = retentionChoices(storage.keepDeletedFilesDays(), storage.availableDeleteOptions(),
                                                  storage.autoDeleteUserCanChange());
    if (retention != retention_) {
        retention_ = std::move(retention);
        emit retentionChanged();
    }
}

void ScheduleSettingsViewModel::chooseMode(int index) {
    if (index >= 0 && index < modeNames_.size()) {
        manager_.setScheduleMode(scheduleModeAt(index));
    }
}

void ScheduleSettingsViewModel::chooseWeekday(int index) {
    if (index >= 0 && index < weekdayNames_.size()) {
        manager_.setScheduleWeekday(SettingRanges::kFirstWeekday + index);
    }
}

void ScheduleSettingsViewModel::chooseHour(int index) {
    if (index >= 0 && index < hourNames_.size()) {
        manager_.setScheduleHour(SettingRanges::kFirstHour + index);
    }
}

void ScheduleSettingsViewModel::setRetentionEnabled(bool enabled) {
    const app::StorageState& storage = manager_.storage();
    if (!retention_.switchEnabled) {
        return;
    }
    if (const std::optional<qint64> days =
            retentionForSwitch(enabled, storage.keepDeletedFilesDays(), storage.availableDeleteOptions())) {
        manager_.setKeepDeletedFilesDays(*days);
    }
}

void ScheduleSettingsViewModel::chooseRetentionDays(int index) {
    if (retention_.daysEnabled && index >= 0 && index < retention_.days.size()) {
        manager_.setKeepDeletedFilesDays(retention_.days[index]);
    }
}

}  // namespace quillborn::ui
