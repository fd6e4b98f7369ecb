/*
 * Runs one restore at a time. A start takes a lease from the run arbiter, gets or builds the
 * engine for the signed-in account, applies the policy's speed cap and launches runRestore, which
 * awaits the engine while publishStateLoop reports progress beside it. The engine outlives a run
 * and is dropped on a cancel or an account change. Three members keep commands apart:
 * isStartingRestore_ covers a start until its run is launched, currentRunTask_ marks a live run,
 * and isRestoreCancelling_ refuses starts and silences the run's progress until cancelRestore has
 * finished.
 */
#include "service/restore_handler.h"

#include "api/download_api.h"
#include "api/files_api.h"
#include "core/descriptor_headroom.h"
#include "core/scoped_flag.h"
#include "persistence/shared_databases.h"
#include "service/error_text.h"
#include "service/restore_handler_records.h"
#include "service/run_start_refusals.h"
#include "service/service_log.h"
#include "service/service_root.h"

#include <stdexcept>

namespace quillborn {

namespace {

const QString kStillCancelling =
    QStringLiteral("Föregående återställning avbryts fortfarande — försök igen om en stund");
const QString kAlreadyRunning = QStringLiteral("Restore already running");
const QString kRestoreActive = QStringLiteral("En återställning pågår redan — vänta tills den är klar");
const QString kBackupActive =
    QStringLiteral("En säkerhetskopiering pågår — vänta tills den är klar innan du återställer");
const QString kNotSignedIn = QStringLiteral("Cannot restore — not signed in");
const QString kStartOvertaken =
    QStringLiteral("Restore not started — the account changed or a cancel began while it was starting");
const QString kNoEngine = QStringLiteral("No restore engine");
const QString kNothingToPause = QStringLiteral("No restore is running — nothing to pause");

RestoreRunStateDTO idleRecord() {
    return RestoreRunStateDTO{};
}

}  // namespace

// What one run carries beside the handler: its run lease, its engine, its
// arguments and the kind its publisher sent last.
struct RestoreHandler::Run {
    std::shared_ptr<RunLease> lease;
    std::shared_ptr<RestoreEngine> engine;
    command::StartRestore request;
    // Empty until the first record, so that one is sent whatever its kind.
    std::optional<RestoreRunStateDTO::Kind> lastPublishedKind;
};

// The checks must come before construction, because the constructor dereferences auth, snapshot
// and clock. The handler has to be owned by a shared_ptr, since its coroutines call
// shared_from_this().
std::shared_ptr<RestoreHandler> RestoreHandler::create(Seams seams) {
    if (!seams.clock || !seams.workers || !seams.makeApiSession || !seams.makeTransferSession || !seams.auth
        || !seams.snapshot || !seams.policy || !seams.arbiter || !seams.resumeDB) {
        throw std::invalid_argument("RestoreHandler: a required seam is missing");
    }
    return std::make_shared<RestoreHandler>(Passkey{}, std::move(seams));
}

// api_ is built from seams_, not from the moved-from parameter, so seams_ must stay declared
// before api_ in the class.
RestoreHandler::RestoreHandler(Passkey, Seams seams)
    : log_(serviceLogger("RestoreHandler")),
      seams_(std::move(seams)),
      api_(*seams_.auth, *seams_.snapshot, *seams_.clock, seams_.makeApiSession) {}

// A destructor cannot await, so it only asks the engine to stop; runRestore then finds its weak
// pointer expired and publishes nothing.
RestoreHandler::~RestoreHandler() {
    if (engine_) {
        engine_->requestCancel();
    }
}

// The pool is captured by reference and must outlive every handler made here. A null clock means
// the service's own.
RestoreHandler::Factory RestoreHandler::factory(QThreadPool& workers,
                                                std::function<std::shared_ptr<HttpSession>()> makeTransferSession,
                                                RestoreCoordinatorOptions coordinatorOptions, Clock* clock) {
    return [&workers, makeTransferSession, coordinatorOptions, clock](
               ServiceRoot& services, SharedDatabases& databases) -> std::shared_ptr<RestoreHandling> {
        Seams seams;
        seams.clock = clock ? clock : &services.clock();
        seams.workers = &workers;
        seams.makeApiSession = services.seams().makeApiSession;
        seams.makeTransferSession = makeTransferSession;
        seams.auth = &services.authHandler();
        seams.snapshot = &services.sessionSnapshot();
        seams.policy = &services.policyHandler();
        seams.arbiter = &services.runArbiter();
        seams.resumeDB = databases.resume;
        seams.stateDB = databases.state;
        seams.coordinatorOptions = coordinatorOptions;
        return create(std::move(seams));
    };
}

void RestoreHandler::setStateChangedHandler(std::function<void(const RestoreRunStateDTO&)> handler) {
    stateChangedHandler_ = std::move(handler);
}

void RestoreHandler::setDeferredCatchupHandler(std::function<void()> handler) {
    onDeferredCatchupNeeded_ = std::move(handler);
}

void RestoreHandler::publish(const RestoreRunStateDTO& state) const {
    if (stateChangedHandler_) {
        stateChangedHandler_(state);
    }
}

RestoreRunStateDTO RestoreHandler::stateOf(const RestoreEngine& engine) const {
    const RestoreProgressContext context{currentDestinationRoot_, engine.cumulativeBytesDownloaded(),
                                         engine.recentlyCompletedPaths()};
    return makeRestoreStateDTO(engine.state(), context);
}

// Returns the engine kept from an earlier run, or builds one from the current session; null means
// nobody is signed in. The members for the engine and its sub are set only once the engine is
// complete.
std::shared_ptr<RestoreEngine> RestoreHandler::ensureEngine() {
    if (engine_) {
        return engine_;
    }
    const std::optional<QuillbornSession> session = seams_.auth->currentSession();
    if (!session) {
        log_.error("ensureEngine: no session");
        return nullptr;
    }
    const std::shared_ptr<APIClient> client = api_.makeClient();
    if (!client) {
        log_.error("ensureEngine: no session");
        return nullptr;
    }
    // One throttle object is shared by the downloads, the engine and this handler, which is how a
    // later setRate from a settings change reaches a restore already under way.
    auto throttle = std::make_shared<BandwidthThrottle>(*seams_.clock, 0);
    if (cachedDownloadSpeedBytes_ > 0) {
        throttle->setRate(cachedDownloadSpeedBytes_);
    }
    currentDownloadThrottle_ = throttle;

    // Listing and downloads share one transport: one session source, one refresh.
    DownloadAPI downloads(client->transport().shared_from_this(), seams_.makeTransferSession());
    // Set before downloads is handed to the coordinator and the engine below.
    downloads.downloadThrottle = throttle;
    currentCoordinator_ = RestoreCoordinator::create(downloads, seams_.resumeDB, *seams_.clock, *seams_.workers,
                                                     seams_.coordinatorOptions);
    auto engine =
        RestoreEngine::create(std::make_shared<FilesAPI>(client), currentCoordinator_, downloads, seams_.resumeDB,
                              seams_.stateDB, *seams_.clock, *seams_.workers, seams_.coordinatorOptions);
    engine->setDownloadThrottle(throttle);
    engine->setMaxConcurrentDownloads(cachedMaxConcurrentDownloads_);
    engine_ = engine;
    engineSub_ = session->sub;
    cachedPolicyDownloadBps_.reset();  // the policy read belongs to the account the engine was made for
    log_.info("Created RestoreEngine maxConcurrentDownloads=%1", {log::pub(qint64(cachedMaxConcurrentDownloads_))});
    return engine;
}

// Refusals that need no cleanup come first; once the lease is taken, each refusal goes through
// giveUp. The reply says only that the run was launched, and its result arrives through the
// published states.
QCoro::Task<EngineResponse> RestoreHandler::startRestore(command::StartRestore request) {
    const std::shared_ptr<RestoreHandler> self = shared_from_this();
    if (isRestoreCancelling_) {
        co_return EngineResponse::failure(kStillCancelling);
    }
    // The task alone is not enough: it is still empty while an earlier start waits for the policy.
    if (currentRunTask_.isValid() || isStartingRestore_) {
        co_return EngineResponse::failure(kAlreadyRunning);
    }
    if (const std::optional<QString> shortage = descriptorShortage(kRunHeadroom)) {
        log_.error(QStringLiteral("startRestore: cannot start — %1"), {log::pub(*shortage)});
        co_return EngineResponse::failure(QStringLiteral("Cannot restore — ") + *shortage);
    }
    const RunArbiter::Lease attempt = seams_.arbiter->lease(RunKind::fileRestore);
    if (!attempt.lease) {
        co_return refusedRestoreSideStart(attempt.blockedBy, QStringLiteral("startRestore"), kRestoreActive,
                                          kBackupActive, log_);
    }
    const std::shared_ptr<Run> run = newRun(attempt.lease, request);
    // Every way out that launches nothing lets the lease and the flag go.
    const ScopedFlag starting(isStartingRestore_);
    // Releasing here also fires the callback set in newRun, so a backup refused during this short
    // start still gets its catch-up.
    const auto giveUp = [run](const QString& message) {
        run->lease->release();
        return EngineResponse::failure(message);
    };

    const std::shared_ptr<RestoreEngine> engine = ensureEngine();
    if (!engine) {
        co_return giveUp(kNotSignedIn);
    }
    run->engine = engine;
    currentDestinationRoot_ = request.destinationRoot;
    // The engine's own run, not its last state: a run that failed while
    // listing or downloading leaves that state behind and must not refuse
    // every later start.
    if (engine->isRunning()) {
        co_return giveUp(kAlreadyRunning);
    }
    // Copied before the await, since a sign-out meanwhile clears engineSub_.
    const std::optional<QString> sub = engineSub_;

    const std::optional<BackupPolicy> policy = co_await readPolicy();
    // The await let other commands in: a sign-out, another account or a
    // cancel means nobody could see or stop the run this start would begin.
    if (isOvertaken(*engine, sub)) {
        log_.info("startRestore abandoned — the engine changed or a cancel began while it was starting");
        co_return giveUp(kStartOvertaken);
    }
    // Without a policy the start goes ahead at the rate the throttle already has.
    if (policy) {
        cachedPolicyDownloadBps_ = policy->maxDownloadSpeedBps;
        // isOvertaken has just shown that the engine is still the one this start got, so this
        // throttle is the one it uses.
        currentDownloadThrottle_->setRate(effectiveDownloadRate(cachedPolicyDownloadBps_, cachedDownloadSpeedBytes_));
    }
    engine->resume();  // a pause of an earlier run holds no new one

    const std::weak_ptr<RestoreHandler> weak = weak_from_this();
    SharedTask<void> task(runRestore(weak, run));
    // The run can be over before this line, for instance when the engine fails at once, and
    // finishRun has then already cleared currentRunTask_. Storing the finished task would make it
    // look like a live run, and later starts would be refused as already running.
    if (!task.isFinished()) {
        currentRunTask_ = task;
    }
    co_return EngineResponse(response::Ok{});
}

std::shared_ptr<RestoreHandler::Run> RestoreHandler::newRun(std::shared_ptr<RunLease> lease,
                                                            command::StartRestore request) {
    auto run = std::make_shared<Run>();
    run->lease = std::move(lease);
    run->request = std::move(request);
    // The release that frees the restore side, however the run or its start
    // ended, starts the catch-up of a backup refused meanwhile.
    run->lease->onRelease([weak = weak_from_this()](const RunArbiter::ReleaseEffect& effect) {
        const std::shared_ptr<RestoreHandler> handler = weak.lock();
        if (handler && effect.shouldRunDeferredCatchup && handler->onDeferredCatchupNeeded_) {
            handler->onDeferredCatchupNeeded_();
        }
    });
    return run;
}

// A failed read is logged and becomes nullopt, so a policy that cannot be read does not stop the
// restore.
QCoro::Task<std::optional<BackupPolicy>> RestoreHandler::readPolicy() {
    try {
        const std::optional<BackupPolicy> policy = co_await seams_.policy->currentPolicy();
        co_return policy;
    } catch (const std::exception& error) {
        log_.error("startRestore: policy unavailable: %1", {log::pub(QString::fromUtf8(error.what()))});
    }
    co_return std::nullopt;
}

// Compares the engine object as well as the account. If the same user signs out and in again
// during the await, the sub matches but engine_ is empty or new, and a run on the old engine would
// be beyond the reach of cancel. The session is read afresh too, so a change that has not yet
// reached onAuthStateChanged also counts.
bool RestoreHandler::isOvertaken(const RestoreEngine& engine, const std::optional<QString>& sub) const {
    const std::optional<QuillbornSession> session = seams_.auth->currentSession();
    return engine_.get() != &engine || engineSub_ != sub || isRestoreCancelling_ || !session || session->sub != sub;
}

// Static, holding the handler only weakly: it takes a strong reference to set up, drops it for the
// long wait, and takes it again to report the end.
QCoro::Task<void> RestoreHandler::runRestore(std::weak_ptr<RestoreHandler> weak, std::shared_ptr<Run> run) {
    std::shared_ptr<RestoreHandler> self = weak.lock();
    if (!self) {
        co_return;
    }
    // Used by the publisher for the length of the run, so the clock must outlive the run and not
    // just the handler.
    Clock& clock = *self->seams_.clock;
    const QString clientId = run->request.sourceClientId;
    const QString folderId = run->request.sourceFolderId;
    const QString destination = run->request.destinationRoot;
    const std::optional<QStringList> selection = run->request.selectedItemIds;
    // The run first, so the publisher's first record is the run's own state.
    SharedTask<RestoreSummary> engineRun(run->engine->run(clientId, folderId, destination, selection));
    const SharedTask<void> publisher = SharedTask<void>::start(
        [weak, run, &clock](CancellationToken cancel) { return publishStateLoop(weak, run, clock, cancel); },
        CancellationToken::none());
    // Kept across the await below, this reference would hold the handler alive for the whole run,
    // and its destructor could not stop the engine.
    self.reset();

    std::optional<RestoreSummary> summary;
    std::exception_ptr error;
    try {
        QCoro::Task<RestoreSummary> finished = engineRun.result(CancellationToken::none());
        summary = co_await std::move(finished);
    } catch (...) {
        error = std::current_exception();
    }
    // The loop checks its token before each record, so after this no progress record can follow
    // the closing one.
    publisher.cancel();
    self = weak.lock();
    if (!self) {
        co_return;
    }
    if (summary) {
        self->publish(makeRestoreDoneStateDTO(*summary));
        self->log_.info("Restore completed: %1 downloaded, %2 skipped, %3 failed",
                        {log::pub(qint64(summary->downloaded)), log::pub(qint64(summary->skipped)),
                         log::pub(qint64(summary->failed))});
        self->currentDestinationRoot_.reset();
    } else if (restoreErrorCode(error) == EngineErrorCode::cancelled) {
        self->log_.info("Restore cancelled");
        self->currentDestinationRoot_.reset();
        if (!self->isRestoreCancelling_) {
            self->publish(idleRecord());  // cancelRestore sent it already
        }
    } else {
        // Unlike the two endings above, a failure leaves currentDestinationRoot_ set until a later
        // start or cancel replaces or clears it.
        self->log_.error("Restore failed: %1", {errorText(error)});
        self->publish(makeRestoreRunFailureDTO(error));
    }
    // Comes last because releasing the lease may start a deferred backup; by then the closing
    // record has been sent.
    self->finishRun(*run);
}

// Sends a record on each tick while downloading, since the numbers move, and otherwise only when
// the kind changes. Two ticks in one other kind followed by two of downloading give three records.
QCoro::Task<void> RestoreHandler::publishStateLoop(std::weak_ptr<RestoreHandler> weak, std::shared_ptr<Run> run,
                                                   Clock& clock, CancellationToken cancel) {
    while (!cancel.isCancelled()) {
        {
            // The inner block ends this strong reference before the sleep, so a waiting publisher
            // does not keep the handler alive.
            const std::shared_ptr<RestoreHandler> self = weak.lock();
            if (!self || !self->engine_) {
                co_return;
            }
            // cancelRestore has already sent idle; a record from the engine as it winds down would
            // make the restore seem active again.
            if (!self->isRestoreCancelling_) {
                const RestoreRunStateDTO state = self->stateOf(*self->engine_);
                if (!run->lastPublishedKind || state.kind == RestoreRunStateDTO::Kind::downloading
                    || state.kind != *run->lastPublishedKind) {
                    self->publish(state);
                    run->lastPublishedKind = state.kind;
                }
            }
        }
        try {
            co_await clock.sleep(publishInterval, cancel);
        } catch (const CancelledError&) {
            // The loop's own check ends it.
        }
    }
}

void RestoreHandler::finishRun(const Run& run) {
    // Cleared before the release, whose callback runs other code: that code must not find a run
    // that is already over.
    currentRunTask_ = {};
    if (run.engine) {
        run.engine->resume();  // a pause ends with its run
    }
    run.lease->release();
}

QCoro::Task<EngineResponse> RestoreHandler::cancelRestore() {
    const std::shared_ptr<RestoreHandler> self = shared_from_this();
    if (!engine_) {
        co_return EngineResponse::failure(kNoEngine);
    }
    // Set before the first await and held until the end, so no new run can start and then lose its
    // engine to the resets below. Idle goes out at once, without waiting for the engine to stop.
    isRestoreCancelling_ = true;
    publish(idleRecord());
    // A sign-out during the await can reset engine_; this copy keeps the engine alive until its
    // cancel has finished.
    const std::shared_ptr<RestoreEngine> engine = engine_;
    co_await engine->cancel();
    // Read only after the engine's cancel: if the run ended meanwhile, finishRun has emptied the
    // member and there is nothing to wait for.
    const SharedTask<void> running = currentRunTask_;
    if (running.isValid()) {
        QCoro::Task<void> ended = running.result(CancellationToken::none());
        co_await std::move(ended);  // the run task never throws
    }
    currentRunTask_ = {};
    // Dropped even if no run was active, so the next start builds a new engine with the cached
    // limits.
    engine_.reset();
    engineSub_.reset();
    currentDestinationRoot_.reset();
    isRestoreCancelling_ = false;
    co_return EngineResponse(response::Ok{});
}

QCoro::Task<EngineResponse> RestoreHandler::pauseRestore(qint64 durationSeconds) {
    if (!engine_) {
        co_return EngineResponse::failure(kNoEngine);
    }
    // Pausing an engine with no run would hold back the next one.
    if (!currentRunTask_.isValid()) {
        co_return EngineResponse::failure(kNothingToPause);
    }
    const QDateTime until = seams_.clock->now().addSecs(durationSeconds);
    engine_->pause(until);
    const RestoreProgressContext context{currentDestinationRoot_, engine_->cumulativeBytesDownloaded(),
                                         engine_->recentlyCompletedPaths()};
    // Sent at once rather than at the publisher's next tick. It does not update lastPublishedKind,
    // so the loop may send the paused state once more.
    publish(makeRestoreStateDTO(RestoreEngineState::paused(until), context));
    log_.info("Restore paused until %1 (%2s)", {log::pub(until.toString(Qt::ISODate)), log::pub(durationSeconds)});
    co_return EngineResponse(response::Ok{});
}

QCoro::Task<EngineResponse> RestoreHandler::resumeRestore() {
    if (!engine_) {
        co_return EngineResponse::failure(kNoEngine);
    }
    // Publishes nothing itself; during a run the publisher's next tick picks up the changed state.
    engine_->resume();
    log_.info("Restore resumed");
    co_return EngineResponse(response::Ok{});
}

// The bounded value is cached even without an engine, and ensureEngine hands it to the next one.
void RestoreHandler::setMaxConcurrentDownloads(qint64 count) {
    cachedMaxConcurrentDownloads_ = boundedConcurrentDownloads(count);
    if (engine_) {
        engine_->setMaxConcurrentDownloads(cachedMaxConcurrentDownloads_);
    }
    log_.info("Max concurrent downloads set to %1", {log::pub(qint64(cachedMaxConcurrentDownloads_))});
}

void RestoreHandler::setDownloadSpeedLimit(qint64 bytesPerSecond) {
    // The limit is cached as given, before the policy's cap, so each later calculation starts from
    // the user's own value.
    cachedDownloadSpeedBytes_ = bytesPerSecond;
    if (currentDownloadThrottle_) {
        // Held under the policy's cap that the running restore started with.
        currentDownloadThrottle_->setRate(effectiveDownloadRate(cachedPolicyDownloadBps_, bytesPerSecond));
    }
    log_.info("Download speed limit cached at %1 B/s", {log::pub(bytesPerSecond)});
}

void RestoreHandler::onAuthStateChanged(const AuthStateDTO& state) {
    switch (state.kind) {
    case AuthStateDTO::Kind::signedOut:
        if (engine_) {
            // Only a request, as this function cannot await. currentRunTask_ is left alone: the
            // cancelled run clears it in finishRun, and until then a new start is refused as
            // already running.
            engine_->requestCancel();
        }
        engine_.reset();
        engineSub_.reset();
        break;
    case AuthStateDTO::Kind::signedIn:
        if (!engine_) {
            return;
        }
        // Only a known, equal sub keeps the engine; a sub missing on either side counts as a
        // switch.
        if (state.sub && engineSub_ && *state.sub == *engineSub_) {
            return;
        }
        log_.notice("Restore engine torn down — account switched (sub changed)");
        engine_->requestCancel();
        engine_.reset();
        engineSub_.reset();
        break;
    case AuthStateDTO::Kind::loading:
    case AuthStateDTO::Kind::error:
        break;
    }
}

}  // namespace quillborn
