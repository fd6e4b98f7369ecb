/*
 * Translates schedule modes to and from their stored texts and builds the settings from a store,
 * replacing absent or unusable values as it reads. Corrections are not written back, so the stored
 * value stays and is corrected again on the next read.
 */
#include "app/app_preferences.h"

#include <algorithm>

namespace quillborn::app {

QString scheduleModeRawValue(ScheduleMode mode) {
    switch (mode) {
    case ScheduleMode::realtime:
        return QStringLiteral("Direkt");
    case ScheduleMode::daily:
        return QStringLiteral("Dagligen");
    case ScheduleMode::weekly:
        return QStringLiteral("Veckovis");
    }
    return QStringLiteral("Direkt");
}

std::optional<ScheduleMode> scheduleModeFromRawValue(const QString& text) {
    // Searching through scheduleModeRawValue keeps the names in one place. The match is exact, so
    // `direkt` gives no mode.
    for (const ScheduleMode mode : allCases<ScheduleMode>()) {
        if (scheduleModeRawValue(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

AppPreferences AppPreferences::read(const PreferencesStore& store) {
    namespace K = PreferenceKeys;
    AppPreferences p;
    p.onboardingFoldersConfirmed = store.boolean(K::onboardingFoldersConfirmed).value_or(false);
    p.onboardingConfigureSkipped = store.boolean(K::onboardingConfigureSkipped).value_or(false);
    p.onboardingCompleteSeen = store.boolean(K::onboardingCompleteSeen).value_or(false);
    p.backupAutomationArmed = store.boolean(K::backupAutomationArmed).value_or(false);
    p.scheduleMode =
        scheduleModeFromRawValue(store.text(K::scheduleMode).value_or(QString())).value_or(ScheduleMode::realtime);
    // "Direkt" is realtime too, so an unknown text and the default agree.
    const std::optional<qint64> hour = store.integer(K::scheduleHour);
    // An hour outside the range is replaced, not clamped: 24 and -1 both become 2, while 0 is kept
    // as midnight.
    p.scheduleHour = hour && *hour >= 0 && *hour <= 23 ? *hour : 2;
    // An absent value becomes 0 and is then raised to 1, like a stored zero or negative one. There
    // is no upper bound here.
    p.scheduleWeekday = std::max<qint64>(store.integer(K::scheduleWeekday).value_or(0), 1);
    p.maxConcurrentUploads = std::max<qint64>(store.integer(K::maxConcurrentUploads).value_or(0), 1);
    p.uploadSpeedLimitBps = store.integer(K::uploadSpeedLimitBps).value_or(0);
    p.downloadSpeedLimitBps = store.integer(K::downloadSpeedLimitBps).value_or(0);
    return p;
}

}  // namespace quillborn::app
