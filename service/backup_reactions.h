#pragma once

// How the backup side follows the network and the volumes:
//
//   network lost   automatic work stops (scheduler, watcher, a busy run is
//                  cancelled), a Photos pass is parked after 30 s offline
//   network back   5 s later: the scheduler again (when armed), a catch-up
//                  run unless one ended moments ago, and the Photos pass a
//                  parking owes
//   unmounted      the selections on that volume need re-authorisation
//
// Main thread only; a member of the handler (backup_side.h).

#include "core/shared_task.h"
#include "service/backup_runs.h"
#include "service/backup_side.h"
#include "service/backup_triggers.h"
#include "service/photos_passes.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QMetaObject>
#include <chrono>

namespace quillborn {

class BackupReactions {
public:
    static constexpr std::chrono::seconds kReconnectDelay{5};
    static constexpr int kReconnectCancelWaits = 24;

    BackupReactions(BackupSide& side, BackupRuns& runs, BackupTriggers& triggers, PhotosPasses& photos);
    // Releases only what it holds: the observers' connections.
    ~BackupReactions();

    void handleNetworkChange(bool connected);
    bool isPausedForOffline() const { return side_.pausedForOffline; }
    // The work scheduled after the network came back stops.
    void cancelReconnect();

    void installVolumeObservers();

private:
    static QCoro::Task<void> reconnect(std::weak_ptr<BackupReactions> weak, Clock* clock, CancellationToken token);
    // The catch-up run after the network came back, unless busy or moments after a run.
    QCoro::Task<void> catchUpFiles();
    QCoro::Task<void> handleVolumeUnmounted(QString path);
    void handleVolumeMounted(const QString& path);

    BackupSide& side_;
    BackupRuns& runs_;
    BackupTriggers& triggers_;
    PhotosPasses& photos_;
    SharedTask<void> reconnectTask_;
    QList<QMetaObject::Connection> volumeObservers_;
};

}  // namespace quillborn
