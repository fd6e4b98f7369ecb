// Run control: the guarded start, the run task, pause, resume, cancel, the
// checkpoint before an update and the catch-up after a restore.

#include "engine/engine_log.h"
#include "service/backup_handler.h"
#include "service/backup_run_control.h"
#include "service/backup_run_reporter.h"
#include "service/backup_settings_rules.h"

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

// A manual start takes Photos along, and its origin makes a refusal during a restore visible to
// the user.
QCoro::Task<EngineResponse> BackupHandler::startManualBackup() {
    co_return co_await startBackup(true, RunOrigin::manual);
}

// The common entry for file backups, whatever triggered them. Ok covers a launched run as well as
// a trigger that was dropped or deferred. Failures are a cancel still in progress, a manual start
// during a restore, and a preflight error.
QCoro::Task<EngineResponse> BackupHandler::startBackup(bool kickPhotos, RunOrigin origin) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    // Comes before the checks for the file run, so Photos are tried even if the file backup is
    // then refused. It suspends, which is why the flags are read only after it.
    if (kickPhotos) {
        co_await startPhotosBackupIfEnabled(origin);
    }
    if (isCancelling_) {
        co_return EngineResponse::failure(kStillCancelling);
    }
    // isStartingRun_ covers the time in which the policy is awaited and the task field is still
    // empty; without it, a second trigger could get past this check.
    if (currentRunTask_.isValid() || isStartingRun_) {
        log_.info(QStringLiteral("startBackup: a run is already in flight or starting — ignoring duplicate trigger"));
        co_return response::Ok{};
    }
    const RunArbiter::Acquisition acquisition = seams_.arbiter->acquire(RunKind::fileBackup);
    if (!acquisition.isGranted()) {
        if (acquisition.blockedBy == RunSide::backup) {
            log_.info(
                QStringLiteral("startBackup: backup side already holds the run lock — ignoring duplicate trigger"));
            co_return response::Ok{};
        }
        // Only a manual start is told about the restore. An automatic trigger has nobody waiting
        // for an answer, so it is postponed instead.
        if (origin == RunOrigin::manual) {
            log_.info(QStringLiteral("startBackup rejected — restore run active"));
            co_return EngineResponse::failure(kRestoreRunning, EngineErrorCode::restoreInProgress);
        }
        // Remembered by the arbiter until the restore releases its token; finishPhotosRestore then
        // starts runDeferredCatchup.
        seams_.arbiter->noteSuppressedBackupTrigger();
        log_.info(QStringLiteral("startBackup deferred — restore run active; catchup armed"));
        co_return response::Ok{};
    }
    const RunToken token = *acquisition.granted;

    // From here every way out that launches nothing clears the flag and lets
    // the lock go.
    isStartingRun_ = true;
    std::shared_ptr<BackupEngine> engine;
    try {
        engine = ensureEngine();
    } catch (PreflightError error) {
        isStartingRun_ = false;
        seams_.arbiter->release(token);
        co_return EngineResponse::failure(preflightFailureText(QStringLiteral("backup"), error));
    }
    if (engine->isRunning()) {
        // A run of this engine is still in flight (its task was given up by a
        // tear-down); no second run.
        isStartingRun_ = false;
        seams_.arbiter->release(token);
        co_return response::Ok{};
    }

    std::optional<BackupPolicy> policy;
    // The policy is optional for a run: if it cannot be read, the backup still starts, with the
    // settings the engine and the indexer already have.
    try {
        policy = co_await seams_.policy->currentPolicy();
    } catch (...) {
        policy.reset();
    }
    if (engine_ != engine) {
        // The account or client changed, or a cancel dropped the engine,
        // while the policy was read: start nothing on a dropped engine.
        isStartingRun_ = false;
        seams_.arbiter->release(token);
        co_return response::Ok{};
    }
    if (policy) {
        lastPolicy_ = policy;
        // The indexer may not exist yet, so lastPolicy_ above keeps the policy in any case.
        if (currentIndexer_) {
            currentIndexer_->setPolicy(policy);
        }
        const settings::RetentionForRun retention = settings::retentionForRun(keepDeletedDays_.value(), *policy);
        // The key of the last logged clamp is compared, so repeated runs in the same situation log
        // once, and a changed key logs again.
        if (retention.clampKey && retention.clampKey != lastLoggedRetentionClamp_) {
            lastLoggedRetentionClamp_ = retention.clampKey;
            // Takes what follows the first arrow in the key: a key of the form a->b gives b.
            const QString options = retention.clampKey->section(QStringLiteral("->"), 1);
            log_.notice(QStringLiteral("keepDeletedFilesDays=%1 is not among the policy's options %2; clamping UP to "
                                       "%3 (keep longest). Re-pick the value in Inställningar to clear this. Logged "
                                       "once per situation."),
                        {log::pub(keepDeletedDays_.value().value_or(0)), log::pub(options), log::pub(retention.days)});
        }
        // Retention and upload rate are set before the run task is created, so the run works with
        // them from its first step.
        engine->setKeepDeletedFilesDays(retention.days);
        uploadSettings_.applyEffectiveRate(*policy);
    }

    // Gives each launched run its own number, by which the end of a run can tell whether the task
    // field is still its own.
    const quint64 runId = ++currentRunId_;
    currentRunTask_ = SharedTask<void>(runTask(weak_from_this(), engine, token, runId));
    if (currentRunTask_.isFinished()) {
        currentRunTask_ = SharedTask<void>();  // ended before its handle was kept
    }
    // Cleared only after the task field is set, so one of the two guards holds during the whole
    // start.
    isStartingRun_ = false;
    co_return response::Ok{};
}

// A failed read of the settings counts as Photos being switched off, so it does not keep the file
// backup from starting.
QCoro::Task<void> BackupHandler::startPhotosBackupIfEnabled(RunOrigin origin) {
    PhotosSettings settings;
    try {
        settings = co_await seams_.stateDB->photosSettings();
    } catch (...) {
        co_return;
    }
    if (settings.enabled) {
        co_await startPhotosBackup(origin);
    }
}

// Carries one file run from its launch to the release of its token. Once locked, self owns the
// handler for the whole run, so the handler cannot be destroyed in the middle of it.
QCoro::Task<void> BackupHandler::runTask(Weak weak, std::shared_ptr<BackupEngine> engine, RunToken token,
                                         quint64 runId) {
    std::shared_ptr<BackupHandler> self = weak.lock();
    if (!self) {
        co_return;
    }
    // The lock, the selection access and the task field go on every way out.
    struct RunEnd {
        BackupHandler* handler;
        RunToken token;
        quint64 runId;
        ~RunEnd() {
            // Access goes first and the lock last, so no other run is granted the lock while this
            // one still holds the selections.
            handler->selectionAccess_.release();
            // A run given up earlier may end after a newer one has started. If run 4 ends when
            // currentRunId_ is 5, the field belongs to run 5 and is left alone.
            if (handler->currentRunId_ == runId) {
                handler->currentRunTask_ = SharedTask<void>();
            }
            handler->seams_.arbiter->release(token);
        }
    };
    // Declared after self and therefore destroyed before it, so the raw handler pointer is still
    // valid in the destructor, also when an exception ends the coroutine.
    const RunEnd end{self.get(), token, runId};

    const QString clientId = engine->clientId();
    // Returns the selections that could not be opened; the reporter gets them below as already
    // unreachable, before the engine starts.
    const QStringList unreachable = co_await self->selectionAccess_.acquire(clientId);

    BackupRunEvents events;
    // The callback is looked up when the event arrives, not copied now, and an event that comes
    // after the handler is gone is dropped.
    events.stateChanged = [weak](const BackupRunStateDTO& state) {
        if (const auto handler = weak.lock(); handler && handler->callbacks_.stateChanged) {
            handler->callbacks_.stateChanged(state);
        }
    };
    events.selectionsNeedReauthorization = [weak](const QStringList& paths, bool replace) {
        if (const auto handler = weak.lock(); handler && handler->callbacks_.selectionsNeedReauthorization) {
            handler->callbacks_.selectionsNeedReauthorization(paths, replace);
        }
    };
    ReportedRunOptions options;
    options.unreachableBeforeRun = unreachable;
    // Functions rather than values, since both flags can change during the run and the reporter
    // has to see them as they are when it asks.
    options.isCancelling = [weak] {
        const auto handler = weak.lock();
        return handler && handler->isCancelling_;
    };
    options.pausedForOffline = [weak] {
        const auto handler = weak.lock();
        return handler && handler->pausedForOffline_;
    };
    const ReportedRunResult result = co_await BackupRunReporter::run(engine, events, *self->seams_.clock, options);
    if (result.summary) {
        // Set only for a completed run. The reconnect reads it to skip a catch-up, which a
        // cancelled or failed run must not cause.
        self->lastRunCompletedAt_ = self->seams_.clock->now();
        self->log_.info(QStringLiteral("Backup completed: %1/%2 events"),
                        {log::pub(result.summary->succeeded), log::pub(result.summary->totalEvents)});
    } else if (engineErrorCode(result.error) == EngineErrorCode::cancelled) {
        self->log_.info(QStringLiteral("Backup cancelled"));
    } else {
        self->log_.error(QStringLiteral("Backup failed: %1"), {log::pub(engineErrorText(result.error))});
    }
}

// Waits until the run is over, however it ends. Its errors are swallowed, because the callers need
// only the end and runTask logs the result itself.
QCoro::Task<void> BackupHandler::awaitRunTask() {
    if (currentRunTask_.isValid()) {
        // A copy, because the end of the run replaces the field while this is still waiting on the
        // handle.
        const SharedTask<void> run = currentRunTask_;
        try {
            co_await run.result(notCancellable);
        } catch (...) {
        }
    }
}

QCoro::Task<void> BackupHandler::runDeferredCatchup() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    try {
        co_await seams_.clock->sleep(kDeferredCatchupDelay, notCancellable);
    } catch (const CancelledError&) {
        co_return;
    }
    // All conditions are read after the delay, since automation, registration or a new run may
    // have changed in the meantime.
    if (!isAutomationArmed_) {
        log_.info(QStringLiteral("Deferred catchup skipped — automation disarmed"));
        co_return;
    }
    if (!resolveClientId() || isRunBusy()) {
        co_return;
    }
    log_.notice(QStringLiteral("Deferred catchup backup after restore"));
    // Takes Photos along. If another restore has taken the lock by now, this origin does not count
    // as manual, so the trigger is noted once more and a later release brings it back.
    co_await startBackup(true, RunOrigin::restoreDeferred);
}

// Needs both an engine and a run in flight: the engine outlives its runs, so its presence alone
// does not mean there is something to pause.
QCoro::Task<EngineResponse> BackupHandler::pauseBackup(qint64 durationSeconds) {
    if (!engine_) {
        co_return EngineResponse::failure(kNoEngine);
    }
    if (!currentRunTask_.isValid()) {
        log_.info(QStringLiteral("pauseBackup: no active run — ignoring"));
        co_return EngineResponse::failure(QStringLiteral("No active backup run to pause"));
    }
    const QDateTime until = runcontrol::pauseDeadline(seams_.clock->now(), durationSeconds);
    // The engine is paused before the event is built, so the application is not told of a pause
    // that has yet to take effect.
    engine_->pause(until);
    BackupRunStateDTO state;
    state.kind = BackupRunStateDTO::Kind::paused;
    state.pausedUntil = until;
    state.bytesProcessed = engine_->cumulativeBytesUploaded();
    state.recentlyCompletedPaths = engine_->recentlyCompletedPaths();
    if (callbacks_.stateChanged) {
        callbacks_.stateChanged(state);
    }
    log_.info(QStringLiteral("Backup paused until %1 (%2s)"),
              {log::priv(until.toString(Qt::ISODate)), log::pub(durationSeconds)});
    co_return response::Ok{};
}

QCoro::Task<EngineResponse> BackupHandler::resumeBackup() {
    if (!engine_) {
        co_return EngineResponse::failure(kNoEngine);
    }
    engine_->resume();
    log_.info(QStringLiteral("Backup resumed"));
    // Without a run nothing else would replace a paused state, so idle is sent here; with one, the
    // next state is left to the run's own events.
    if (!currentRunTask_.isValid() && callbacks_.stateChanged) {
        callbacks_.stateChanged(idleState());
    }
    co_return response::Ok{};
}

QCoro::Task<EngineResponse> BackupHandler::cancelBackup() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    if (!engine_) {
        co_return EngineResponse::failure(kNoEngine);
    }
    // Set before the first suspension: until it is cleared, startBackup refuses and a reconnect
    // holds back its catch-up.
    isCancelling_ = true;
    if (callbacks_.stateChanged) {
        // Idle is reported at once, although the run may still need time to stop.
        callbacks_.stateChanged(idleState());
    }
    co_await cancelRunAndDropEngine();
    isCancelling_ = false;
    co_return response::Ok{};
}

QCoro::Task<void> BackupHandler::cancelRunAndDropEngine() {
    // An own reference keeps the engine alive across the wait and lets the comparison below notice
    // a replacement.
    const std::shared_ptr<BackupEngine> engine = engine_;
    // The full cancel at once, not after the run: the run's drain waits for
    // the uploads under way, which only this stops, so a large upload would
    // otherwise hold the cancel until it finished. It also ends their server
    // upload sessions; only the run is awaited.
    const SharedTask<void> cleanUp(engine->cancel());
    co_await awaitRunTask();
    currentRunTask_ = SharedTask<void>();
    // Another engine may have taken its place during the wait; only the one cancelled here is
    // dropped.
    if (engine_ == engine) {
        dropEngine();
    }
}

// Takes the handle by value, since the task may clear the field it came from as it ends:
// finishPhotosRestore does so. The result is ignored, as a cancelled task may well end with an
// exception.
QCoro::Task<void> BackupHandler::cancelAndAwait(std::optional<SharedTask<void>> task) {
    if (task) {
        task->cancel();
        try {
            co_await task->result(notCancellable);
        } catch (...) {
        }
    }
}

// Brings the work to a stop in order: first the triggers, so they start nothing new during the
// waits, then the file run, then Photos backup and restore. Each is awaited before the next is
// cancelled.
QCoro::Task<void> BackupHandler::checkpointForUpdate() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    scheduler_.stop();
    reconnectTask_.cancel();
    stopFSWatcher(true);
    if (engine_) {
        // Asks the run to stop without the full cancel that cancelRunAndDropEngine uses, which
        // would also end the uploads' server sessions.
        engine_->requestCancel();
        co_await awaitRunTask();
        currentRunTask_ = SharedTask<void>();
        dropEngine();
    }
    const std::optional<SharedTask<void>> photos = currentPhotosTask_;
    co_await cancelAndAwait(photos);
    // Read only now, after the waits above, so a restore that has ended meanwhile is no longer
    // found here.
    const std::optional<SharedTask<void>> photosRestore = currentPhotosRestoreTask_;
    co_await cancelAndAwait(photosRestore);
}

}  // namespace quillborn
