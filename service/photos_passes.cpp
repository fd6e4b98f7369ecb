// The start of a Photos pass, the pass task with its progress pump, and its
// endings.

#include "service/photos_passes.h"

#include "persistence/photos_settings.h"
#include "photos/photos_failure_rules.h"
#include "service/backup_run_reporter.h"
#include "service/photos_pass_context.h"
#include "service/photos_pass_states.h"
#include "service/run_start_refusals.h"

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
const QString kWhat = QStringLiteral("Photos backup");
constexpr double kCloudOnlySkipTTL = 86'400;

// Whether the error is of type E (or derived from it).
template <class E>
bool isErrorOf(const std::exception_ptr& error) {
    // std::rethrow_exception must not be given a null pointer, so "no error" is answered before
    // it.
    if (!error) {
        return false;
    }
    try {
        // An exception_ptr does not reveal its type; rethrowing lets the handlers test it, and
        // catching by reference also matches classes derived from E.
        std::rethrow_exception(error);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The millisecond difference is divided as a double, so 2500 ms gives 2.5; a clock set back in
// between gives a negative result.
double secondsSince(const QDateTime& start, const QDateTime& now) {
    return double(start.msecsTo(now)) / 1000.0;
}

// Writes the manifest when it changed; a failure leaves the last one in place.
QCoro::Task<void> writeManifestQuietly(std::shared_ptr<PhotosPassContext> pass, Clock* clock) {
    // Serves the checkpoints and the error ending, where a throw would stop the uploads or skip
    // the rest of the ending. The pass comes by value so that it lives across the suspension.
    const QDateTime now = clock->now();
    try {
        co_await pass->manifestWriter->writeIfChanged(now);
    } catch (...) {
    }
}

}  // namespace

PhotosPasses::PhotosPasses(BackupSide& side, BackupSettings& settings) : side_(side), settings_(settings) {}

QCoro::Task<void> PhotosPasses::startIfEnabled(RunOrigin origin) {
    PhotosSettings settings;
    try {
        // A failed read counts as "Photos backup is off" here, whereas photosSettingsOrDefaults
        // lets a pass go on with defaults. The response of the start below is dropped, so a
        // refusal is not passed on to the caller.
        settings = co_await side_.seams.stateDB->photosSettings();
    } catch (...) {
        co_return;
    }
    if (settings.enabled) {
        co_await startPhotosBackup(origin);
    }
}

QCoro::Task<EngineResponse> PhotosPasses::startPhotosBackup(RunOrigin origin) {
    // Held in the coroutine frame to the end, because the references below point into side_ and
    // are used again after a suspension.
    const std::shared_ptr<void> alive = side_.keepAlive();
    const log::Logger& log = side_.log;
    const BackupSeams& seams = side_.seams;
    // Two marks are needed: currentPhotosTask_ is set only at the end of this method, and
    // preparePass suspends before that. isStartingPhotosRun_ covers the gap, so a second trigger
    // cannot build a second pass. A duplicate is answered with Ok, not with an error.
    if (currentPhotosTask_ || isStartingPhotosRun_) {
        log.info(
            QStringLiteral("startPhotosBackup: a pass is already in flight or starting — ignoring duplicate "
                           "trigger"));
        co_return response::Ok{};
    }
    // Taken before the remaining checks. On success the pass context shares the lease, which is
    // then held until endPhotosPass releases it.
    const RunArbiter::Lease attempt = seams.arbiter->lease(RunKind::photosBackup);
    if (!attempt.lease) {
        co_return refusedBackupSideStart(*seams.arbiter, attempt.blockedBy, origin, QStringLiteral("startPhotosBackup"),
                                         kPhotosRestoreRunning, log);
    }
    // Every way out that launches nothing lets the lease and the flag go.
    const ScopedFlag starting(isStartingPhotosRun_);
    // An unset isNetworkConnected counts as connected. An offline start is answered with Ok, and
    // parking_ is told of it so that the owed start is not lost.
    if (seams.isNetworkConnected && !seams.isNetworkConnected()) {
        parking_.offlineStartRejected();
        log.notice(QStringLiteral("startPhotosBackup: offline — skipping; reconnect catchup owes a start"));
        co_return response::Ok{};
    }
    if (!seams.auth->currentSession()) {
        co_return EngineResponse::failure(preflightFailureText(kWhat, PreflightError::noSession));
    }
    std::pair<QString, QString> ids;
    try {
        // The pair is client id first, root folder id second; buildPhotosPass takes them in that
        // order. Only a PreflightError becomes a response here, any other exception leaves the
        // coroutine.
        ids = side_.requireClientAndFolder();
    } catch (PreflightError error) {
        co_return EngineResponse::failure(preflightFailureText(kWhat, error));
    }
    if (!seams.photoLibrary) {
        co_return EngineResponse::failure(kPhotosUnavailable);
    }
    // Copies the session into the snapshot the clients read at every request.
    const std::shared_ptr<APIClient> client = side_.api.makeClient();
    // The session was checked above, yet makeClient can still return null, which is reported as
    // the same missing session.
    if (!client) {
        co_return EngineResponse::failure(preflightFailureText(kWhat, PreflightError::noSession));
    }
    const std::shared_ptr<PhotosPassContext> pass = buildPhotosPass(attempt.lease, ids.first, ids.second, client);
    co_await preparePass(pass, client);

    // Set after the preparation, so the duration reported at the end leaves out the time spent
    // reading settings and building objects.
    pass->passStartedAt = seams.clock->now();
    log.notice(QStringLiteral("Photos pass starting (origin: %1)"), {log::pub(runOriginName(origin))});
    side_.emitPhotosState(photos_states::bare(Kind::enumerating));
    // endPhotosPass hands this same id back to parking_, so it has to exist before passStarted and
    // stay unchanged during the pass.
    pass->passId = QUuid::createUuid();
    applyParkingAction(parking_.passStarted(pass->passId));

    // The task captures a weak reference to this object but a strong one to the pass. With
    // photosNotCancellable as its outer token, the pass is cancelled through the task's own
    // handle.
    const Weak weak = side_.watch(this);
    currentPhotosTask_ = SharedTask<void>::start(
        [weak, pass](CancellationToken cancel) { return runPhotosPass(weak, pass, cancel); }, photosNotCancellable);
    // A pass that ends inside start has already run endPhotosPass, and the assignment above then
    // stores a finished task. Left in place, it would make the duplicate check ignore every later
    // start.
    if (currentPhotosTask_->isFinished()) {
        currentPhotosTask_.reset();  // ended before its handle was kept
    }
    co_return response::Ok{};
}

std::shared_ptr<PhotosPassContext> PhotosPasses::buildPhotosPass(std::shared_ptr<RunLease> lease, QString clientId,
                                                                 QString rootFolderId,
                                                                 std::shared_ptr<APIClient> client) {
    const BackupSeams& seams = side_.seams;
    auto pass = std::make_shared<PhotosPassContext>();
    pass->lease = std::move(lease);
    pass->clientId = std::move(clientId);
    pass->rootFolderId = std::move(rootFolderId);
    pass->stateDB = seams.stateDB;
    // Copied, not moved, because the transport is still taken from client below.
    pass->apiClient = client;
    Clock& clock = *seams.clock;
    // Listing and uploads share one transport: one session source, one refresh.
    const WalkEnvironment& walk = seams.walk;
    // shared_from_this makes the upload API a co-owner of the transport, which must itself be
    // owned by a shared_ptr. The coordinator below works on this upload API, so the order of the
    // two steps is fixed.
    pass->uploadAPI = std::make_shared<UploadAPI>(client->transport().shared_from_this(), seams.makeTransferSession(),
                                                  clock, *walk.workers);
    pass->uploadCoordinator = std::make_shared<UploadCoordinator>(*pass->uploadAPI, seams.resumeDB, clock,
                                                                  walk.fileSystem, *walk.workers, *seams.availability);
    // The one throttle of the service: Photos and file uploads share its rate.
    pass->uploadCoordinator->setUploadThrottle(settings_.upload().throttleForRun());
    return pass;
}

QCoro::Task<void> PhotosPasses::preparePass(std::shared_ptr<PhotosPassContext> pass,
                                            std::shared_ptr<APIClient> client) {
    const BackupSeams& seams = side_.seams;
    // The settings are read once per pass; a change made while it runs takes effect with the next
    // one. This method needs the objects of buildPhotosPass, and relies on startPhotosBackup to
    // hold keepAlive while it is awaited.
    pass->settings = co_await photosSettingsOrDefaults();
    Clock& clock = *seams.clock;
    PhotosBackupCoordinator::Options options;
    options.includeHidden = pass->settings.includeHidden;
    // Network access is allowed in the download mode alone; any other iCloud mode leaves it off.
    options.allowsNetworkAccess = pass->settings.icloudMode == PhotosSettings::ICloudMode::download;
    options.cloudOnlySkipTTL = kCloudOnlySkipTTL;
    options.temporaryDirectory = seams.photoTemporaryDirectory;
    auto uploader = std::make_shared<PhotoKitResourceUploader>(
        std::make_shared<FilesAPI>(client), pass->uploadCoordinator, seams.stateDB, pass->clientId, pass->rootFolderId);
    pass->coordinator = std::make_shared<PhotosBackupCoordinator>(seams.photoLibrary, uploader, seams.stateDB,
                                                                  pass->clientId, options, clock);
    // The manifest is written at every ending, a cancelled one included, so
    // its one small request does not follow the pass's cancel.
    pass->manifestUploader =
        std::make_shared<PhotosManifestUploaderImpl>(*pass->uploadAPI, pass->rootFolderId, clock, photosNotCancellable);
    pass->manifestWriter =
        std::make_shared<PhotosManifestWriter>(pass->stateDB, pass->manifestUploader, pass->clientId);

    const QString reconcileKey = kReconcileEnabledKey;
    pass->reconcileEnabled = co_await userSettingIsOn(reconcileKey);
    // Read before the coordinator runs, so it records the permission as it stood at the start of
    // the pass.
    pass->authorizationStatus = seams.photoLibrary->authorizationStatus();
}

QCoro::Task<PhotosSettings> PhotosPasses::photosSettingsOrDefaults() {
    const std::shared_ptr<void> alive = side_.keepAlive();
    try {
        const PhotosSettings settings = co_await side_.seams.stateDB->photosSettings();
        co_return settings;
    } catch (...) {
        // An unreadable settings table does not stop a pass; it runs with default-constructed
        // settings.
        co_return PhotosSettings{};
    }
}

QCoro::Task<bool> PhotosPasses::userSettingIsOn(QString key) {
    const std::shared_ptr<void> alive = side_.keepAlive();
    try {
        const std::optional<QString> value = co_await side_.seams.stateDB->userSetting(key);
        // Only the exact text "1" is on. A key with no stored value is an empty optional, which
        // compares unequal, so it is off, as is a failed read.
        co_return value == QStringLiteral("1");
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<void> PhotosPasses::runPhotosPass(Weak weak, std::shared_ptr<PhotosPassContext> pass,
                                              CancellationToken cancel) {
    // From here on the pass holds a strong reference, so the object lives until the pass has run
    // its ending.
    const std::shared_ptr<PhotosPasses> self = weak.lock();
    if (!self) {
        co_return;
    }
    Clock* clock = self->side_.seams.clock;
    self->side_.emitPhotosState(photos_states::bare(Kind::uploading));
    // The pump is a task of its own so that states keep going out while the coordinator is busy
    // with one long transfer and reports nothing.
    pass->progressPump = SharedTask<void>::start(
        [weak, pass](CancellationToken token) { return photosProgressPump(weak, pass, token); }, photosNotCancellable);

    const PhotosBackupCoordinator::Progress progress = [weak, pass](const PhotosBackupSummary& summary) {
        // Stored before anything is sent, because the pump and the error ending both take their
        // counters from this cell.
        pass->progressCell = summary;
        // Callback and pump share one high-water mark, since their raw figures differ. With 10 MB
        // finished and 3 MB in flight the pump offers 13, while the next summary may still say 10
        // and would make the display step back.
        const qint64 bytes = pass->raiseBytesHighWater(summary.bytesUploaded);
        PhotosBackupStateDTO state = photos_states::withCounters(Kind::uploading, summary, bytes);
        state.isTransferring = pass->transferringCell;
        if (const std::shared_ptr<PhotosPasses> passes = weak.lock()) {
            passes->side_.emitPhotosState(state);
        }
    };
    // A checkpoint uses the quiet write, so a failed manifest in mid-pass does not stop the
    // uploads. The final write below is not quiet.
    const PhotosBackupCoordinator::Checkpoint checkpoint = [pass, clock] { return writeManifestQuietly(pass, clock); };
    PhotosBackupCoordinator::Reconcile reconcile;
    if (pass->reconcileEnabled) {
        // The observation is only stored during the run; reconciling waits until
        // finishCompletedPass has sent the done state.
        reconcile = [pass](const PhotosReconcileObservation& observation) { pass->observationCell = observation; };
    }
    const int checkpointEvery = kPhotosCheckpointEvery;

    std::optional<PhotosBackupSummary> summary;
    std::exception_ptr error;
    try {
        // C++ forbids co_await inside a catch handler, so the exception is kept in error and dealt
        // with after the try.
        summary = co_await pass->coordinator->run(progress, checkpointEvery, checkpoint, reconcile, cancel);
    } catch (...) {
        error = std::current_exception();
    }
    // Stopped before writingManifest is sent; otherwise a late tick could put an uploading state
    // after it.
    pass->progressPump.cancel();

    if (summary) {
        self->side_.emitPhotosState(
            photos_states::withCounters(Kind::writingManifest, *summary, summary->bytesUploaded));
        const QDateTime writtenAt = clock->now();
        try {
            // A throw here fails the pass although every upload went through: summary is set, but
            // error is too, and the check below looks at error first.
            co_await pass->manifestWriter->writeIfChanged(writtenAt);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error || !summary) {
        // Read from the token as well as from the error's type, because a cancelled transfer may
        // surface as some other exception. A cancel that arrives after the run and causes no error
        // leaves the pass completed.
        const bool cancelled = cancel.isCancelled();
        co_await self->endPhotosPassWithError(pass, error, cancelled);
        co_return;
    }
    const PhotosBackupSummary completed = *summary;
    co_await self->finishCompletedPass(pass, completed);
}

QCoro::Task<void> PhotosPasses::finishCompletedPass(std::shared_ptr<PhotosPassContext> pass,
                                                    PhotosBackupSummary summary) {
    const std::shared_ptr<void> alive = side_.keepAlive();
    Clock* clock = side_.seams.clock;
    const QDateTime finishedAt = clock->now();
    try {
        // Stored before the done state goes out, so that a status read prompted by that state can
        // find the new time. A failed write is ignored and the pass still counts as completed.
        co_await side_.seams.stateDB->setPhotosLastRunAt(finishedAt);
    } catch (...) {
    }
    const QString clientId = pass->clientId;
    const std::optional<QList<PhotosFailedAssetDTO>> escalated = co_await escalatedFailureDetails(clientId);
    PhotosBackupStateDTO done = photos_states::withCounters(Kind::done, summary, summary.bytesUploaded);
    // Measured up to now, so the final manifest write is included.
    done.durationSeconds = secondsSince(pass->passStartedAt, clock->now());
    done.failedAssetDetails = photos_states::failureDetails(summary.failures);
    done.escalatedFailures = escalated;
    side_.emitPhotosState(done);
    side_.log.notice(
        QStringLiteral("Photos backup done — %1 assets, %2 uploaded, %3 deduped"),
        {log::pub(summary.assetsPersisted), log::pub(summary.resourcesUploaded), log::pub(summary.resourcesDeduped)});
    // The lease and currentPhotosTask_ are still held during the clean-up, so a start requested
    // after done but before endPhotosPass is ignored as a duplicate.
    co_await reconcileAndCleanUp(pass);
    endPhotosPass(*pass, Outcome::completed);
}

QCoro::Task<void> PhotosPasses::photosProgressPump(Weak weak, std::shared_ptr<PhotosPassContext> pass,
                                                   CancellationToken token) {
    Clock* clock = nullptr;
    if (const std::shared_ptr<PhotosPasses> passes = weak.lock()) {
        // Only the clock pointer is kept across the sleeps; the object is locked anew for each
        // state, so the pump does not extend its life.
        clock = passes->side_.seams.clock;  // outlives every task by construction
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
        // The sleep may also return normally just as the pump is cancelled. Without this second
        // check one more uploading state would follow the cancel.
        if (token.isCancelled()) {
            co_return;
        }
        const UploadState& upload = pass->uploadCoordinator->state();
        const bool transferring = upload.kind == UploadState::Kind::uploading;
        const qint64 inFlight = transferring ? upload.progress.bytesUploaded : 0;
        // While nothing moves: once a second, and once right after a transfer stopped.
        if (!transferring && tick % 4 != 0 && !pass->transferringCell) {
            continue;
        }
        // Updated after the test above, which needs the previous value. If a transfer stops before
        // tick 6, tick 6 still reports because the cell is true, tick 7 is skipped, and tick 8
        // reports as a multiple of 4. During a transfer each 250 ms tick reports.
        pass->transferringCell = transferring;
        // Finished bytes plus those of the current transfer: 40 MB in the summary and 3 MB in
        // flight give 43. The other counters stay as the coordinator last reported them.
        const qint64 bytes = pass->raiseBytesHighWater(pass->progressCell.bytesUploaded + inFlight);
        PhotosBackupStateDTO state = photos_states::withCounters(Kind::uploading, pass->progressCell, bytes);
        state.isTransferring = transferring;
        const std::shared_ptr<PhotosPasses> passes = weak.lock();
        if (!passes) {
            co_return;
        }
        passes->side_.emitPhotosState(state);
    }
}

QCoro::Task<void> PhotosPasses::endPhotosPassWithError(std::shared_ptr<PhotosPassContext> pass,
                                                       std::exception_ptr error, bool cancelled) {
    const std::shared_ptr<void> alive = side_.keepAlive();
    const log::Logger& log = side_.log;
    pass->progressPump.cancel();
    Clock* clock = side_.seams.clock;
    // What was uploaded so far is listed, whatever ended the pass.
    co_await writeManifestQuietly(pass, clock);

    // The last progress report stands in for a summary, which does not exist when the run threw.
    // It is also used when the run finished and only the manifest write failed.
    const PhotosBackupSummary cell = pass->progressCell;
    const QString clientId = pass->clientId;
    const auto failedState = [&](std::optional<QList<PhotosFailedAssetDTO>> escalated) {
        PhotosBackupStateDTO state = photos_states::withCounters(Kind::failed, cell, cell.bytesUploaded);
        state.durationSeconds = secondsSince(pass->passStartedAt, clock->now());
        state.failedAssetDetails = photos_states::failureDetails(cell.failures);
        state.escalatedFailures = std::move(escalated);
        return state;
    };

    // The order of the branches decides the result: cancellation first, then a photo library
    // error, which is reported even while offline, then the offline case, then the rest. The
    // library branch and the last one leave this value as it is.
    Outcome outcome = Outcome::failed;
    if (cancelled || isErrorOf<CancelledError>(error)) {
        // The flag separates a pass cancelled to park it from one cancelled on request. Parking
        // sends a plain idle state without counters or error, while a requested cancel is sent as
        // a failed state with the code cancelled.
        if (photosCancelledForOffline_) {
            log.notice(QStringLiteral("Photos pass parked for offline at %1/%2 assets — catchup restarts it on "
                                      "reconnect"),
                       {log::pub(cell.assetsPersisted), log::pub(cell.assetsSeen)});
            side_.emitPhotosState(photos_states::bare(Kind::idle));
            outcome = Outcome::parkedForOffline;
        } else {
            std::optional<QList<PhotosFailedAssetDTO>> escalated = co_await escalatedFailureDetails(clientId);
            PhotosBackupStateDTO state = failedState(std::move(escalated));
            state.errorMessage = kCancelledText;
            state.errorCode = EngineErrorCode::cancelled;
            side_.emitPhotosState(state);
            outcome = Outcome::userCancelled;
        }
    } else if (isErrorOf<platform::PhotoLibraryError>(error)) {
        log.error(QStringLiteral("Photos backup failed: %1"), {log::pub(photosErrorDescription(error))});
        std::optional<QList<PhotosFailedAssetDTO>> escalated = co_await escalatedFailureDetails(clientId);
        PhotosBackupStateDTO state = failedState(std::move(escalated));
        state.errorCode = EngineErrorCode::localFileError;
        side_.emitPhotosState(state);
    } else if (side_.pausedForOffline || parking_.offlineAffectedActivePass()) {
        // An ordinary error that coincides with lost connectivity is taken as its consequence, so
        // the application sees idle and no failure.
        log.notice(QStringLiteral("Photos pass error while offline — parked as idle; catchup restarts it"));
        side_.emitPhotosState(photos_states::bare(Kind::idle));
        outcome = Outcome::parkedForOffline;
    } else {
        const EngineErrorCode code = engineErrorCode(error);
        // Signed upload URLs and tokens never reach a log or the application.
        const QString description = photosErrorDescription(error);
        log.error(QStringLiteral("Photos backup failed [%1]: %2"), {log::pub(rawValue(code)), log::pub(description)});
        std::optional<QList<PhotosFailedAssetDTO>> escalated = co_await escalatedFailureDetails(clientId);
        PhotosBackupStateDTO state = failedState(std::move(escalated));
        // The description is sent only when the code says nothing specific; with any other code
        // the state carries the code alone.
        if (code == EngineErrorCode::unknown) {
            state.errorMessage = description;
        }
        state.errorCode = code;
        side_.emitPhotosState(state);
    }
    endPhotosPass(*pass, outcome);
}

void PhotosPasses::endPhotosPass(PhotosPassContext& pass, PhotosOfflineParking::PassOutcome outcome) {
    // Both endings finish here. The task, flag and lease are cleared before parking_ is told,
    // because the action it returns is applied at once, and a start made while they were still
    // held would be dropped or refused. The flag must not survive either, or the next requested
    // cancel would look like parking.
    currentPhotosTask_.reset();
    photosCancelledForOffline_ = false;
    pass.lease->release();  // a backup-side lease never asks for a catch-up
    applyParkingAction(parking_.passEnded(pass.passId, outcome));
}

QCoro::Task<std::optional<QList<PhotosFailedAssetDTO>>> PhotosPasses::escalatedFailureDetails(QString clientId) {
    const std::shared_ptr<void> alive = side_.keepAlive();
    const qint64 threshold = kPhotosEscalationThreshold;
    try {
        // Nullopt means the rows could not be read, an empty list that none reached the threshold
        // of 3. Catching the error keeps the final state of the pass from being lost over a detail
        // list.
        const QList<PhotoFailedAsset> rows = co_await side_.seams.stateDB->escalatedPhotoFailures(clientId, threshold);
        co_return photos_states::escalatedDetails(rows);
    } catch (...) {
        co_return std::nullopt;
    }
}

// Only signals the task. currentPhotosTask_ stays set until the pass reaches endPhotosPass, so a
// start before that is ignored as a duplicate.
void PhotosPasses::cancelCurrent() {
    if (currentPhotosTask_) {
        currentPhotosTask_->cancel();
    }
}

QCoro::Task<void> PhotosPasses::cancelAndAwait() {
    // A copy, because the pass resets currentPhotosTask_ at its end while this coroutine is still
    // waiting on the handle.
    const std::optional<SharedTask<void>> task = currentPhotosTask_;
    if (task) {
        task->cancel();
        try {
            // Awaited for its end alone: an exception from the pass is dropped, and the wait
            // itself cannot be cancelled.
            co_await task->result(photosNotCancellable);
        } catch (...) {
        }
    }
}

}  // namespace quillborn
