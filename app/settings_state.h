/*
 * Gives screens read access to a cached copy of the preferences and to two values that belong to
 * the running application. The properties have no WRITE part, so QML can read and observe them but
 * cannot assign them. DaemonManager gets in through friendship and calls the private setters,
 * which change the cache first and then emit, so a slot that reads back sees the new value.
 */
#pragma once

// The application's own settings as the screens read them: the schedule and
// transfer settings it pushes to the service, automatic backup, and the
// first-run guide's flags with the guide's step that follows from them, the
// registration and the selections. Writes go through DaemonManager's setters,
// which store each value and tell the service.

#include "app/app_preferences.h"

#include <QObject>

namespace quillborn::app {

class DaemonManager;

class SettingsState : public QObject {
    Q_OBJECT
    Q_PROPERTY(ScheduleMode scheduleMode READ scheduleMode NOTIFY scheduleModeChanged)
    Q_PROPERTY(qint64 scheduleHour READ scheduleHour NOTIFY scheduleHourChanged)
    Q_PROPERTY(qint64 scheduleWeekday READ scheduleWeekday NOTIFY scheduleWeekdayChanged)
    Q_PROPERTY(qint64 maxConcurrentUploads READ maxConcurrentUploads NOTIFY maxConcurrentUploadsChanged)
    // Bits per second; 0: unlimited.
    Q_PROPERTY(qint64 uploadSpeedLimitBps READ uploadSpeedLimitBps NOTIFY uploadSpeedLimitBpsChanged)
    Q_PROPERTY(qint64 downloadSpeedLimitBps READ downloadSpeedLimitBps NOTIFY downloadSpeedLimitBpsChanged)
    Q_PROPERTY(bool backupAutomationArmed READ backupAutomationArmed NOTIFY backupAutomationArmedChanged)
    Q_PROPERTY(bool onboardingFoldersConfirmed READ onboardingFoldersConfirmed NOTIFY onboardingFoldersConfirmedChanged)
    Q_PROPERTY(bool onboardingConfigureSkipped READ onboardingConfigureSkipped NOTIFY onboardingConfigureSkippedChanged)
    Q_PROPERTY(bool onboardingCompleteSeen READ onboardingCompleteSeen NOTIFY onboardingCompleteSeenChanged)
    Q_PROPERTY(bool onboardingDismissedThisSession READ onboardingDismissedThisSession NOTIFY
                   onboardingDismissedThisSessionChanged)
    Q_PROPERTY(OnboardingStep onboardingStep READ onboardingStep NOTIFY onboardingStepChanged)
public:
    // The first-run guide's steps in order; None: no guide is due.
    enum class OnboardingStep { None, RegisterComputer, SelectFolders, Configure, Complete };
    // Registers the enumerator names with the meta-object system, so QML and QMetaEnum can look
    // them up by name.
    Q_ENUM(OnboardingStep)

    explicit SettingsState(const AppPreferences& stored, QObject* parent = nullptr);

    // Returns a reference to the live copy: later setter calls show through it, so take a copy
    // when a fixed snapshot is needed.
    const AppPreferences& preferences() const { return prefs_; }
    ScheduleMode scheduleMode() const { return prefs_.scheduleMode; }
    qint64 scheduleHour() const { return prefs_.scheduleHour; }
    qint64 scheduleWeekday() const { return prefs_.scheduleWeekday; }
    qint64 maxConcurrentUploads() const { return prefs_.maxConcurrentUploads; }
    // The unit is bits, while the service command takes bytes: -800 here goes out as -100.
    qint64 uploadSpeedLimitBps() const { return prefs_.uploadSpeedLimitBps; }
    qint64 downloadSpeedLimitBps() const { return prefs_.downloadSpeedLimitBps; }
    bool backupAutomationArmed() const { return prefs_.backupAutomationArmed; }
    bool onboardingFoldersConfirmed() const { return prefs_.onboardingFoldersConfirmed; }
    bool onboardingConfigureSkipped() const { return prefs_.onboardingConfigureSkipped; }
    bool onboardingCompleteSeen() const { return prefs_.onboardingCompleteSeen; }
    bool onboardingDismissedThisSession() const { return onboardingDismissedThisSession_; }
    OnboardingStep onboardingStep() const { return onboardingStep_; }

signals:
    // The signals carry no argument because assignAndNotify accepts a pointer to a member function
    // without parameters; a slot reads the new value through the getter.
    void scheduleModeChanged();
    void scheduleHourChanged();
    void scheduleWeekdayChanged();
    void maxConcurrentUploadsChanged();
    void uploadSpeedLimitBpsChanged();
    void downloadSpeedLimitBpsChanged();
    void backupAutomationArmedChanged();
    void onboardingFoldersConfirmedChanged();
    void onboardingConfigureSkippedChanged();
    void onboardingCompleteSeenChanged();
    void onboardingDismissedThisSessionChanged();
    void onboardingStepChanged();

private:
    friend class DaemonManager;

    // These setters touch memory alone. Calling one without the matching store and push would
    // leave the screens showing a value that the preferences and the service do not have.
    void setScheduleMode(ScheduleMode mode);
    void setScheduleHour(qint64 hour);
    void setScheduleWeekday(qint64 weekday);
    void setMaxConcurrentUploads(qint64 count);
    void setUploadSpeedLimitBps(qint64 bitsPerSecond);
    void setDownloadSpeedLimitBps(qint64 bitsPerSecond);
    void setBackupAutomationArmed(bool armed);
    void setOnboardingFoldersConfirmed(bool value);
    void setOnboardingConfigureSkipped(bool value);
    void setOnboardingCompleteSeen(bool value);
    void setOnboardingDismissedThisSession(bool value);
    void setOnboardingStep(OnboardingStep step);

    AppPreferences prefs_;
    // Starts false with each new object, whatever the stored preferences say.
    bool onboardingDismissedThisSession_ = false;
    // The flag setters do not recompute this step. Whoever changes one of its inputs must also
    // call setOnboardingStep, or the guide stays where it was.
    OnboardingStep onboardingStep_ = OnboardingStep::None;
};

}  // namespace quillborn::app
