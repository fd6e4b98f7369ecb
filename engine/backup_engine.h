#pragma once

// BackupEngine performs the backup runs of one registered backup client, one
// run at a time:
//
//   start      reset bookkeeping, events left in progress -> pending,
//              index (events into the state database), tidy deferred deletions
//   event loop pause gate -> claim one event (by depth, then id) -> dispatch:
//                createFolder: barrier (await every upload), create, hand the id on
//                moveFile:     RenameMoveExecutor (no barrier)
//                uploadFile:   FIFO slot wait, then an upload task of its own
//   drain      await the remaining uploads; storage full / server failing -> give up
//   end        deferred deletions past retention, re-upload-loop warning,
//              summary, translations sidecar, done
//
// Each upload runs as its own task (not a child of the run) with a fresh
// UploadCoordinator; the run awaits the oldest when all slots are taken, and
// cancel() or the run's clean-up cancels and awaits them.
//
// Main-thread object, owned through a shared_ptr: the run and every upload
// task hold a strong reference until they end, so dropping the owner's
// reference mid-run is safe. The progress is published through the
// BackupRunProgress it implements and the onStateChanged callback; the
// engine knows nothing of IPC.

#include "api/bandwidth_throttle.h"
#include "api/files_api.h"
#include "api/upload_api.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "core/shared_task.h"
#include "engine/backup_run_progress.h"
#include "engine/backup_run_types.h"
#include "engine/engine_error.h"
#include "engine/finished_upload_batch.h"
#include "files/file_system.h"
#include "indexer/indexer.h"
#include "persistence/backup_run_store.h"
#include "upload/upload_coordinator.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillborn {

class BackupEngine final : public BackupRunProgress, public std::enable_shared_from_this<BackupEngine> {
public:
    using State = BackupRunState;
    using Progress = BackupProgress;
    using Summary = BackupSummary;
    using FailedItem = BackupFailedItem;
    using FilteredItem = BackupFilteredItem;

    static constexpr qint64 succeededPathsCap = 1000;
    static constexpr qint64 recentlyCompletedCap = 5;
    // Unchanged uploads in a row after which a path is suspected of looping.
    static constexpr qint64 reuploadLoopThreshold = 3;
    // Consecutive server failures after which the run gives up.
    static constexpr qint64 serverFailureLimit = 3;
    static constexpr qint64 defaultMaxConcurrentUploads = 5;

    // Makes the fresh coordinator of one upload (over the engine's upload API
    // and resume database).
    using CoordinatorFactory = std::function<std::shared_ptr<UploadCoordinator>()>;

    struct Collaborators {
        std::shared_ptr<FilesAPI> filesAPI;
        // The state database as a run sees it.
        std::shared_ptr<BackupRunStore> stateDB;
        std::shared_ptr<Indexer> indexer;
        // The coordinator the service keeps beside the engine; the engine only
        // cancels it in cancel().
        std::shared_ptr<UploadCoordinator> uploadCoordinator;
        // For the translations sidecar's single-request upload.
        std::shared_ptr<UploadAPI> uploadAPI;
        CoordinatorFactory makeCoordinator;
        // Local file checks (moves, the upload ledger) and move hashing; the
        // pools must outlive the engine.
        std::shared_ptr<const FileSystem> fileSystem;
        QThreadPool* workers = nullptr;
        QThreadPool* hashing = nullptr;
        // Every wait and every "now"; must outlive the engine.
        Clock* clock = nullptr;
    };

    static std::shared_ptr<BackupEngine> create(Collaborators collaborators, QString clientId, QString rootFolderId);
    ~BackupEngine() override;

    BackupEngine(const BackupEngine&) = delete;
    BackupEngine& operator=(const BackupEngine&) = delete;

    // One backup run: its summary, or the error that ended it unchanged
    // (CancelledError, the APIError of a run given up, a database error).
    // Throws EngineError::alreadyRunning while a run is active.
    QCoro::Task<Summary> run();
    // Cancels the run task, if any; waits for nothing.
    void requestCancel();
    // Cancels the run, the shared coordinator and every upload, and returns
    // once the upload tasks have ended. Leaves `state` as it is.
    QCoro::Task<void> cancel();
    // Holds the run before its next event, and the uploads under way before
    // their next chunk, until `until`.
    void pause(QDateTime until);
    void resume();

    bool isRunning() const { return currentTask_.isValid(); }
    const State& state() const override { return state_; }
    qint64 cumulativeBytesUploaded() const override;
    const QStringList& recentlyCompletedPaths() const override { return recentlyCompletedPaths_; }
    const std::vector<std::shared_ptr<UploadCoordinator>>& activeCoordinators() const { return activeCoordinators_; }
    const std::optional<QDateTime>& pausedUntil() const { return pausedUntil_; }
    const QString& clientId() const { return clientId_; }
    const QString& rootFolderId() const { return rootFolderId_; }
    // Translations sidecars this engine built: one per run whose sidecar
    // sources changed or whose settled sidecar the server lost (diagnostics
    // and tests).
    qint64 sidecarBuilds() const { return sidecarBuilds_; }

    // -1: never delete orphaned server items; 0: at once; n: after n days.
    qint64 keepDeletedFilesDays() const { return keepDeletedFilesDays_; }
    void setKeepDeletedFilesDays(qint64 days) { keepDeletedFilesDays_ = days; }
    qint64 maxConcurrentUploads() const { return maxConcurrentUploads_; }
    // Clamped to at least 1: the slot wait needs a free slot to ever end.
    void setMaxConcurrentUploads(qint64 count);
    const std::shared_ptr<BandwidthThrottle>& uploadThrottle() const { return uploadThrottle_; }
    void setUploadThrottle(std::shared_ptr<BandwidthThrottle> throttle) { uploadThrottle_ = std::move(throttle); }

    // Called with the selection roots whose volume is absent or unreachable.
    std::function<void(const QStringList&)> onUnreachableSelections;
    // Called after every write of the state (also when it did not change).
    std::function<void(const State&)> onStateChanged;

    // Wall-time helpers of the run, saturating at the dates the state
    // database can order (years 0001 to 9999) instead of overflowing.
    static QDateTime saturatingAddSeconds(const QDateTime& date, qint64 seconds);
    // The cut-off of deferred deletions due under a retention of `days`
    // (0: all of them; negative: none, std::nullopt).
    static std::optional<QDateTime> retentionCutoff(const QDateTime& now, qint64 days);
    // True for transport failures and 5xx answers of the upload and API
    // layers: the uploads that count towards giving the run up.
    static bool isServerFailure(const std::exception_ptr& error);

private:
    struct RunTally;
    using UploadTask = SharedTask<UploadOutcome>;

    BackupEngine(Collaborators collaborators, QString clientId, QString rootFolderId);

    void setState(State state);

    // The run (backup_run.cpp).
    QCoro::Task<Summary> performRun(CancellationToken cancel);
    // The run's records of the last run emptied.
    void forgetLastRun();
    // The index pass, and what it tells the run and the store before any event runs.
    QCoro::Task<Indexer::IndexResult> indexForRun(CancellationToken cancel);
    QCoro::Task<void> eventLoop(RunTally& tally, CancellationToken cancel);
    QCoro::Task<void> waitOutPause(CancellationToken cancel);
    // Awaits every upload in flight and forgets them.
    QCoro::Task<void> drainUploads(RunTally& tally);
    QCoro::Task<void> waitForUploadSlot(RunTally& tally, CancellationToken cancel);
    // The uploads that have ended, tallied and forgotten without waiting.
    QCoro::Task<void> reapEndedUploads(RunTally& tally);
    // How many events the next claim takes: one per upload slot, so that a
    // steady run of small files claims a slot's worth of events per write
    // instead of one event per write as slots free one at a time. Events
    // claimed but not started when a run stops stay in progress until the
    // next run makes them pending again, as a started one does.
    qint64 claimLimit(const RunTally& tally) const;
    // Ends the run with its reason once it gave up (out of space, a failing server).
    void throwIfGivenUp(const RunTally& tally);
    QCoro::Task<void> awaitAndTally(UploadTask task, RunTally& tally);
    QCoro::Task<void> cleanUpAfterError();
    void publishItem(const RunTally& tally, const QString& item);
    // A folder creation or a move, awaited in the loop: done once it is on
    // the server; a failure is counted and the loop goes on.
    QCoro::Task<void> runInPlace(BackupEvent event, RunTally& tally, CancellationToken cancel);
    QCoro::Task<void> handleFolderOrMoveFailure(BackupEvent event, std::exception_ptr error, RunTally& tally);
    // `evidenceFailure`: why voiding the path's old evidence failed at the claim.
    void dispatchUpload(BackupEvent event, std::optional<QString> evidenceFailure);
    QCoro::Task<void> moveFile(BackupEvent event, CancellationToken cancel);

    // Orphans and the end of the run (run_end.cpp).
    QCoro::Task<Summary> finishRun(RunTally& tally, QList<Indexer::OrphanItem> orphans, CancellationToken cancel);
    QCoro::Task<void> deleteDueItem(DeferredDeletion item, RunTally& tally, CancellationToken cancel);

    // Event operations (event_operations.cpp).
    QCoro::Task<void> createFolder(BackupEvent event, CancellationToken cancel);
    QCoro::Task<UploadOutcome> uploadFile(std::shared_ptr<UploadCoordinator> coordinator, BackupEvent event,
                                          std::optional<QString> evidenceFailure, CancellationToken cancel);
    static std::optional<QString> refusalBeforeUpload(const BackupEvent& event,
                                                      const std::optional<QString>& evidenceFailure);
    // Hands the upload's records to the batch, which removes the resume row
    // (in `rowStore`) once they are written.
    void recordSucceededUpload(const BackupEvent& event, const UploadResult& result,
                               std::shared_ptr<ResumeDB> rowStore);
    QCoro::Task<UploadOutcome> failedUploadOutcome(BackupEvent event, std::exception_ptr error);
    std::optional<UploadEvidenceRecord> evidenceRecord(const std::optional<UploadEvidence>& evidence,
                                                       const QString& serverPath) const;
    void noteSucceeded(const QString& path);
    void retireCoordinator(const std::shared_ptr<UploadCoordinator>& coordinator);
    static qint64 bytesShownBy(const UploadCoordinator& coordinator);

    // translations_sidecar_upload.cpp
    QCoro::Task<void> uploadTranslationsSidecar(CancellationToken cancel);

    Collaborators c_;
    Clock& clock_;
    QString clientId_;
    QString rootFolderId_;

    QList<FailedItem> runFailures_;
    QList<FilteredItem> runFiltered_;
    QStringList runSucceededPaths_;
    qint64 runSucceededTruncated_ = 0;
    QStringList recentlyCompletedPaths_;
    State state_;
    qint64 keepDeletedFilesDays_ = -1;
    qint64 maxConcurrentUploads_ = defaultMaxConcurrentUploads;
    std::shared_ptr<BandwidthThrottle> uploadThrottle_;
    std::vector<std::shared_ptr<UploadCoordinator>> activeCoordinators_;  // start order
    std::vector<UploadTask> activeTasks_;                                 // dispatch order, oldest first
    std::optional<QDateTime> pausedUntil_;
    // Finished uploads' records, written together; settled before the run
    // reads what they write (the end of the event loop) and when it stops.
    FinishedUploadBatch finishedUploads_;
    qint64 archivedBytesUploaded_ = 0;
    qint64 consecutiveServerFailures_ = 0;
    qint64 sidecarBuilds_ = 0;
    SharedTask<Summary> currentTask_;
};

}  // namespace quillborn
