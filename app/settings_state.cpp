/*
 * Writes single settings into the in-memory preferences, or into one of the two members kept
 * beside them, and announces each change with its own signal. Nothing here checks a range, stores
 * to disk or sends a command; the caller does that around the setter. A new setting needs a field,
 * a setter and a signal that are passed together to assignAndNotify.
 */
#include "app/settings_state.h"

#include "app/state_slice.h"

namespace quillborn::app {

// Takes its own copy of the preferences and emits nothing, so observers must read the starting
// values themselves.
SettingsState::SettingsState(const AppPreferences& stored, QObject* parent) : QObject(parent), prefs_(stored) {}

void SettingsState::setScheduleMode(ScheduleMode mode) {
    assignAndNotify(this, prefs_.scheduleMode, mode, &SettingsState::scheduleModeChanged);
}

void SettingsState::setScheduleHour(qint64 hour) {
    assignAndNotify(this, prefs_.scheduleHour, hour, &SettingsState::scheduleHourChanged);
}

void SettingsState::setScheduleWeekday(qint64 weekday) {
    assignAndNotify(this, prefs_.scheduleWeekday, weekday, &SettingsState::scheduleWeekdayChanged);
}

void SettingsState::setMaxConcurrentUploads(qint64 count) {
    assignAndNotify(this, prefs_.maxConcurrentUploads, count, &SettingsState::maxConcurrentUploadsChanged);
}

// A negative limit is held as given; the value is neither clamped nor converted to bytes here.
void SettingsState::setUploadSpeedLimitBps(qint64 bitsPerSecond) {
    assignAndNotify(this, prefs_.uploadSpeedLimitBps, bitsPerSecond, &SettingsState::uploadSpeedLimitBpsChanged);
}

void SettingsState::setDownloadSpeedLimitBps(qint64 bitsPerSecond) {
    assignAndNotify(this, prefs_.downloadSpeedLimitBps, bitsPerSecond, &SettingsState::downloadSpeedLimitBpsChanged);
}

void SettingsState::setBackupAutomationArmed(bool armed) {
    assignAndNotify(this, prefs_.backupAutomationArmed, armed, &SettingsState::backupAutomationArmedChanged);
}

void SettingsState::setOnboardingFoldersConfirmed(bool value) {
    assignAndNotify(this, prefs_.onboardingFoldersConfirmed, value, &SettingsState::onboardingFoldersConfirmedChanged);
}

void SettingsState::setOnboardingConfigureSkipped(bool value) {
    assignAndNotify(this, prefs_.onboardingConfigureSkipped, value, &SettingsState::onboardingConfigureSkippedChanged);
}

void SettingsState::setOnboardingCompleteSeen(bool value) {
    assignAndNotify(this, prefs_.onboardingCompleteSeen, value, &SettingsState::onboardingCompleteSeenChanged);
}

// The flag lives outside prefs_, so a copy taken through preferences() does not carry it.
void SettingsState::setOnboardingDismissedThisSession(bool value) {
    assignAndNotify(this, onboardingDismissedThisSession_, value,
                    &SettingsState::onboardingDismissedThisSessionChanged);
}

void SettingsState::setOnboardingStep(OnboardingStep step) {
    assignAndNotify(this, onboardingStep_, step, &SettingsState::onboardingStepChanged);
}

}  // namespace quillborn::app
