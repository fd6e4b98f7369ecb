#pragma once

// RestoreHandler: the service's one owner of file restores. It makes one
// RestoreEngine for the signed-in account on first use (kept until the
// account changes, a sign-out or a cancel), runs each restore under the run
// lock it shares with the backup side, and reports the engine's progress as
// restore state records.
//
//   startRestore   cancel under way / run or start pending -> refused
//                  run lease for fileRestore (refused: restoreInProgress or
//                  backupInProgress) -> engine (none: not signed in)
//                  -> policy (awaited) -> the same engine and account still
//                  current and no cancel begun, else the lease is let go
//                  -> throttle at the effective rate -> run task, reply ok
//   run task       publisher every 0.25 s (first state, every downloading
//                  record, other kinds once per change) -> engine run ->
//                  done / idle (cancelled) / failed record -> lease released,
//                  and a backup refused meanwhile is caught up
//   cancelRestore  idle record at once, engine stopped, run awaited, engine dropped
//
// Pausing needs a running restore; a pause never outlives its run. The
// user's download limit never lifts the policy's cap, also when it changes
// during a run.
//
// Main thread only. Held by shared_ptr: its coroutines keep it alive, the
// run task and the publisher only weakly.

#include "api/bandwidth_throttle.h"
#include "api/http_session.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/shared_task.h"
#include "engine/run_arbiter.h"
#include "engine/run_lease.h"
#include "restore/restore_engine.h"
#include "restore/restore_types.h"
#include "service/account_api.h"
#include "service/policy_handler.h"
#include "service/restore_handling.h"

#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

class ServiceRoot;
class ResumeDB;
class StateDB;
struct SharedDatabases;

class RestoreHandler final : public RestoreHandling, public std::enable_shared_from_this<RestoreHandler> {
    struct Passkey {};

public:
    struct Seams {
        Clock* clock = nullptr;          // run durations, the publisher's sleeps, the throttle
        QThreadPool* workers = nullptr;  // the engines' planning, reading and landing
        // The HTTP sessions of the account's listing and of its downloads.
        AccountApiFactory::SessionMaker makeApiSession;
        std::function<std::shared_ptr<HttpSession>()> makeTransferSession;
        AuthHandler* auth = nullptr;
        SessionSnapshotDaemon* snapshot = nullptr;
        PolicyHandler* policy = nullptr;
        RunArbiter* arbiter = nullptr;
        std::shared_ptr<ResumeDB> resumeDB;
        std::shared_ptr<StateDB> stateDB;  // may be null: no translations imported
        RestoreCoordinatorOptions coordinatorOptions;
    };

    static constexpr std::chrono::milliseconds publishInterval{250};
    static constexpr int defaultMaxConcurrentDownloads = 5;

    // Every seam is required; a missing one throws std::invalid_argument.
    static std::shared_ptr<RestoreHandler> create(Seams seams);
    RestoreHandler(Passkey, Seams seams);
    ~RestoreHandler() override;

    // The service's factory: the handler over the services' sign-in, policy,
    // snapshot and run lock and the two databases, with its work on `workers`
    // and on `clock` (null: the services' clock; tests give the restore a
    // clock of its own). `workers` must outlive every handler made.
    using Factory = std::function<std::shared_ptr<RestoreHandling>(ServiceRoot&, SharedDatabases&)>;
    static Factory factory(QThreadPool& workers, std::function<std::shared_ptr<HttpSession>()> makeTransferSession,
                           RestoreCoordinatorOptions coordinatorOptions = {}, Clock* clock = nullptr);

    void setStateChangedHandler(std::function<void(const RestoreRunStateDTO&)> handler) override;
    void setDeferredCatchupHandler(std::function<void()> handler) override;
    void onAuthStateChanged(const AuthStateDTO& state) override;
    bool hasEngine() const override { return engine_ != nullptr; }

    QCoro::Task<EngineResponse> startRestore(command::StartRestore request) override;
    QCoro::Task<EngineResponse> cancelRestore() override;
    QCoro::Task<EngineResponse> pauseRestore(qint64 durationSeconds) override;
    QCoro::Task<EngineResponse> resumeRestore() override;
    void setDownloadSpeedLimit(qint64 bytesPerSecond) override;
    void setMaxConcurrentDownloads(qint64 count) override;

    // For tests and the state fan-out.
    const std::shared_ptr<RestoreEngine>& engine() const { return engine_; }
    const std::shared_ptr<BandwidthThrottle>& downloadThrottle() const { return currentDownloadThrottle_; }
    bool isRunning() const { return currentRunTask_.isValid(); }
    int maxConcurrentDownloads() const { return cachedMaxConcurrentDownloads_; }

private:
    struct Run;

    std::shared_ptr<RestoreEngine> ensureEngine();
    std::shared_ptr<Run> newRun(std::shared_ptr<RunLease> lease, command::StartRestore request);
    // The account's policy, or none when it cannot be read (logged).
    QCoro::Task<std::optional<BackupPolicy>> readPolicy();
    // Since the start read `sub`: the engine changed, the account changed or
    // went, or a cancel began.
    bool isOvertaken(const RestoreEngine& engine, const std::optional<QString>& sub) const;
    // Both hold the handler weakly: they end, doing nothing more, once it is gone.
    static QCoro::Task<void> runRestore(std::weak_ptr<RestoreHandler> weak, std::shared_ptr<Run> run);
    static QCoro::Task<void> publishStateLoop(std::weak_ptr<RestoreHandler> weak, std::shared_ptr<Run> run,
                                              Clock& clock, CancellationToken cancel);
    void publish(const RestoreRunStateDTO& state) const;
    void finishRun(const Run& run);
    RestoreRunStateDTO stateOf(const RestoreEngine& engine) const;

    log::Logger log_;
    Seams seams_;
    AccountApiFactory api_;
    std::shared_ptr<RestoreEngine> engine_;
    std::optional<QString> engineSub_;
    std::optional<QString> currentDestinationRoot_;
    std::shared_ptr<BandwidthThrottle> currentDownloadThrottle_;
    std::shared_ptr<RestoreCoordinator> currentCoordinator_;
    std::function<void(const RestoreRunStateDTO&)> stateChangedHandler_;
    std::function<void()> onDeferredCatchupNeeded_;
    SharedTask<void> currentRunTask_;
    bool isRestoreCancelling_ = false;
    bool isStartingRestore_ = false;
    int cachedMaxConcurrentDownloads_ = defaultMaxConcurrentDownloads;
    qint64 cachedDownloadSpeedBytes_ = 0;
    // The policy's download cap (bits per second) as the last start read it;
    // a limit set during the run is held under it too.
    std::optional<qint64> cachedPolicyDownloadBps_;
};

}  // namespace quillborn
