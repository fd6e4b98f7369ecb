#pragma once

// Photos restores of the registered client: one at a time, under a run lease,
// in a task of their own. Its states reach the application as
// photosRestoreStateChanged events (started, each progress report, done or
// failed), and the lease's release starts the catch-up of a backup trigger
// refused meanwhile.
//
//   start   duplicate? ok -> run lease (refused: run_start_refusals.h)
//           -> session, client and folder -> the restore service on one
//           transport -> fetchingManifest -> task, reply ok
//   task    the export -> done (with its warnings), Avbruten or failed ->
//           task cleared, lease released
//
// The restore side of the run lock, kept beside the file restore
// (restore_handler.h) but fed by the backup side's registered client.
//
// Main thread only; a member of the handler (backup_side.h).

#include "core/cancellation.h"
#include "core/shared_task.h"
#include "engine/run_lease.h"
#include "service/backup_side.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

namespace quillborn {

class BackupRuns;
class PhotosRestoreService;

class PhotosRestores {
public:
    PhotosRestores(BackupSide& side, BackupRuns& runs);

    QCoro::Task<EngineResponse> start(QString destinationRoot);
    const std::optional<SharedTask<void>>& currentTask() const { return currentTask_; }
    // Cancels the running restore without waiting; it ends through its own path.
    void cancelCurrent();
    // Cancels and awaits a running restore and forgets it.
    QCoro::Task<void> stop();

private:
    using Weak = std::weak_ptr<PhotosRestores>;

    static QCoro::Task<void> run(Weak weak, std::shared_ptr<PhotosRestoreService> service, QString destination,
                                 QDateTime startedAt, std::shared_ptr<RunLease> lease, CancellationToken cancel);
    void catchUpWhenReleased(RunLease& lease);
    void finish(RunLease& lease);
    void reportProgress(qint64 filesWritten, qint64 resourcesDownloaded, qint64 missingResources);

    BackupSide& side_;
    BackupRuns& runs_;
    std::optional<SharedTask<void>> currentTask_;
};

}  // namespace quillborn
