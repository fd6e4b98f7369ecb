// The Photos commands: the guarded start of a Photos pass, the pass task with
// its progress pump and endings, and the settings, status and restore
// preview read from the state database.
//
//   start     duplicate? ok -> run lock (restore: refuse manual, remember
//             others) -> offline? ok, catch-up owed -> session, client and
//             folder -> per-pass objects, settings -> enumerating -> task
//   pass      uploading + pump -> coordinator run -> writingManifest ->
//             manifest -> lastRunAt -> done -> reconcile and clean-up
//   endings   manifest (best effort) -> idle (parked) or failed -> pass end:
//             task and flags cleared, lock released, parking told

#include "persistence/photos_settings.h"
#include "photos/photos_failure_rules.h"
#include "service/backup_handler.h"
#include "service/backup_run_reporter.h"
#include "service/error_text.h"
#include "service/photos_pass_context.h"
#include "service/photos_pass_states.h"

namespace quillborn {

// Named tokens, never temporaries inside a co_await (g++ 12 destroys those twice).
static const CancellationToken photosNotCancellable;

namespace {

using Kind = PhotosBackupStateDTO::Kind;
using Outcome = PhotosOfflineParking::PassOutcome;

const QString kPhotosRestoreRunning =
    QStringLiteral("En återställning pågår — bilder kan säkerhetskopieras när den är klar");
const QString kPhotosUnavailable = QStringLiteral("Photos backup is not available in this version of the service");
const QString kCancelledText = QStringLiteral("Avbruten");
const QString kReconcileEnabledKey = QStringLiteral("photos.reconcileEnabled");
constexpr double kCloudOnlySkipTTL = 86'400;

// Whether the error is of type E (or derived from it).
template <class E>
bool isErrorOf(const std::exception_ptr& error) {
    // A null pointer is possible input, and std::rethrow_exception has undefined behaviour for
    // one.
    if (!error) {
        return false;
    }
    try {
        // Rethrowing lets the catch clause do the type match, which is why derived types count
        // too.
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Keeps the fraction: 1500 ms gives 1.5. The result is negative if the clock was set back in
// between.
double secondsSince(const QDateTime& start, const QDateTime& now) {
    return double(start.msecsTo(now)) / 1000.0;
}

// Writes the manifest when it changed; a failure leaves the last one in place.
QCoro::Task<void> writeManifestQuietly(std::shared_ptr<PhotosPassContext> pass, Clock* clock) {
    // Must not throw: endPhotosPassWithError awaits this before its clean-up, and an exception
    // there would skip endPhotosPass, leaving the run lock held and every later start treated as a
    // duplicate.
    const QDateTime now = clock->now();
    try {
        co_await pass->manifestWriter->writeIfChanged(now);
    } catch (...) {
    }
}

}  // namespace

QCoro::Task<EngineResponse> BackupHandler::startManualPhotosBackup() {
    co_return co_await startPhotosBackup(RunOrigin::manual);
}

// Checks the client before the folder, so a computer lacking both is reported as not registered. A
// folder id that is present but empty counts as missing. The errors are thrown as plain enum
// values, and startPhotosBackup turns them into a reply.
std::pair<QString, QString> BackupHandler::requireClientAndFolder() {
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        throw PreflightError::notRegistered;
    }
    if (!currentFolderId_ || currentFolderId_->isEmpty()) {
        throw PreflightError::noFolderId;
    }
    return {*clientId, *currentFolderId_};
}

// Replies as soon as the pass is launched, so Ok does not mean that photos were uploaded; the
// outcome arrives through photosStateChanged. Duplicate, offline and restore-blocked automatic
// starts also get Ok, since nothing went wrong for the caller.
QCoro::Task<EngineResponse> BackupHandler::startPhotosBackup(RunOrigin origin) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    // Two marks cover one start: the flag while this coroutine is suspended reading settings, the
    // task handle from launch until endPhotosPass.
    if (currentPhotosTask_ || isStartingPhotosRun_) {
        log_.info(
            QStringLiteral("startPhotosBackup: a pass is already in flight or starting — ignoring duplicate "
                           "trigger"));
        co_return response::Ok{};
    }
    // Taken before the remaining checks, so each refusal below has to give the lock back. A
    // launched pass keeps it until endPhotosPass.
    const RunArbiter::Acquisition acquisition = seams_.arbiter->acquire(RunKind::photosBackup);
    if (!acquisition.isGranted()) {
        if (acquisition.blockedBy == RunSide::backup) {
            log_.info(
                QStringLiteral("startPhotosBackup: backup side already holds the run lock — ignoring duplicate "
                               "trigger"));
            co_return response::Ok{};
        }
        // A person who asked is told why nothing happens. Any other origin gets Ok, and the
        // arbiter is told that a trigger was suppressed.
        if (origin == RunOrigin::manual) {
            log_.info(QStringLiteral("startPhotosBackup rejected — restore run active"));
            co_return EngineResponse::failure(kPhotosRestoreRunning, EngineErrorCode::restoreInProgress);
        }
        seams_.arbiter->noteSuppressedBackupTrigger();
        log_.info(QStringLiteral("startPhotosBackup deferred — restore run active; catchup armed"));
        co_return response::Ok{};
    }
    const RunToken token = *acquisition.granted;

    // From here every way out that launches nothing clears the flag and lets
    // the lock go.
    isStartingPhotosRun_ = true;
    // Captures `this` without owning it, which holds because `self` lives in the same coroutine
    // frame. Use it only before the task is launched; afterwards the lock belongs to the pass.
    const auto refuse = [this, token](EngineResponse reply) {
        isStartingPhotosRun_ = false;
        seams_.arbiter->release(token);
        return reply;
    };
    // An unset connectivity seam counts as online. The parking is told before the refusal, so that
    // the skipped start is remembered for the reconnect.
    if (seams_.isNetworkConnected && !seams_.isNetworkConnected()) {
        photosParking_.offlineStartRejected();
        log_.notice(QStringLiteral("startPhotosBackup: offline — skipping; reconnect catchup owes a start"));
        co_return refuse(response::Ok{});
    }
    if (!seams_.auth->currentSession()) {
        co_return refuse(
            EngineResponse::failure(preflightFailureText(QStringLiteral("Photos backup"), PreflightError::noSession)));
    }
    std::pair<QString, QString> ids;
    try {
        ids = requireClientAndFolder();
    } catch (PreflightError error) {
        co_return refuse(EngineResponse::failure(preflightFailureText(QStringLiteral("Photos backup"), error)));
    }
    if (!seams_.photoLibrary) {
        co_return refuse(EngineResponse::failure(kPhotosUnavailable));
    }
    // Copies the session into the snapshot the clients read at every request.
    const std::shared_ptr<APIClient> client = api_.makeClient();
    // The session was checked above, but making the client can still yield none; that gets the
    // same reply as a missing session.
    if (!client) {
        co_return refuse(
            EngineResponse::failure(preflightFailureText(QStringLiteral("Photos backup"), PreflightError::noSession)));
    }
    const std::shared_ptr<PhotosPassContext> pass = buildPhotosPass(token, ids.first, ids.second, client);

    // The first suspension since the lock was taken; isStartingPhotosRun_ turns away triggers that
    // arrive meanwhile. The settings are read once here, so a change stored during the pass takes
    // effect with the next one.
    pass->settings = co_await photosSettingsOrDefaults();
    Clock& clock = *seams_.clock;
    PhotosBackupCoordinator::Options options;
    options.includeHidden = pass->settings.includeHidden;
    // Only the download mode permits network access; every other mode leaves it off.
    options.allowsNetworkAccess = pass->settings.icloudMode == PhotosSettings::ICloudMode::download;
    options.cloudOnlySkipTTL = kCloudOnlySkipTTL;
    options.temporaryDirectory = seams_.photoTemporaryDirectory;
    auto uploader =
        std::make_shared<PhotoKitResourceUploader>(std::make_shared<FilesAPI>(client), pass->uploadCoordinator,
                                                   seams_.stateDB, pass->clientId, pass->rootFolderId);
    pass->coordinator = std::make_shared<PhotosBackupCoordinator>(seams_.photoLibrary, uploader, seams_.stateDB,
                                                                  pass->clientId, options, clock);
    // The manifest is written at every ending, a cancelled one included, so
    // its one small request does not follow the pass's cancel.
    pass->manifestUploader =
        std::make_shared<PhotosManifestUploaderImpl>(*pass->uploadAPI, pass->rootFolderId, clock, photosNotCancellable);
    pass->manifestWriter =
        std::make_shared<PhotosManifestWriter>(pass->stateDB, pass->manifestUploader, pass->clientId);

    const QString reconcileKey = kReconcileEnabledKey;
    pass->reconcileEnabled = co_await userSettingIsOn(reconcileKey);
    pass->authorizationStatus = seams_.photoLibrary->authorizationStatus();

    // Taken after the settings were read, so the reported duration covers the pass and not its
    // preparation.
    pass->passStartedAt = clock.now();
    log_.notice(QStringLiteral("Photos pass starting (origin: %1)"), {log::pub(runOriginName(origin))});
    emitPhotosState(photos_states::bare(Kind::enumerating));
    // The parking gets this id at the start and again in endPhotosPass. It must hear of the start
    // before the task is launched, because the pass may end within that launch, and its end would
    // then be reported first.
    pass->passId = QUuid::createUuid();
    applyParkingAction(photosParking_.passStarted(pass->passId));

    const Weak weak = weak_from_this();
    // The lambda holds the handler weakly, since the handler owns this task. runPhotosPass takes a
    // strong reference once its body runs.
    currentPhotosTask_ = SharedTask<void>::start(
        [weak, pass](CancellationToken cancel) { return runPhotosPass(weak, pass, cancel); }, photosNotCancellable);
    // In that case endPhotosPass has already cleared the member, and the assignment above put a
    // finished task back. Left there, it would make every later start look like a duplicate.
    if (currentPhotosTask_->isFinished()) {
        currentPhotosTask_.reset();  // ended before its handle was kept
    }
    // Cleared only once the task handle has taken over the duplicate check, so there is no gap
    // between the two marks.
    isStartingPhotosRun_ = false;
    co_return response::Ok{};
}

// Only wires objects together and never suspends. The caller fills in settings, coordinator,
// manifest writer, start time and pass id before launch.
std::shared_ptr<PhotosPassContext> BackupHandler::buildPhotosPass(RunToken token, QString clientId,
                                                                  QString rootFolderId,
                                                                  std::shared_ptr<APIClient> client) {
    auto pass = std::make_shared<PhotosPassContext>();
    pass->runToken = token;
    pass->clientId = std::move(clientId);
    pass->rootFolderId = std::move(rootFolderId);
    pass->stateDB = seams_.stateDB;
    pass->apiClient = client;
    Clock& clock = *seams_.clock;
    // Listing and uploads share one transport: one session source, one refresh.
    pass->uploadAPI =
        std::make_shared<UploadAPI>(client->transport().shared_from_this(), seams_.makeTransferSession(), clock);
    const WalkEnvironment& walk = seams_.walk;
    pass->uploadCoordinator = std::make_shared<UploadCoordinator>(*pass->uploadAPI, seams_.resumeDB, clock,
                                                                  walk.fileSystem, *walk.workers, *seams_.availability);
    // The one throttle of the service: Photos and file uploads share its rate.
    pass->uploadCoordinator->setUploadThrottle(uploadSettings_.throttleForRun());
    return pass;
}

// A failed read gives the default settings and lets the pass go on, whereas getPhotosSettings
// reports the same failure to its caller.
QCoro::Task<PhotosSettings> BackupHandler::photosSettingsOrDefaults() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    try {
        const PhotosSettings settings = co_await seams_.stateDB->photosSettings();
        co_return settings;
    } catch (...) {
        co_return PhotosSettings{};
    }
}

// Only the exact text "1" counts as on. A missing key, any other text and a failed read all give
// false, so reconciling stays off unless it was switched on.
QCoro::Task<bool> BackupHandler::userSettingIsOn(QString key) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    try {
        const std::optional<QString> value = co_await seams_.stateDB->userSetting(key);
        co_return value == QStringLiteral("1");
    } catch (...) {
        co_return false;
    }
}

void BackupHandler::emitPhotosState(const PhotosBackupStateDTO& state) {
    if (callbacks_.photosStateChanged) {
        callbacks_.photosStateChanged(state);
    }
}

// Runs the pass from upload to release. Both ways out after the upload end in exactly one
// endPhotosPass call, directly after success or through endPhotosPassWithError. The strong
// reference keeps the handler alive across all the waits between.
QCoro::Task<void> BackupHandler::runPhotosPass(Weak weak, std::shared_ptr<PhotosPassContext> pass,
                                               CancellationToken cancel) {
    const std::shared_ptr<BackupHandler> self = weak.lock();
    if (!self) {
        co_return;
    }
    Clock* clock = self->seams_.clock;
    self->emitPhotosState(photos_states::bare(Kind::uploading));
    // Runs beside the coordinator and reports bytes of the upload in flight, which the
    // coordinator's summary does not show yet. Its loop ends only on cancel or when the handler is
    // gone, so each ending has to cancel it.
    pass->progressPump = SharedTask<void>::start(
        [weak, pass](CancellationToken token) { return photosProgressPump(weak, pass, token); }, photosNotCancellable);

    const PhotosBackupCoordinator::Progress progress = [weak, pass](const PhotosBackupSummary& summary) {
        pass->progressCell = summary;
        // This callback and the pump feed the same mark. The pump's figure includes bytes in
        // flight and can be ahead of the summary's.
        const qint64 bytes = pass->raiseBytesHighWater(summary.bytesUploaded);
        PhotosBackupStateDTO state = photos_states::withCounters(Kind::uploading, summary, bytes);
        state.isTransferring = pass->transferringCell;
        if (const std::shared_ptr<BackupHandler> handler = weak.lock()) {
            handler->emitPhotosState(state);
        }
    };
    // Captures the clock and the pass but not the handler. The quiet variant keeps a failed
    // manifest write from surfacing in the coordinator's run.
    const PhotosBackupCoordinator::Checkpoint checkpoint = [pass, clock] { return writeManifestQuietly(pass, clock); };
    PhotosBackupCoordinator::Reconcile reconcile;
    if (pass->reconcileEnabled) {
        // The observation is stored in the pass, which is handed to reconcileAndCleanUp after the
        // done state. With the setting off, the callback stays empty.
        reconcile = [pass](const PhotosReconcileObservation& observation) { pass->observationCell = observation; };
    }
    const int checkpointEvery = kPhotosCheckpointEvery;

    std::optional<PhotosBackupSummary> summary;
    std::exception_ptr error;
    try {
        summary = co_await pass->coordinator->run(progress, checkpointEvery, checkpoint, reconcile, cancel);
    } catch (...) {
        // Kept for later because C++ does not allow co_await inside a catch block, and the error
        // ending has to await.
        error = std::current_exception();
    }
    // Comes before the next state is sent; otherwise a late tick could report uploading after
    // writingManifest, done or failed.
    pass->progressPump.cancel();

    if (summary) {
        self->emitPhotosState(photos_states::withCounters(Kind::writingManifest, *summary, summary->bytesUploaded));
        const QDateTime writtenAt = clock->now();
        try {
            co_await pass->manifestWriter->writeIfChanged(writtenAt);
        } catch (...) {
            // A pass whose uploads all went through still ends as an error if its manifest cannot
            // be written. The error ending then tries the write once more.
            error = std::current_exception();
        }
    }
    // A cancel that arrives after the run and the manifest both succeeded leaves no error, so the
    // pass still counts as done.
    if (error || !summary) {
        const bool cancelled = cancel.isCancelled();
        co_await self->endPhotosPassWithError(pass, error, cancelled);
        co_return;
    }

    const QDateTime finishedAt = clock->now();
    // A failure to store the time is swallowed: the uploads and the manifest are complete, and
    // only the displayed last run stays old.
    try {
        co_await self->seams_.stateDB->setPhotosLastRunAt(finishedAt);
    } catch (...) {
    }
    const QString clientId = pass->clientId;
    const std::optional<QList<PhotosFailedAssetDTO>> escalated = co_await self->escalatedFailureDetails(clientId);
    PhotosBackupStateDTO done = photos_states::withCounters(Kind::done, *summary, summary->bytesUploaded);
    done.durationSeconds = secondsSince(pass->passStartedAt, clock->now());
    done.failedAssetDetails = photos_states::failureDetails(summary->failures);
    done.escalatedFailures = escalated;
    self->emitPhotosState(done);
    self->log_.notice(QStringLiteral("Photos backup done — %1 assets, %2 uploaded, %3 deduped"),
                      {log::pub(summary->assetsPersisted), log::pub(summary->resourcesUploaded),
                       log::pub(summary->resourcesDeduped)});
    // The done state is already out, but the task handle and the run lock are still held. A start
    // requested during the clean-up is therefore answered as a duplicate.
    co_await self->reconcileAndCleanUp(pass);
    self->endPhotosPass(*pass, Outcome::completed);
}

// Sends uploading states between the coordinator's own progress calls. It locks the handler afresh
// for each report and holds no strong reference while asleep, so the pump by itself never keeps
// the handler alive.
QCoro::Task<void> BackupHandler::photosProgressPump(Weak weak, std::shared_ptr<PhotosPassContext> pass,
                                                    CancellationToken token) {
    Clock* clock = nullptr;
    if (const std::shared_ptr<BackupHandler> handler = weak.lock()) {
        clock = handler->seams_.clock;  // outlives every task by construction
    } else {
        co_return;
    }
    const std::chrono::nanoseconds period = kPhotosPumpPeriod;
    for (qint64 tick = 1;; ++tick) {
        if (token.isCancelled()) {
            co_return;
        }
        try {
            co_await clock->sleep(period, token);
        } catch (const CancelledError&) {
            co_return;
        }
        // The sleep may finish normally just as the cancel arrives, without throwing. Without this
        // second check, one more uploading state would follow the ending.
        if (token.isCancelled()) {
            co_return;
        }
        const UploadState& upload = pass->uploadCoordinator->state();
        const bool transferring = upload.kind == UploadState::Kind::uploading;
        // With 4,000,000 bytes in the summary and 500,000 in flight, the figure passed on below is
        // 4,500,000. When nothing is uploading, only the summary counts.
        const qint64 inFlight = transferring ? upload.progress.bytesUploaded : 0;
        // While nothing moves: once a second, and once right after a transfer stopped.
        if (!transferring && tick % 4 != 0 && !pass->transferringCell) {
            continue;
        }
        // Remembered for the next tick and for the progress callback. If a transfer is seen to
        // have stopped at tick 5, that tick reports it and stores false; ticks 6 and 7 are then
        // skipped, and tick 8 reports again.
        pass->transferringCell = transferring;
        const qint64 bytes = pass->raiseBytesHighWater(pass->progressCell.bytesUploaded + inFlight);
        PhotosBackupStateDTO state = photos_states::withCounters(Kind::uploading, pass->progressCell, bytes);
        state.isTransferring = transferring;
        const std::shared_ptr<BackupHandler> handler = weak.lock();
        if (!handler) {
            co_return;
        }
        handler->emitPhotosState(state);
    }
}

// Picks the final state and the parking outcome. The order of the tests matters: cancel first,
// because a cancelled pass can surface as some other error, then the photo library, then offline,
// and last everything else.
QCoro::Task<void> BackupHandler::endPhotosPassWithError(std::shared_ptr<PhotosPassContext> pass,
                                                        std::exception_ptr error, bool cancelled) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    pass->progressPump.cancel();
    Clock* clock = seams_.clock;
    // What was uploaded so far is listed, whatever ended the pass.
    co_await writeManifestQuietly(pass, clock);

    // When the run throws there is no returned summary, so the figures are the last ones the
    // progress callback stored.
    const PhotosBackupSummary cell = pass->progressCell;
    const QString clientId = pass->clientId;
    // Captures locals by reference, which stay valid across the waits below because they live in
    // this coroutine's frame. The duration is measured when the state is built, so it includes the
    // manifest write and the failure query.
    const auto failedState = [&](std::optional<QList<PhotosFailedAssetDTO>> escalated) {
        PhotosBackupStateDTO state = photos_states::withCounters(Kind::failed, cell, cell.bytesUploaded);
        state.durationSeconds = secondsSince(pass->passStartedAt, clock->now());
        state.failedAssetDetails = photos_states::failureDetails(cell.failures);
        state.escalatedFailures = std::move(escalated);
        return state;
    };

    Outcome outcome = Outcome::failed;
    if (cancelled || isErrorOf<CancelledError>(error)) {
        // Tells a cancel made for lost network from any other. The first shows as idle without an
        // error, the second as failed with the cancelled code.
        if (photosCancelledForOffline_) {
            log_.notice(QStringLiteral("Photos pass parked for offline at %1/%2 assets — catchup restarts it on "
                                       "reconnect"),
                        {log::pub(cell.assetsPersisted), log::pub(cell.assetsSeen)});
            emitPhotosState(photos_states::bare(Kind::idle));
            outcome = Outcome::parkedForOffline;
        } else {
            std::optional<QList<PhotosFailedAssetDTO>> escalated = co_await escalatedFailureDetails(clientId);
            PhotosBackupStateDTO state = failedState(std::move(escalated));
            state.errorMessage = kCancelledText;
            state.errorCode = EngineErrorCode::cancelled;
            emitPhotosState(state);
            outcome = Outcome::userCancelled;
        }
    } else if (isErrorOf<platform::PhotoLibraryError>(error)) {
        // Tested before the offline case, so a library error is reported as failed even if the
        // network dropped too; the outcome stays failed and the pass is not parked.
        log_.error(QStringLiteral("Photos backup failed: %1"), {log::pub(photosErrorDescription(error))});
        std::optional<QList<PhotosFailedAssetDTO>> escalated = co_await escalatedFailureDetails(clientId);
        PhotosBackupStateDTO state = failedState(std::move(escalated));
        state.errorCode = EngineErrorCode::localFileError;
        emitPhotosState(state);
    } else if (pausedForOffline_ || photosParking_.offlineAffectedActivePass()) {
        // Reached when the service is offline now or was offline at some time in this pass. The
        // error is logged only as parked, and no failure is shown.
        log_.notice(QStringLiteral("Photos pass error while offline — parked as idle; catchup restarts it"));
        emitPhotosState(photos_states::bare(Kind::idle));
        outcome = Outcome::parkedForOffline;
    } else {
        const EngineErrorCode code = engineErrorCode(error);
        // Signed upload URLs and tokens never reach a log or the application.
        const QString description = photosErrorDescription(error);
        log_.error(QStringLiteral("Photos backup failed [%1]: %2"), {log::pub(rawValue(code)), log::pub(description)});
        std::optional<QList<PhotosFailedAssetDTO>> escalated = co_await escalatedFailureDetails(clientId);
        PhotosBackupStateDTO state = failedState(std::move(escalated));
        // Known codes travel without text; only an unknown one carries the description, since its
        // code says nothing about the cause.
        if (code == EngineErrorCode::unknown) {
            state.errorMessage = description;
        }
        state.errorCode = code;
        emitPhotosState(state);
    }
    // Every branch arrives here after sending its state, so a listener called with that state
    // still finds the pass current and the lock held.
    endPhotosPass(*pass, outcome);
}

// The parking is told last. If its action starts a new pass, the duplicate check and the run lock
// no longer stand in the way. The offline flag is cleared so that a later cancel by the user is
// not taken for an offline one.
void BackupHandler::endPhotosPass(const PhotosPassContext& pass, PhotosOfflineParking::PassOutcome outcome) {
    currentPhotosTask_.reset();
    photosCancelledForOffline_ = false;
    seams_.arbiter->release(pass.runToken);  // a backup-side token never asks for a catch-up
    applyParkingAction(photosParking_.passEnded(pass.passId, outcome));
}

// Gives nullopt when the query fails, which differs from an empty list, meaning no rows were
// found. It must not throw, because both endings await it before releasing the lock.
QCoro::Task<std::optional<QList<PhotosFailedAssetDTO>>> BackupHandler::escalatedFailureDetails(QString clientId) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const qint64 threshold = kPhotosEscalationThreshold;
    try {
        const QList<PhotoFailedAsset> rows = co_await seams_.stateDB->escalatedPhotoFailures(clientId, threshold);
        co_return photos_states::escalatedDetails(rows);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<EngineResponse> BackupHandler::getPhotosSettings() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    try {
        const PhotosSettings settings = co_await seams_.stateDB->photosSettings();
        co_return response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = settings.enabled,
                                                                      .includeHidden = settings.includeHidden,
                                                                      .includeShared = settings.includeShared,
                                                                      .icloudMode = rawValue(settings.icloudMode)}};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosSettings failed: ") + errorText(error));
    }
}

// Replaces all four settings at once, so the caller has to send the full set. Unlike the read
// commands it catches nothing: a database error reaches the awaiting caller as an exception.
QCoro::Task<void> BackupHandler::storePhotosSettings(PhotosSettingsDTO settings) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    PhotosSettings stored;
    stored.enabled = settings.enabled;
    stored.includeHidden = settings.includeHidden;
    stored.includeShared = settings.includeShared;
    stored.icloudMode = photos_settings::icloudModeFromText(settings.icloudMode);
    co_await seams_.stateDB->setPhotosSettings(stored);
}

QCoro::Task<EngineResponse> BackupHandler::getPhotosStatus() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosStatus: not registered yet — client id unresolved"));
    }
    try {
        const StateDB::PhotosStats stats = co_await seams_.stateDB->photosStats(*clientId);
        // Stored by runPhotosPass only after the manifest was written, so a failed, cancelled or
        // parked pass leaves the earlier time. Unlike the stats, it is not read per client.
        const std::optional<QDateTime> lastRunAt = co_await seams_.stateDB->photosLastRunAt();
        co_return response::PhotosStatus{.value = PhotosStatusDTO{.totalAssets = stats.totalAssets,
                                                                  .footprintBytes = stats.footprintBytes,
                                                                  .lastRunAt = lastRunAt}};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosStatus failed: ") + errorText(error));
    }
}

// Built from the local state database alone, without asking the server. Both queries share one
// try, so if either fails the reply is a failure and not a preview with totals but no albums.
QCoro::Task<EngineResponse> BackupHandler::getPhotosRestorePreview() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        co_return EngineResponse::failure(
            QStringLiteral("getPhotosRestorePreview: not registered yet — client id unresolved"));
    }
    try {
        const StateDB::PhotosStats stats = co_await seams_.stateDB->photosStats(*clientId);
        const QList<StateDB::PhotoAlbumSummary> albums = co_await seams_.stateDB->photoAlbumSummaries(*clientId);
        PhotosRestorePreviewDTO preview{.totalAssets = stats.totalAssets, .footprintBytes = stats.footprintBytes};
        for (const StateDB::PhotoAlbumSummary& album : albums) {
            preview.albums.append(PhotoAlbumSummaryDTO{.title = album.title, .count = album.count});
        }
        co_return response::PhotosRestorePreview{.value = preview};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosRestorePreview failed: ") + errorText(error));
    }
}

}  // namespace quillborn
