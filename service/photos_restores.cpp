/*
 * Carries a Photos restore from the start command to its final state event. start() goes through
 * its checks, takes the run lease, builds the restore service and launches run() as a task, then
 * replies without waiting for the export. run() awaits the service, turns the outcome into a done
 * or failed state and has finish() clear currentTask_ and release the lease. That release calls
 * the hook set by catchUpWhenReleased(), which may start a backup that was held off. The task owns
 * the lease but refers to this object only weakly, so each step after a wait must first lock that
 * reference.
 */
#include "service/photos_restores.h"

#include "api/download_api.h"
#include "api/files_api.h"
#include "api/secret_free_text.h"
#include "persistence/state_db.h"
#include "restore/photos_resource_downloader.h"
#include "restore/photos_restore_service.h"
#include "restore/restore_error_text.h"
#include "service/backup_runs.h"
#include "service/run_start_refusals.h"

namespace quillborn {
namespace {

const QString kRestoreActive = QStringLiteral("En återställning pågår redan — vänta tills den är klar");
const QString kBackupActive = QStringLiteral("En säkerhetskopiering pågår — bilder kan återställas när den är klar");
const QString kNotSignedIn = QStringLiteral("Cannot start Photos restore — not signed in");
// Sent as the error message of a failed state, since a cancelled restore has no kind of its own.
const QString kCancelledText = QStringLiteral("Avbruten");
const QString kWhat = QStringLiteral("Photos restore");
// A named token, never a temporary inside a co_await (g++ 12 destroys those twice).
const CancellationToken notCancellable;

PhotosRestoreStateDTO failedState(QString message) {
    return PhotosRestoreStateDTO{.kind = PhotosRestoreStateDTO::Kind::failed, .errorMessage = std::move(message)};
}

}  // namespace

PhotosRestores::PhotosRestores(BackupSide& side, BackupRuns& runs) : side_(side), runs_(runs) {}

QCoro::Task<EngineResponse> PhotosRestores::start(QString destinationRoot) {
    // No suspension from here to the reply: the checks and the start are
    // atomic with respect to the other commands.
    const std::shared_ptr<void> alive = side_.keepAlive();
    const log::Logger& log = side_.log;
    const BackupSeams& seams = side_.seams;
    // A duplicate start is answered with ok, and its destinationRoot is dropped: the running
    // restore keeps the one it began with.
    if (currentTask_) {
        log.info(QStringLiteral("startPhotosRestore: already in flight — ignoring duplicate trigger"));
        co_return response::Ok{};
    }
    // currentTask_ knows only about Photos restores. The lease also covers the other holders of
    // the run lock, and blockedBy tells the refusal which side is in the way.
    const RunArbiter::Lease attempt = seams.arbiter->lease(RunKind::photosRestore);
    if (!attempt.lease) {
        co_return refusedRestoreSideStart(attempt.blockedBy, QStringLiteral("startPhotosRestore"), kRestoreActive,
                                          kBackupActive, log);
    }
    // Every way out that launches nothing lets the lease go; nothing can have
    // been suppressed between the grant and those releases.
    const std::shared_ptr<RunLease> lease = attempt.lease;
    if (!seams.auth->currentSession()) {
        co_return EngineResponse::failure(kNotSignedIn);
    }
    std::pair<QString, QString> ids;
    // Only a PreflightError is turned into a failure reply here.
    try {
        ids = side_.requireClientAndFolder();
    } catch (PreflightError error) {
        co_return EngineResponse::failure(preflightFailureText(kWhat, error));
    }
    const QString clientId = ids.first;
    const QString folderId = ids.second;

    // Copies the session into the snapshot that both clients read.
    const std::shared_ptr<APIClient> client = side_.api.makeClient();
    if (!client) {
        co_return EngineResponse::failure(kNotSignedIn);
    }
    // Listing and downloads share one transport: one session source, one
    // refresh. No throttle: no download speed limit applies to a Photos restore.
    const DownloadAPI downloads(client->transport().shared_from_this(), seams.makeDownloadSession());
    auto service = std::make_shared<PhotosRestoreService>(std::make_shared<FilesAPI>(client),
                                                          std::make_shared<PhotosResourceDownloaderImpl>(downloads),
                                                          seams.stateDB, clientId, folderId);
    // Taken before the launch, so the reported duration includes fetching the manifest.
    const QDateTime startedAt = seams.clock->now();
    // The hook must be in place before the task exists: a task that ends at once releases the
    // lease inside SharedTask::start(), and a hook set later would miss it.
    catchUpWhenReleased(*lease);
    const Weak weak = side_.watch(this);

    // Emitted ahead of the launch so that it precedes every progress report, even if the task
    // begins to run immediately.
    side_.emitPhotosRestoreState(PhotosRestoreStateDTO{.kind = PhotosRestoreStateDTO::Kind::fetchingManifest});
    // The closure keeps the service and the lease alive, so the lock stays held after start() has
    // returned.
    const SharedTask<void> task = SharedTask<void>::start(
        [weak, service, destinationRoot, startedAt, lease](CancellationToken cancel) {
            return run(weak, service, destinationRoot, startedAt, lease, cancel);
        },
        CancellationToken::none());
    // A task that is already finished has been through finish(). Storing it now would leave a dead
    // task in currentTask_, and each later start would be answered as a duplicate.
    if (!task.isFinished()) {
        currentTask_ = task;
    }
    co_return response::Ok{};
}

// Static and fed by value, so that nothing in the coroutine frame depends on the object still
// existing after a wait.
QCoro::Task<void> PhotosRestores::run(Weak weak, std::shared_ptr<PhotosRestoreService> service, QString destination,
                                      QDateTime startedAt, std::shared_ptr<RunLease> lease, CancellationToken cancel) {
    if (weak.expired()) {
        co_return;
    }
    // The reference is locked only for the length of one report, so a long export does not keep
    // the object alive.
    const PhotosRestoreExecutor::Progress progress = [weak](const PhotosRestoreSummary& summary) {
        if (const std::shared_ptr<PhotosRestores> self = weak.lock()) {
            self->reportProgress(summary.filesWritten, summary.resourcesDownloaded, summary.missingResources);
        }
    };
    std::optional<PhotosRestoreSummary> summary;
    std::exception_ptr error;
    // The error is carried out of the catch block so that done, cancelled and failed share the
    // emit and finish() below.
    try {
        summary = co_await service->restore(destination, progress, cancel);
    } catch (...) {
        error = std::current_exception();
    }

    const std::shared_ptr<PhotosRestores> self = weak.lock();
    // With the object gone there is nobody to report to; the lease goes when its last holder does.
    if (!self) {
        co_return;
    }
    PhotosRestoreStateDTO state;
    if (summary) {
        // Milliseconds to seconds with the fraction kept: 1500 ms gives 1.5.
        const double durationSeconds = double(startedAt.msecsTo(self->side_.seams.clock->now())) / 1000.0;
        state = PhotosRestoreStateDTO{.kind = PhotosRestoreStateDTO::Kind::done,
                                      .filesWritten = summary->filesWritten,
                                      .resourcesDownloaded = summary->resourcesDownloaded,
                                      .missingResources = summary->missingResources,
                                      .durationSeconds = durationSeconds,
                                      .warnings = summary->warnings};
        self->side_.log.info(QStringLiteral("Photos restore done — %1 files, %2 missing, %3 warning(s)"),
                             {log::pub(summary->filesWritten), log::pub(summary->missingResources),
                              log::pub(qint64(summary->warnings.size()))});
        // Passed without log::pub, so the log hides the text, which can contain local paths. The
        // state above carries it in full.
        for (const QString& warning : summary->warnings)
            self->side_.log.error(QStringLiteral("Photos restore warning: %1"), {warning});
    } else if (isCancellation(error, cancel)) {
        // A cancel is an expected end and writes no error to the log.
        state = failedState(kCancelledText);
    } else {
        // The text goes through withoutSecrets() first because it is both logged as public and
        // sent to the application.
        const QString description = withoutSecrets(restoreErrorText(error));
        self->side_.log.error(QStringLiteral("Photos restore failed: %1"), {log::pub(description)});
        state = failedState(description);
    }
    // The final state goes out before the release, so it precedes whatever the catch-up sets off.
    self->side_.emitPhotosRestoreState(state);
    self->finish(*lease);
}

// The release that frees the restore side starts the catch-up of a backup
// refused meanwhile, however the restore ended.
void PhotosRestores::catchUpWhenReleased(RunLease& lease) {
    // Weak because the lease can outlive this object; in that case the release starts no catch-up.
    lease.onRelease([weak = side_.watch(this)](const RunArbiter::ReleaseEffect& effect) {
        const std::shared_ptr<PhotosRestores> restores = weak.lock();
        if (restores && effect.shouldRunDeferredCatchup) {
            fireAndForget(restores->runs_.runDeferredCatchup(), restores->side_.log,
                          QStringLiteral("deferred catch-up"));
        }
    });
}

void PhotosRestores::finish(RunLease& lease) {
    // Cleared before the release, so that code run by the release hook no longer sees a current
    // restore.
    currentTask_.reset();
    lease.release();
}

// The executor reports on the restore's own task, on the main thread: the
// event goes out at once, so it never overtakes the final one.
void PhotosRestores::reportProgress(qint64 filesWritten, qint64 resourcesDownloaded, qint64 missingResources) {
    side_.emitPhotosRestoreState(PhotosRestoreStateDTO{.kind = PhotosRestoreStateDTO::Kind::downloading,
                                                       .filesWritten = filesWritten,
                                                       .resourcesDownloaded = resourcesDownloaded,
                                                       .missingResources = missingResources});
}

void PhotosRestores::cancelCurrent() {
    if (currentTask_) {
        // currentTask_ stays set until run() reaches finish(), so a start in the meantime still
        // counts as a duplicate.
        currentTask_->cancel();
    }
}

QCoro::Task<void> PhotosRestores::stop() {
    const std::shared_ptr<void> alive = side_.keepAlive();
    // A copy, because finish() resets currentTask_ while the wait below is still using the task.
    const std::optional<SharedTask<void>> restore = currentTask_;
    if (restore) {
        restore->cancel();
        // Only the end of the task matters here, so whatever error it ended with is dropped.
        try {
            co_await restore->result(notCancellable);
        } catch (...) {
        }
    }
    currentTask_.reset();
}

}  // namespace quillborn
