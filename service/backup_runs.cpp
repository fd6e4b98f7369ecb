/*
 * Launches, steers and ends the file-backup runs of one client. A start passes its checks, builds
 * or reuses the engine, reads the policy and hands engine and lease to a run task, which reports
 * back through weak references. The coroutines share the engine, the task handle, the run number
 * and two flags without locks. These can change while a coroutine is suspended, so the code checks
 * them after a co_await or keeps its own copy across it. A stop cancels the engine, awaits the
 * task, clears the handle and then drops the engine.
 */
#include "service/backup_runs.h"

#include "api/files_api.h"
#include "api/upload_api.h"
#include "core/descriptor_headroom.h"
#include "engine/engine_log.h"
#include "persistence/path_translator.h"
#include "service/backup_run_control.h"
#include "service/backup_run_reporter.h"
#include "service/run_start_refusals.h"

#include <utility>

namespace quillborn {

// Named tokens, never temporaries inside a co_await (g++ 12 destroys those twice).
static const CancellationToken notCancellable;

namespace {

const QString kStillCancelling = QStringLiteral("Föregående backup avbryts fortfarande — försök igen om en stund");
const QString kRestoreRunning =
    QStringLiteral("En återställning pågår — vänta tills den är klar innan du säkerhetskopierar");
const QString kNoEngine = QStringLiteral("No backup engine");

BackupRunStateDTO idleState() {
    return BackupRunStateDTO{};
}

}  // namespace

// `side` and `settings` are kept by reference and must outlive this object. Either hook may be
// empty; a missing isAutomationArmed counts as disarmed.
BackupRuns::BackupRuns(BackupSide& side, BackupSettings& settings, Hooks hooks)
    : side_(side),
      settings_(settings),
      hooks_(std::move(hooks)),
      selectionAccess_(side.seams.stateDB, side.seams.locator, side.log) {}

// Returns the engine in place or builds one for the current client and folder. engine_ is set only
// after configure(), so a throw on the way leaves it empty and the next start builds afresh.
std::shared_ptr<BackupEngine> BackupRuns::ensureEngine() {
    if (engine_) {
        return engine_;
    }
    const log::Logger& log = side_.log;
    const BackupSeams& seams = side_.seams;
    requireSessionAndClient();
    const QString clientId = *side_.clientId;
    const QString folderId = *side_.folderId;

    // Copies the session into the snapshot the clients read at every request.
    const std::shared_ptr<APIClient> client = side_.api.makeClient();
    if (!client) {
        log.error(QStringLiteral("ensureEngine: no session"));
        throw PreflightError::noSession;
    }
    Clock& clock = *seams.clock;
    // Listing and uploads share one transport: one session source, one refresh.
    const WalkEnvironment& walk = seams.walk;
    auto uploadAPI = std::make_shared<UploadAPI>(client->transport().shared_from_this(), seams.makeTransferSession(),
                                                 clock, *walk.workers);
    const BackupEngine::CoordinatorFactory makeCoordinator = coordinatorFactory(uploadAPI);
    currentUploadCoordinator_ = makeCoordinator();

    const QString rootName = side_.clientName.value_or(QString::fromLatin1(kDefaultRootName));
    auto indexer = std::make_shared<Indexer>(std::make_shared<FilesAPI>(client), seams.stateDB, clientId, folderId,
                                             rootName, walk);
    indexer->setPathTranslator(std::make_shared<PathTranslator>(seams.stateDB, clientId));

    BackupEngine::Collaborators collaborators;
    collaborators.filesAPI = std::make_shared<FilesAPI>(client);
    collaborators.stateDB = seams.stateDB;
    collaborators.indexer = indexer;
    collaborators.uploadCoordinator = currentUploadCoordinator_;
    collaborators.uploadAPI = uploadAPI;
    collaborators.makeCoordinator = makeCoordinator;
    collaborators.fileSystem = walk.fileSystem;
    collaborators.workers = walk.workers;
    collaborators.hashing = walk.hashing;
    collaborators.clock = &clock;
    auto engine = BackupEngine::create(std::move(collaborators), clientId, folderId);
    settings_.configure(*engine);

    engine_ = engine;
    currentIndexer_ = indexer;
    log.info(QStringLiteral("Created BackupEngine for client=%1, maxConcurrentUploads=%2"),
             {log::priv(clientId), log::pub(settings_.upload().maxConcurrentUploads())});
    return engine;
}

// Checked in this order: the session first, then the client and its folder.
void BackupRuns::requireSessionAndClient() const {
    const log::Logger& log = side_.log;
    if (!side_.seams.auth->currentSession()) {
        log.error(QStringLiteral("ensureEngine: no session"));
        throw PreflightError::noSession;
    }
    if (!side_.clientId) {
        log.error(QStringLiteral("ensureEngine: no clientId — registration not ready?"));
        throw PreflightError::notRegistered;
    }
    if (!side_.folderId || side_.folderId->isEmpty()) {
        log.error(QStringLiteral("ensureEngine: no folderId"));
        throw PreflightError::noFolderId;
    }
}

// A fresh coordinator for every upload, over the engine's upload API and the
// resume database, paced by the service's one upload throttle.
BackupEngine::CoordinatorFactory BackupRuns::coordinatorFactory(const std::shared_ptr<UploadAPI>& uploadAPI) {
    const BackupSeams& seams = side_.seams;
    const std::shared_ptr<BandwidthThrottle> throttle = settings_.upload().throttleForRun();
    const WalkEnvironment& walk = seams.walk;
    return [uploadAPI, resumeDB = seams.resumeDB, clock = seams.clock, fileSystem = walk.fileSystem,
            workers = walk.workers, availability = seams.availability, throttle] {
        auto coordinator =
            std::make_shared<UploadCoordinator>(*uploadAPI, resumeDB, *clock, fileSystem, *workers, *availability);
        coordinator->setUploadThrottle(throttle);
        return coordinator;
    };
}

void BackupRuns::dropEngine() {
    engine_.reset();
    currentIndexer_.reset();
}

void BackupRuns::clientChanged(const QString& clientId) {
    // Compares with the id still held in side_, so the call has to come before that id is
    // replaced; afterwards both would match and the old engine would stay. An unset id differs
    // from any text and drops the engine too.
    if (engine_ && side_.clientId != clientId) {
        // A run in flight keeps its own reference and ends as usual.
        dropEngine();
    }
}

void BackupRuns::tearDown() {
    // The request has to precede the drop, which empties engine_. Nothing is awaited:
    // currentRunTask_ stays set until the run ends, and a start in between is answered with ok and
    // launches no file run.
    if (engine_) {
        engine_->requestCancel();
    }
    dropEngine();
    lastRunCompletedAt_.reset();
}

bool BackupRuns::isRunBusy() const {
    if (!currentRunTask_.isValid() || !engine_) {
        return false;
    }
    // A run task alone is not enough: in another state, such as a pause, this returns false while
    // hasRunTask() is true.
    const BackupRunState::Case state = engine_->state().stateCase;
    return state == BackupRunState::Case::working || state == BackupRunState::Case::indexing;
}

QCoro::Task<EngineResponse> BackupRuns::startBackup(bool kickPhotos, RunOrigin origin) {
    const std::shared_ptr<void> alive = side_.keepAlive();
    const log::Logger& log = side_.log;
    if (const std::optional<QString> shortage = descriptorShortage(kRunHeadroom)) {
        log.error(QStringLiteral("startBackup: cannot start — %1"), {log::pub(*shortage)});
        co_return EngineResponse::failure(QStringLiteral("Cannot start backup — ") + *shortage);
    }
    // The kick comes before the duplicate check, so a start that finds a file run in flight still
    // sets off the Photos pass.
    if (kickPhotos && hooks_.kickPhotos) {
        co_await hooks_.kickPhotos(origin);
    }
    // Tested after the kick, because a cancel or another start may begin while it is awaited. From
    // here until isStartingRun_ is set nothing suspends, so on the one main thread no second start
    // can slip in between test and claim.
    if (isCancelling_) {
        co_return EngineResponse::failure(kStillCancelling);
    }
    if (currentRunTask_.isValid() || isStartingRun_) {
        log.info(QStringLiteral("startBackup: a run is already in flight or starting — ignoring duplicate trigger"));
        co_return response::Ok{};
    }
    const RunArbiter::Lease attempt = side_.seams.arbiter->lease(RunKind::fileBackup);
    if (!attempt.lease) {
        co_return refusedBackupSideStart(*side_.seams.arbiter, attempt.blockedBy, origin, QStringLiteral("startBackup"),
                                         kRestoreRunning, log);
    }
    // Every way out that launches nothing lets the lease and the flag go.
    const std::shared_ptr<RunLease> lease = attempt.lease;
    // Covers the wait for the policy: currentRunTask_ is still empty then, and without the flag a
    // second start would get past the duplicate check above.
    const ScopedFlag starting(isStartingRun_);

    std::shared_ptr<BackupEngine> engine;
    try {
        engine = ensureEngine();
    } catch (PreflightError error) {
        co_return EngineResponse::failure(preflightFailureText(QStringLiteral("backup"), error));
    }
    if (engine->isRunning()) {
        // A run of this engine is still in flight (its task was given up by a
        // tear-down); no second run.
        co_return response::Ok{};
    }

    // A policy that cannot be read does not stop the run: the value stays empty, and the indexer
    // and settings keep what they had.
    std::optional<BackupPolicy> policy;
    try {
        policy = co_await side_.seams.policy->currentPolicy();
    } catch (...) {
        policy.reset();
    }
    if (engine_ != engine) {
        // The account or client changed, or a cancel dropped the engine,
        // while the policy was read: start nothing on a dropped engine.
        co_return response::Ok{};
    }
    if (policy) {
        if (currentIndexer_) {
            currentIndexer_->setPolicy(policy);
        }
        settings_.applyPolicyAtRunStart(*policy, *engine);
    }

    const quint64 runId = ++currentRunId_;
    const std::weak_ptr<BackupRuns> weak = side_.watch(this);
    currentRunTask_ = SharedTask<void>(runTask(weak, engine, lease, runId));
    // A QCoro task runs at once up to its first suspension. If it ends there, RunEnd has cleared
    // the field before the assignment above puts the finished handle in; left there, that handle
    // would make each later start look like a duplicate.
    if (currentRunTask_.isFinished()) {
        currentRunTask_ = SharedTask<void>();  // ended before its handle was kept
    }
    co_return response::Ok{};
}

// Static, with its parameters by value, so the coroutine frame owns what it needs. `self` is then
// held to the end, which keeps the object alive for RunEnd's raw pointers.
QCoro::Task<void> BackupRuns::runTask(std::weak_ptr<BackupRuns> weak, std::shared_ptr<BackupEngine> engine,
                                      std::shared_ptr<RunLease> lease, quint64 runId) {
    const std::shared_ptr<BackupRuns> self = weak.lock();
    if (!self) {
        co_return;
    }
    // The selection access, the task field and the lease go on every way out.
    struct RunEnd {
        BackupRuns* runs;
        RunLease* lease;
        quint64 runId;
        ~RunEnd() {
            runs->selectionAccess_.release();
            // A run that was given up may end after its successor has started: if run 3 ends while
            // currentRunId_ is 4, the handle belongs to run 4 and stays.
            if (runs->currentRunId_ == runId) {
                runs->currentRunTask_ = SharedTask<void>();
            }
            lease->release();
        }
    };
    // Declared before the first co_await, so a throw from acquire() also releases the lease, and
    // after `self`, so it is destroyed while the object still exists.
    const RunEnd end{self.get(), lease.get(), runId};
    BackupSide& side = self->side_;

    const QString clientId = engine->clientId();
    const QStringList unreachable = co_await self->selectionAccess_.acquire(clientId);

    BackupRunEvents events;
    events.stateChanged = [weak](const BackupRunStateDTO& state) {
        if (const auto runs = weak.lock()) {
            runs->side_.emitRunState(state);
        }
    };
    events.selectionsNeedReauthorization = [weak](const QStringList& paths, bool replace) {
        if (const auto runs = weak.lock()) {
            runs->side_.emitReauthorization(paths, replace);
        }
    };
    ReportedRunOptions options;
    options.unreachableBeforeRun = unreachable;
    options.isCancelling = [weak] {
        const auto runs = weak.lock();
        return runs && runs->isCancelling_;
    };
    options.pausedForOffline = [weak] {
        const auto runs = weak.lock();
        return runs && runs->side_.pausedForOffline;
    };
    const ReportedRunResult result = co_await BackupRunReporter::run(engine, events, *side.seams.clock, options);
    if (result.summary) {
        // Any summary counts as a completion, even with failed items, say 14 of 15 events; a run
        // that was cancelled or ended with an error leaves the earlier time in place.
        self->lastRunCompletedAt_ = side.seams.clock->now();
        side.log.info(QStringLiteral("Backup completed: %1/%2 events"),
                      {log::pub(result.summary->succeeded), log::pub(result.summary->totalEvents)});
    } else if (engineErrorCode(result.error) == EngineErrorCode::cancelled) {
        side.log.info(QStringLiteral("Backup cancelled"));
    } else {
        side.log.error(QStringLiteral("Backup failed: %1"), {log::pub(engineErrorText(result.error))});
    }
}

QCoro::Task<void> BackupRuns::awaitRunTask() {
    if (currentRunTask_.isValid()) {
        // A copy, because RunEnd empties the field while this still waits on the task.
        const SharedTask<void> run = currentRunTask_;
        try {
            co_await run.result(notCancellable);
        } catch (...) {
        }
    }
}

QCoro::Task<void> BackupRuns::runDeferredCatchup() {
    const std::shared_ptr<void> alive = side_.keepAlive();
    try {
        co_await side_.seams.clock->sleep(kDeferredCatchupDelay, notCancellable);
    } catch (const CancelledError&) {
        co_return;
    }
    // Tested after the delay, as automation may have been disarmed in the meantime.
    if (!hooks_.isAutomationArmed || !hooks_.isAutomationArmed()) {
        side_.log.info(QStringLiteral("Deferred catchup skipped — automation disarmed"));
        co_return;
    }
    if (!side_.resolveClientId() || isRunBusy()) {
        co_return;
    }
    side_.log.notice(QStringLiteral("Deferred catchup backup after restore"));
    co_await startBackup(true, RunOrigin::restoreDeferred);
}

QCoro::Task<EngineResponse> BackupRuns::pauseBackup(qint64 durationSeconds) {
    if (!engine_) {
        co_return EngineResponse::failure(kNoEngine);
    }
    if (!currentRunTask_.isValid()) {
        side_.log.info(QStringLiteral("pauseBackup: no active run — ignoring"));
        co_return EngineResponse::failure(QStringLiteral("No active backup run to pause"));
    }
    const QDateTime until = runcontrol::pauseDeadline(side_.seams.clock->now(), durationSeconds);
    engine_->pause(until);
    BackupRunStateDTO state;
    state.kind = BackupRunStateDTO::Kind::paused;
    state.pausedUntil = until;
    state.bytesProcessed = engine_->cumulativeBytesUploaded();
    state.recentlyCompletedPaths = engine_->recentlyCompletedPaths();
    side_.emitRunState(state);
    side_.log.info(QStringLiteral("Backup paused until %1 (%2s)"),
                   {log::priv(until.toString(Qt::ISODate)), log::pub(durationSeconds)});
    co_return response::Ok{};
}

QCoro::Task<EngineResponse> BackupRuns::resumeBackup() {
    if (!engine_) {
        co_return EngineResponse::failure(kNoEngine);
    }
    engine_->resume();
    side_.log.info(QStringLiteral("Backup resumed"));
    // With no run there is no reporter to send the next state, so idle is sent from here to
    // replace a paused one the application may still show.
    if (!currentRunTask_.isValid()) {
        side_.emitRunState(idleState());
    }
    co_return response::Ok{};
}

QCoro::Task<EngineResponse> BackupRuns::cancelBackup() {
    const std::shared_ptr<void> alive = side_.keepAlive();
    if (!engine_) {
        co_return EngineResponse::failure(kNoEngine);
    }
    {
        // The inner block ends the flag before the reply. `alive` is declared earlier and so
        // destroyed later, which keeps the flag's target valid after the wait.
        const ScopedFlag cancelling(isCancelling_);
        // Idle goes out before the wait, so the application hears of it without waiting for the
        // run to wind down.
        side_.emitRunState(idleState());
        co_await cancelRunAndDropEngine();
    }
    co_return response::Ok{};
}

QCoro::Task<void> BackupRuns::cancelRunAndDropEngine() {
    const std::shared_ptr<BackupEngine> engine = engine_;
    // The full cancel at once, not after the run: the run's drain waits for
    // the uploads under way, which only this stops, so a large upload would
    // otherwise hold the cancel until it finished. It also ends their server
    // upload sessions; only the run is awaited.
    const SharedTask<void> cleanUp(engine->cancel());
    // Finished cancels are cleared out here, so the list does not grow with each cancel over the
    // life of the service.
    std::erase_if(engineCancels_, [](const SharedTask<void>& task) { return task.isFinished(); });
    if (!cleanUp.isFinished()) {
        engineCancels_.push_back(cleanUp);
    }
    co_await awaitRunTask();
    currentRunTask_ = SharedTask<void>();
    // engine_ may have changed during the wait; only the engine cancelled here is dropped, not a
    // newer one.
    if (engine_ == engine) {
        dropEngine();
    }
}

QCoro::Task<void> BackupRuns::stopForUpdate() {
    if (engine_) {
        engine_->requestCancel();
    }
    co_await awaitRunTask();
    currentRunTask_ = SharedTask<void>();
    dropEngine();
    // Moves the list out first, so a cancel added during the waits below cannot upset the loop.
    const std::vector<SharedTask<void>> cancels = std::exchange(engineCancels_, {});
    for (const SharedTask<void>& cancel : cancels) {
        try {
            co_await cancel.result(notCancellable);
        } catch (...) {
            // A cancel's own failures are its own; only its end counts here.
        }
    }
}

QCoro::Task<void> BackupRuns::stopForWipe() {
    if (engine_) {
        co_await cancelRunAndDropEngine();
    } else {
        // Without an engine a run may still be in flight on its own reference, as after
        // tearDown(); it is waited for, not cancelled again.
        co_await awaitRunTask();
        currentRunTask_ = SharedTask<void>();
    }
}

}  // namespace quillborn
