// Automation, the schedule and the real-time trigger of the file watcher.

#include "service/backup_handler.h"

namespace quillborn {

// Controls when backups start by themselves, through the armed flag, the schedule and the file
// watcher. The scheduler starts only while automation is armed and a client id can be resolved.
// The watcher is reloaded in a detached task, because its paths have to be read from the store
// first, and its trigger ends in startBackup without Photos.
void BackupHandler::setBackupAutomationArmed(bool armed) {
    if (armed == isAutomationArmed_) {
        return;
    }
    isAutomationArmed_ = armed;
    log_.info(QStringLiteral("Automation armed: %1"), {log::pub(armed)});
    if (!armed) {
        // A running backup, the reconnect task and a Photos pass go on.
        scheduler_.stop();
        stopFSWatcher(true);
        return;
    }
    if (!resolveClientId()) {
        return;  // started once the registration is ready
    }
    startScheduler();
    reloadFSWatcherLater();
}

void BackupHandler::setSchedule(QString mode, qint64 hour, qint64 weekday) {
    // An unknown mode falls back to realtime instead of being refused; the log shows the text as
    // received.
    const ScheduleMode parsed = fromRawValue<ScheduleMode>(mode).value_or(ScheduleMode::realtime);
    log_.info(QStringLiteral("Schedule set to %1, hour=%2, weekday=%3"),
              {log::pub(mode), log::pub(hour), log::pub(weekday)});
    // Without this stop, startScheduler would find the scheduler running and return without
    // starting it on the new schedule.
    scheduler_.stop();
    scheduler_.setSchedule(parsed, hour, weekday);
    stopFSWatcher(true);
    if (!isAutomationArmed_ || !resolveClientId()) {
        return;
    }
    startScheduler();
    reloadFSWatcherLater();
}

void BackupHandler::startScheduler() {
    if (scheduler_.isRunning()) {
        return;
    }
    if (scheduler_.mode() == ScheduleMode::realtime) {
        reloadFSWatcherLater();
    }
    scheduler_.start();
}

void BackupHandler::reloadFSWatcherLater() {
    fireAndForget(reloadFSWatcher(), log_, QStringLiteral("watcher reload"));
}

void BackupHandler::handleFSWatcherTrigger() {
    const Weak weak = weak_from_this();
    fireAndForget(
        [](Weak weak) -> QCoro::Task<void> {
            const std::shared_ptr<BackupHandler> self = weak.lock();
            // A change seen during a run starts nothing and is not queued here.
            if (!self || self->isRunBusy()) {
                co_return;
            }
            self->log_.info(QStringLiteral("FSWatcher triggered backup"));
            co_await self->startBackup(false, RunOrigin::realtime);
        }(weak),
        log_, QStringLiteral("file-change backup"));
}

}  // namespace quillborn
