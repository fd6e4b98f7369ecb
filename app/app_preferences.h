#pragma once

// The application's own settings as kept in its preferences domain, read with
// the corrections a value stored by other means needs (an hour out of range,
// a count below one). A value the application wrote always reads back as it
// was written.

#include "contract/setting_modes.h"
#include "core/preferences.h"

#include <QString>
#include <optional>

namespace quillborn::app {

// The schedule mode as the preferences store it, its Swedish name ("Direkt",
// "Dagligen", "Veckovis"); the service is sent rawValue(mode) instead.
QString scheduleModeRawValue(ScheduleMode mode);
std::optional<ScheduleMode> scheduleModeFromRawValue(const QString& text);

namespace PreferenceKeys {
inline const QString onboardingFoldersConfirmed = QStringLiteral("onboardingFoldersConfirmed");
inline const QString onboardingConfigureSkipped = QStringLiteral("onboardingConfigureSkipped");
inline const QString onboardingCompleteSeen = QStringLiteral("onboardingCompleteSeen");
inline const QString backupAutomationArmed = QStringLiteral("backupAutomationArmed");
inline const QString scheduleMode = QStringLiteral("scheduleMode");
inline const QString scheduleHour = QStringLiteral("scheduleHour");
inline const QString scheduleWeekday = QStringLiteral("scheduleWeekday");
inline const QString maxConcurrentUploads = QStringLiteral("maxConcurrentUploads");
inline const QString uploadSpeedLimitBps = QStringLiteral("uploadSpeedLimitBps");
inline const QString downloadSpeedLimitBps = QStringLiteral("downloadSpeedLimitBps");
// Set once the guide flags were derived for a computer set up without them.
inline const QString onboardingMigrated = QStringLiteral("onboardingMigrated");
}  // namespace PreferenceKeys

struct AppPreferences {
    bool onboardingFoldersConfirmed = false;
    bool onboardingConfigureSkipped = false;
    bool onboardingCompleteSeen = false;
    bool backupAutomationArmed = false;
    ScheduleMode scheduleMode = ScheduleMode::realtime;
    qint64 scheduleHour = 2;
    qint64 scheduleWeekday = 1;
    qint64 maxConcurrentUploads = 1;
    qint64 uploadSpeedLimitBps = 0;  // bits per second; 0 = unlimited
    qint64 downloadSpeedLimitBps = 0;

    // Reads only; writes nothing.
    static AppPreferences read(const PreferencesStore& store);

    friend bool operator==(const AppPreferences&, const AppPreferences&) = default;
};

}  // namespace quillborn::app
