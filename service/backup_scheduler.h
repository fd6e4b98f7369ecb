#pragma once

// The scheduler: at most one long-lived task that starts backups on its own.
//
//   realtime   sleep 10 s; loop: catch-up unless busy, unregistered or a run
//              ended < 300 s ago; sleep 12 h
//   daily      loop: sleep until the next hour:00 (>= 60 s; 3600 s when no
//   weekly     date matches); start unless busy or unregistered
//
// The mode is read when the scheduler starts; the loops read the hour and
// weekday afresh on every iteration. Every start goes through the owner's
// startBackup (whose reply is dropped), which applies the run-start guards.
// Starting a running scheduler changes nothing: a new mode takes effect
// through stop() and start(). Main thread only.

#include "contract/setting_modes.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/shared_task.h"
#include "service/backup_schedule.h"
#include "service/run_origin.h"

#include <QDateTime>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

class BackupScheduler {
public:
    struct Hooks {
        // A backup client is registered.
        std::function<bool()> hasClient;
        // A file-backup run is in flight.
        std::function<bool()> isRunBusy;
        // When the last successful run ended.
        std::function<std::optional<QDateTime>()> lastRunCompletedAt;
        // Starts a run through the run-start guards; the reply is dropped.
        std::function<QCoro::Task<void>(bool kickPhotos, RunOrigin origin)> startBackup;
        // The system's current time zone (read at every computation).
        std::function<QTimeZone()> timeZone = [] { return QTimeZone::systemTimeZone(); };
    };

    BackupScheduler(Clock& clock, Hooks hooks, log::Logger log);
    ~BackupScheduler();

    BackupScheduler(const BackupScheduler&) = delete;
    BackupScheduler& operator=(const BackupScheduler&) = delete;

    // The schedule as the application sent it (hour and weekday unchecked).
    void setSchedule(ScheduleMode mode, qint64 hour, qint64 weekday);
    ScheduleMode mode() const { return mode_; }
    qint64 hour() const { return hour_; }
    qint64 weekday() const { return weekday_; }

    bool isRunning() const { return task_.isValid(); }
    // Starts the loop of the current mode unless one runs.
    void start();
    // Cancels the loop; it ends at its next check or inside its sleep.
    void stop();

private:
    using Self = std::weak_ptr<BackupScheduler*>;
    static QCoro::Task<void> runPeriodicCatchup(Self self, Clock* clock, Hooks hooks, log::Logger log,
                                                CancellationToken token);
    static QCoro::Task<void> runTimer(Self self, Clock* clock, Hooks hooks, log::Logger log, bool weekly,
                                      CancellationToken token);

    Clock& clock_;
    Hooks hooks_;
    log::Logger log_;
    ScheduleMode mode_ = ScheduleMode::realtime;
    qint64 hour_ = 2;
    qint64 weekday_ = 1;
    SharedTask<void> task_;
    // Lets a loop, which may outlive this object, find it.
    std::shared_ptr<BackupScheduler*> self_;
};

}  // namespace quillborn
