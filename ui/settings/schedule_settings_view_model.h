#pragma once

// The schedule and retention block: when the service backs up on its own,
// and whether (and after how long) files deleted here are deleted on the
// server too. It reads the settings and storage slices; every choice goes
// to the settings commands, which store it and tell the service; the block
// shows what the state says, never a value of its own.

#include "app/commands.h"
#include "app/settings_state.h"
#include "app/storage_state.h"
#include "ui/settings/retention_choices.h"
#include "ui/settings/schedule_choices.h"

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QStringList>

namespace quillborn::ui {

class ScheduleSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The Settings tab makes it from the application's state.")
    Q_PROPERTY(QStringList modeNames READ modeNames CONSTANT)
    Q_PROPERTY(QStringList weekdayNames READ weekdayNames CONSTANT)
    Q_PROPERTY(QStringList hourNames READ hourNames CONSTANT)
    Q_PROPERTY(int modeIndex READ modeIndex NOTIFY scheduleChanged)
    Q_PROPERTY(bool showsWeekday READ showsWeekday NOTIFY scheduleChanged)
    Q_PROPERTY(bool showsHour READ showsHour NOTIFY scheduleChanged)
    Q_PROPERTY(int weekdayIndex READ weekdayIndex NOTIFY scheduleChanged)
    Q_PROPERTY(int hourIndex READ hourIndex NOTIFY scheduleChanged)
    Q_PROPERTY(bool retentionEnabled READ retentionEnabled NOTIFY retentionChanged)
    Q_PROPERTY(bool retentionSwitchEnabled READ retentionSwitchEnabled NOTIFY retentionChanged)
    Q_PROPERTY(bool showsRetentionDays READ showsRetentionDays NOTIFY retentionChanged)
    Q_PROPERTY(bool retentionDaysEnabled READ retentionDaysEnabled NOTIFY retentionChanged)
    Q_PROPERTY(QStringList retentionDayLabels READ retentionDayLabels NOTIFY retentionChanged)
    Q_PROPERTY(int retentionDayIndex READ retentionDayIndex NOTIFY retentionChanged)
    Q_PROPERTY(QString keepDeletedDescription READ keepDeletedDescription CONSTANT)
public:
    ScheduleSettingsViewModel(const app::SettingsState& settings, const app::StorageState& storage,
                              app::SettingsCommands& commands, QObject* parent = nullptr);

    QStringList modeNames() const { return modeNames_; }
    QStringList weekdayNames() const { return weekdayNames_; }
    QStringList hourNames() const { return hourNames_; }
    int modeIndex() const { return schedule_.modeIndex; }
    bool showsWeekday() const { return schedule_.showsWeekday; }
    bool showsHour() const { return schedule_.showsHour; }
    int weekdayIndex() const { return schedule_.weekdayIndex; }
    int hourIndex() const { return schedule_.hourIndex; }
    bool retentionEnabled() const { return retention_.enabled; }
    bool retentionSwitchEnabled() const { return retention_.switchEnabled; }
    bool showsRetentionDays() const { return retention_.showsDays; }
    bool retentionDaysEnabled() const { return retention_.daysEnabled; }
    QStringList retentionDayLabels() const { return retention_.labels; }
    int retentionDayIndex() const { return retention_.selected; }
    QString keepDeletedDescription() const;

    // Each choice is sent, also a choice of the value already set: the
    // service hears the schedule again.
    Q_INVOKABLE void chooseMode(int index);
    Q_INVOKABLE void chooseWeekday(int index);
    Q_INVOKABLE void chooseHour(int index);
    Q_INVOKABLE void setRetentionEnabled(bool enabled);
    Q_INVOKABLE void chooseRetentionDays(int index);

signals:
    void scheduleChanged();
    void retentionChanged();

private:
    void updateSchedule();
    void updateRetention();

    const app::SettingsState& settings_;
    const app::StorageState& storage_;
    app::SettingsCommands& commands_;
    const QStringList modeNames_;
    const QStringList weekdayNames_;
    const QStringList hourNames_;
    ScheduleChoices schedule_;
    RetentionChoices retention_;
};

}  // namespace quillborn::ui
