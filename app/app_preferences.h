#pragma once

// The application's own settings as kept in its preferences domain, read with
// the corrections a value stored by other means needs (an hour out of range,
// a count below one). A value the application wrote always reads back as it
// was written.

#include "core/preferences.h"

#include <QString>
#include <optional>

namespace quillborn::app {

// How often the service backs up; the stored text is the Swedish name.
enum class ScheduleMode { realtime, daily, weekly };

// "Direkt", "Dagligen", "Veckovis".
QString scheduleModeRawValue(ScheduleMode mode);
std::optional<ScheduleMode> scheduleModeFromRawValue(const QString& text);
// "realtime", "daily", "weekly": what setSchedule carries.
QString scheduleModeCommandValue(ScheduleMode mode);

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
