#pragma once

// File-backup runs of the registered client: the engine built on demand, the
// one start of every run, the run task, pause, resume, cancel, and the
// catch-up after a restore.
//
//   startBackup   Photos kick -> cancel waiting? refuse -> run task or start
//                 pending? ok -> run lease (refused: see run_start_refusals.h)
//                 -> engine (preflight texts) -> policy (retention clamp,
//                 indexer policy, throttle rate) -> run task, reply ok
//   run task      open selections -> reported run (pump every 250 ms, final
//                 event, re-authorisation list) -> close selections -> lease
//                 released
//
// The run lease goes with the run task, or with the start that launched
// nothing, on every way out: returned, refused, failed, thrown or cancelled.
//
// "Busy" is a run task in flight, never the engine's state alone: a run that
// ended with an error leaves the engine's state where it stopped.
//
// Main thread only; a member of the handler (backup_side.h).

#include "core/shared_task.h"
#include "engine/backup_engine.h"
#include "engine/run_lease.h"
#include "indexer/indexer.h"
#include "service/backup_settings.h"
#include "service/backup_side.h"
#include "service/run_origin.h"
#include "service/selection_access.h"
#include "upload/upload_coordinator.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillborn {

class BackupRuns {
public:
    // Root name of the client's server folder when the registration gave none.
    static constexpr const char* kDefaultRootName = "Mac";
    static constexpr std::chrono::seconds kDeferredCatchupDelay{5};

    struct Hooks {
        // Starts a Photos pass with the run when Photos backup is on.
        std::function<QCoro::Task<void>(RunOrigin origin)> kickPhotos;
        // The application has armed automatic runs.
        std::function<bool()> isAutomationArmed;
    };

    BackupRuns(BackupSide& side, BackupSettings& settings, Hooks hooks);

    // The one start of every file run (manual, schedule, file changes,
    // network return, after a restore).
    QCoro::Task<EngineResponse> startBackup(bool kickPhotos, RunOrigin origin);
    QCoro::Task<EngineResponse> pauseBackup(qint64 durationSeconds);
    QCoro::Task<EngineResponse> resumeBackup();
    QCoro::Task<EngineResponse> cancelBackup();
    // The catch-up 5 s after a restore that refused a trigger.
    QCoro::Task<void> runDeferredCatchup();

    // Waits for the run task, if any (its errors are its own).
    QCoro::Task<void> awaitRunTask();
    // Cancels the engine's run and its uploads, waits for the run task and
    // drops the engine.
    QCoro::Task<void> cancelRunAndDropEngine();
    // Before an update or the service's end: the run asked to stop and
    // awaited (also one whose engine was dropped already), the engine
    // dropped, and the cancels still ending their uploads awaited.
    QCoro::Task<void> stopForUpdate();
    // Before the local state of a client goes: the run stopped (cancelled
    // when there is an engine, else awaited) and no task left behind.
    QCoro::Task<void> stopForWipe();

    // Starts are refused, as during a cancel, until the hold goes.
    [[nodiscard]] ScopedFlag refuseStarts() { return ScopedFlag(isCancelling_); }

    // The registration changed to `clientId`: an engine of another client goes
    // (a run in flight keeps its own reference and ends as usual).
    void clientChanged(const QString& clientId);
    // Sign-out or loss of registration: the run asked to stop, the engine
    // dropped, the last completion forgotten.
    void tearDown();

    const std::shared_ptr<BackupEngine>& engine() const { return engine_; }
    bool hasRunTask() const { return currentRunTask_.isValid(); }
    // A cancel or the wipe after unregistering is under way: starts are refused.
    bool isCancelling() const { return isCancelling_; }
    // A run task exists and its engine indexes or works.
    bool isRunBusy() const;
    const std::optional<QDateTime>& lastRunCompletedAt() const { return lastRunCompletedAt_; }

private:
    std::shared_ptr<BackupEngine> ensureEngine();  // throws PreflightError
    void requireSessionAndClient() const;          // throws PreflightError
    BackupEngine::CoordinatorFactory coordinatorFactory(const std::shared_ptr<UploadAPI>& uploadAPI);
    void dropEngine();
    static QCoro::Task<void> runTask(std::weak_ptr<BackupRuns> weak, std::shared_ptr<BackupEngine> engine,
                                     std::shared_ptr<RunLease> lease, quint64 runId);

    BackupSide& side_;
    BackupSettings& settings_;
    Hooks hooks_;
    std::shared_ptr<BackupEngine> engine_;
    std::shared_ptr<Indexer> currentIndexer_;
    std::shared_ptr<UploadCoordinator> currentUploadCoordinator_;
    SharedTask<void> currentRunTask_;
    // Engine cancels that still end upload sessions and resume rows after
    // their run has ended (a cancel's reply waits only for the run): they read
    // the session and the databases, so a stop waits for them too.
    std::vector<SharedTask<void>> engineCancels_;
    quint64 currentRunId_ = 0;
    bool isCancelling_ = false;
    bool isStartingRun_ = false;
    std::optional<QDateTime> lastRunCompletedAt_;
    SelectionAccess selectionAccess_;
};

}  // namespace quillborn
