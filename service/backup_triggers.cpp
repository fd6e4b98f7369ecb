/*
 * Starts file backups without the user's request, from a scheduler and from a file watcher. Both
 * lead to the runs' startBackup(): the scheduler through the hooks given to it at construction,
 * the watcher through handleFSWatcherTrigger(). Arming automation or changing the schedule starts
 * them only when automation is armed and a client is known. The watcher is brought up to date by a
 * detached coroutine that reads the selections, so the mode can change while it is suspended.
 */
#include "service/backup_triggers.h"

#include "service/backup_schedule.h"
#include "service/error_text.h"

namespace quillborn {

BackupTriggers::BackupTriggers(BackupSide& side, BackupRuns& runs)
    : side_(side),
      runs_(runs),
      scheduler_(*side.seams.clock,
                 BackupScheduler::Hooks{
                     .hasClient = [this] { return side_.resolveClientId().has_value(); },
                     .isRunBusy = [this] { return runs_.isRunBusy(); },
                     .lastRunCompletedAt = [this] { return runs_.lastRunCompletedAt(); },
                     .startBackup = [this](bool kickPhotos, RunOrigin origin) -> QCoro::Task<void> {
                         // The scheduler's loops end with the handler, so `this` is alive here.
                         const std::shared_ptr<void> alive = side_.keepAlive();
                         co_await runs_.startBackup(kickPhotos, origin);
                     },
                     .timeZone = side.seams.timeZone,
                 },
                 side.log) {}

void BackupTriggers::setBackupAutomationArmed(bool armed) {
    // Arming twice must not restart the scheduler or reload the watcher.
    if (armed == isAutomationArmed_) {
        return;
    }
    // Stored before the client is looked up, so the wish to run is kept even when nothing can
    // start yet.
    isAutomationArmed_ = armed;
    side_.log.info(QStringLiteral("Automation armed: %1"), {log::pub(armed)});
    if (!armed) {
        // A running backup, the reconnect task and a Photos pass go on.
        scheduler_.stop();
        stopFSWatcher(true);
        return;
    }
    if (!side_.resolveClientId()) {
        return;  // started once the registration is ready
    }
    startScheduler();
    reloadFSWatcherLater();
}

void BackupTriggers::setSchedule(QString mode, qint64 hour, qint64 weekday) {
    // An unknown mode text falls back to real-time; the log line below still shows the text as
    // received.
    const ScheduleMode parsed = fromRawValue<ScheduleMode>(mode).value_or(ScheduleMode::realtime);
    side_.log.info(QStringLiteral("Schedule set to %1, hour=%2, weekday=%3"),
                   {log::pub(mode), log::pub(hour), log::pub(weekday)});
    // startScheduler() does nothing while the scheduler runs, so it has to be stopped before the
    // new schedule can take effect.
    scheduler_.stop();
    scheduler_.setSchedule(parsed, hour, weekday);
    stopFSWatcher(true);
    if (!isAutomationArmed_ || !side_.resolveClientId()) {
        return;
    }
    startScheduler();
    reloadFSWatcherLater();
}

void BackupTriggers::startScheduler() {
    if (scheduler_.isRunning()) {
        return;
    }
    if (scheduler_.mode() == ScheduleMode::realtime) {
        reloadFSWatcherLater();
    }
    scheduler_.start();
}

void BackupTriggers::reloadFSWatcherLater() {
    fireAndForget(reloadFSWatcher(), side_.log, QStringLiteral("watcher reload"));
}

QCoro::Task<void> BackupTriggers::reloadFSWatcher() {
    // The reload runs detached, so it must hold the handler itself while the database is read.
    const std::shared_ptr<void> alive = side_.keepAlive();
    const std::optional<QString> clientId = side_.resolveClientId();
    if (scheduler_.mode() != ScheduleMode::realtime || !clientId) {
        // Stopped but kept, so a later reload can start the same watcher again.
        stopFSWatcher(false);
        co_return;
    }
    QList<SelectionPath> rows;
    try {
        rows = co_await side_.seams.stateDB->activeSelections(*clientId);
    } catch (const std::exception& error) {
        side_.log.error(QStringLiteral("Failed to load selections for watcher: %1"), {log::pub(errorText(error))});
        // A failed read leaves the present watcher as it is.
        co_return;
    }
    // A switch to daily or weekly while the selections were read has stopped
    // the watcher; starting one now would run real-time backups in that mode.
    if (scheduler_.mode() != ScheduleMode::realtime) {
        co_return;
    }
    QStringList paths;
    for (const SelectionPath& row : rows) {
        paths.append(row.localPath);
    }
    if (paths.isEmpty()) {
        stopFSWatcher(true);
        co_return;
    }
    if (!fsWatcher_) {
        // The callback holds only a weak reference: a strong one would let the watcher keep alive
        // the handler that owns it.
        const std::weak_ptr<BackupTriggers> weak = side_.watch(this);
        fsWatcher_ = std::make_unique<FSWatcher>(*side_.seams.clock, [weak] {
            if (const std::shared_ptr<BackupTriggers> triggers = weak.lock()) {
                triggers->handleFSWatcherTrigger();
            }
        });
    }
    fsWatcher_->start(paths);
}

void BackupTriggers::stopFSWatcher(bool drop) {
    if (fsWatcher_) {
        fsWatcher_->stop();
        if (drop) {
            fsWatcher_.reset();
        }
    }
}

void BackupTriggers::handleFSWatcherTrigger() {
    // Passed as a parameter, not captured: the lambda object is gone after this statement, while
    // the coroutine's frame keeps its own copy of the parameter.
    const std::weak_ptr<BackupTriggers> weak = side_.watch(this);
    fireAndForget(
        [](std::weak_ptr<BackupTriggers> weak) -> QCoro::Task<void> {
            const std::shared_ptr<BackupTriggers> self = weak.lock();
            // A change reported during a run is dropped here, not queued.
            if (!self || self->runs_.isRunBusy()) {
                co_return;
            }
            self->side_.log.info(QStringLiteral("FSWatcher triggered backup"));
            co_await self->runs_.startBackup(false, RunOrigin::realtime);
        }(weak),
        side_.log, QStringLiteral("file-change backup"));
}

}  // namespace quillborn
