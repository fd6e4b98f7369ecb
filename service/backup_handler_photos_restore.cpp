// The Photos restore command: one Photos restore at a time, under the run
// lock, in a task of the handler; its states reach the application as
// photosRestoreStateChanged events (started, each progress report, done or
// failed), and the lock's release starts the catch-up of a backup trigger
// refused meanwhile.

#include "api/download_api.h"
#include "api/files_api.h"
#include "api/secret_free_text.h"
#include "restore/photos_resource_downloader.h"
#include "restore/photos_restore_service.h"
#include "restore/restore_error_text.h"
#include "service/backup_handler.h"

namespace quillborn {
namespace {

// Takes one Photos restore from the request to its final event. The start method makes its checks,
// obtains a token from the shared arbiter, builds the service that lists and downloads, and
// launches a task that refers to the handler only weakly. The task passes progress on, turns the
// outcome into a done or failed state, and then clears the task field and hands the token back. A
// start that fails a check returns the token itself, before anything is launched.
const QString kRestoreActive = QStringLiteral("En återställning pågår redan — vänta tills den är klar");
const QString kBackupActive = QStringLiteral("En säkerhetskopiering pågår — bilder kan återställas när den är klar");
const QString kNotSignedIn = QStringLiteral("Cannot start Photos restore — not signed in");
const QString kCancelledText = QStringLiteral("Avbruten");
const QString kWhat = QStringLiteral("Photos restore");

// The other fields keep their defaults, so a failed event carries no counts, even when files were
// already written.
PhotosRestoreStateDTO failedState(QString message) {
    return PhotosRestoreStateDTO{.kind = PhotosRestoreStateDTO::Kind::failed, .errorMessage = std::move(message)};
}

}  // namespace

// Replies once the task is launched, not when it ends. Ok therefore says nothing about the
// outcome, which comes only through the state events.
QCoro::Task<EngineResponse> BackupHandler::startPhotosRestore(QString destinationRoot) {
    // No suspension from here to the reply: the checks and the start are
    // atomic with respect to the other commands.
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    // A repeated request gets Ok, but its destinationRoot is dropped: the restore under way keeps
    // the destination it was started with.
    if (currentPhotosRestoreTask_) {
        log_.info(QStringLiteral("startPhotosRestore: already in flight — ignoring duplicate trigger"));
        co_return response::Ok{};
    }
    const RunArbiter::Acquisition acquisition = seams_.arbiter->acquire(RunKind::photosRestore);
    if (!acquisition.isGranted()) {
        // The refusal names the side that holds the lock, and each side gets its own text and
        // error code, so the caller can tell the two cases apart.
        if (acquisition.blockedBy == RunSide::restore) {
            log_.info(QStringLiteral("startPhotosRestore rejected — another restore is active"));
            co_return EngineResponse::failure(kRestoreActive, EngineErrorCode::restoreInProgress);
        }
        log_.info(QStringLiteral("startPhotosRestore rejected — backup run active"));
        co_return EngineResponse::failure(kBackupActive, EngineErrorCode::backupInProgress);
    }
    // From here the token has to go back: each early return below releases it before it replies.
    const RunToken token = *acquisition.granted;
    // Nothing can have been suppressed between the grant and these releases.
    if (!seams_.auth->currentSession()) {
        seams_.arbiter->release(token);
        co_return EngineResponse::failure(kNotSignedIn);
    }
    std::pair<QString, QString> ids;
    try {
        ids = requireClientAndFolder();
    } catch (PreflightError error) {
        seams_.arbiter->release(token);
        co_return EngineResponse::failure(preflightFailureText(kWhat, error));
    }
    const QString clientId = ids.first;
    const QString folderId = ids.second;

    // Copies the session into the snapshot that both clients read.
    const std::shared_ptr<APIClient> client = api_.makeClient();
    // Has to come before the transport is taken from the client below; an empty client is answered
    // like a missing session.
    if (!client) {
        seams_.arbiter->release(token);
        co_return EngineResponse::failure(kNotSignedIn);
    }
    // Listing and downloads share one transport: one session source, one
    // refresh. No throttle: no download speed limit applies to a Photos restore.
    const DownloadAPI downloads(client->transport().shared_from_this(), seams_.makeDownloadSession());
    // Shared, because the task goes on using the service after this coroutine has replied and its
    // frame is gone.
    auto service = std::make_shared<PhotosRestoreService>(std::make_shared<FilesAPI>(client),
                                                          std::make_shared<PhotosResourceDownloaderImpl>(downloads),
                                                          seams_.stateDB, clientId, folderId);
    // Taken before the launch, so the reported duration includes the fetching of the manifest.
    const QDateTime startedAt = seams_.clock->now();

    // Sent before the launch: the task runs at once up to its first suspension, and an event from
    // there would otherwise come ahead of this one.
    if (callbacks_.photosRestoreStateChanged) {
        callbacks_.photosRestoreStateChanged(
            PhotosRestoreStateDTO{.kind = PhotosRestoreStateDTO::Kind::fetchingManifest});
    }
    // The handler stores this task, so the task gets only a weak pointer; an owning one would keep
    // the handler alive until the restore ended.
    const SharedTask<void> task = SharedTask<void>::start(
        [weak = weak_from_this(), service, destinationRoot, startedAt, token](CancellationToken cancel) {
            return runPhotosRestore(weak, service, destinationRoot, startedAt, token, cancel);
        },
        CancellationToken::none());
    // A task that ended during the start has already been through finishPhotosRestore, which
    // cleared the field. Storing its handle now would make later requests look like duplicates of
    // a restore that is over.
    if (!task.isFinished()) {
        currentPhotosRestoreTask_ = task;
    }
    co_return response::Ok{};
}

// Works without a handler of its own: the weak pointer is locked briefly for each progress report
// and again after the restore, so the handler may be destroyed while the download goes on.
QCoro::Task<void> BackupHandler::runPhotosRestore(Weak weak, std::shared_ptr<PhotosRestoreService> service,
                                                  QString destination, QDateTime startedAt, RunToken token,
                                                  CancellationToken cancel) {
    if (weak.expired()) {
        co_return;
    }
    const PhotosRestoreExecutor::Progress progress = [weak](const PhotosRestoreSummary& summary) {
        if (const std::shared_ptr<BackupHandler> self = weak.lock()) {
            self->reportPhotosRestoreProgress(summary.filesWritten, summary.resourcesDownloaded,
                                              summary.missingResources);
        }
    };
    // After the try block, a summary means success; without one, error holds what was thrown.
    std::optional<PhotosRestoreSummary> summary;
    std::exception_ptr error;
    try {
        summary = co_await service->restore(destination, progress, cancel);
    } catch (...) {
        error = std::current_exception();
    }

    // Held to the end, so a callback that lets go of the last other reference cannot destroy the
    // handler before the lock is released.
    const std::shared_ptr<BackupHandler> self = weak.lock();
    if (!self) {
        co_return;
    }
    PhotosRestoreStateDTO state;
    if (summary) {
        // Milliseconds to seconds with the fraction kept: 90500 ms is reported as 90.5.
        const double durationSeconds = double(startedAt.msecsTo(self->seams_.clock->now())) / 1000.0;
        state = PhotosRestoreStateDTO{.kind = PhotosRestoreStateDTO::Kind::done,
                                      .filesWritten = summary->filesWritten,
                                      .resourcesDownloaded = summary->resourcesDownloaded,
                                      .missingResources = summary->missingResources,
                                      .durationSeconds = durationSeconds,
                                      .warnings = summary->warnings};
        self->log_.info(QStringLiteral("Photos restore done — %1 files, %2 missing, %3 warning(s)"),
                        {log::pub(summary->filesWritten), log::pub(summary->missingResources),
                         log::pub(qint64(summary->warnings.size()))});
        // The warnings also travel in the done event. Unlike the counts above, their text is not
        // marked public for the log.
        for (const QString& warning : summary->warnings)
            self->log_.error(QStringLiteral("Photos restore warning: %1"), {warning});
    } else if (isCancellation(error, cancel)) {
        // Cancellation has no kind of its own: it is reported as failed with this fixed text and
        // leaves no error in the log.
        state = failedState(kCancelledText);
    } else {
        // Filtered before either use, since the same string is logged as public and sent to the
        // application.
        const QString description = withoutSecrets(restoreErrorText(error));
        self->log_.error(QStringLiteral("Photos restore failed: %1"), {log::pub(description)});
        state = failedState(description);
    }
    // Goes out while the lock is still held, so the first event of a following restore cannot come
    // before it.
    if (self->callbacks_.photosRestoreStateChanged) {
        self->callbacks_.photosRestoreStateChanged(state);
    }
    self->finishPhotosRestore(token);
}

// Ends the restore's hold on the handler. The field is cleared first, so whatever the release sets
// off no longer sees a restore in flight.
void BackupHandler::finishPhotosRestore(const RunToken& token) {
    currentPhotosRestoreTask_.reset();
    const RunArbiter::ReleaseEffect effect = seams_.arbiter->release(token);
    // True when startBackup noted a refused trigger during the restore. The catch-up runs
    // detached, so the restore's task does not wait for it.
    if (effect.shouldRunDeferredCatchup) {
        fireAndForget(runDeferredCatchup(), log_, QStringLiteral("deferred catch-up"));
    }
}

// The executor reports on the restore's own task, on the main thread: the
// event goes out at once, so it never overtakes the final one.
void BackupHandler::reportPhotosRestoreProgress(qint64 filesWritten, qint64 resourcesDownloaded,
                                                qint64 missingResources) {
    if (callbacks_.photosRestoreStateChanged) {
        callbacks_.photosRestoreStateChanged(PhotosRestoreStateDTO{.kind = PhotosRestoreStateDTO::Kind::downloading,
                                                                   .filesWritten = filesWritten,
                                                                   .resourcesDownloaded = resourcesDownloaded,
                                                                   .missingResources = missingResources});
    }
}

}  // namespace quillborn
