#pragma once

// What starts file runs on its own once the application has armed
// automation: the schedule (real-time catch-ups, daily or weekly runs) and,
// in real-time mode, the file watcher over the active selections. Every start
// goes through the runs' one guarded start.
//
// Main thread only; a member of the handler (backup_side.h).

#include "service/backup_runs.h"
#include "service/backup_scheduler.h"
#include "service/backup_side.h"
#include "service/fs_watcher.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace quillborn {

class BackupTriggers {
public:
    BackupTriggers(BackupSide& side, BackupRuns& runs);

    void setBackupAutomationArmed(bool armed);
    void setSchedule(QString mode, qint64 hour, qint64 weekday);
    bool isAutomationArmed() const { return isAutomationArmed_; }

    // The scheduler of the current mode, and the watcher reload in real-time
    // mode, unless the scheduler already runs.
    void startScheduler();
    void stopScheduler() { scheduler_.stop(); }
    bool isSchedulerRunning() const { return scheduler_.isRunning(); }

    // The watcher over the active selections (real-time mode and a client
    // only); stopped without selections or client.
    QCoro::Task<void> reloadFSWatcher();
    void reloadFSWatcherLater();
    // `drop`: the watcher goes too; else it is only stopped.
    void stopFSWatcher(bool drop);
    const FSWatcher* fsWatcher() const { return fsWatcher_.get(); }

private:
    void handleFSWatcherTrigger();

    BackupSide& side_;
    BackupRuns& runs_;
    bool isAutomationArmed_ = false;
    BackupScheduler scheduler_;
    std::unique_ptr<FSWatcher> fsWatcher_;
};

}  // namespace quillborn
