#include "restore/restore_coordinator.h"

#include "api/transfer_text.h"
#include "files/bundle_util.h"
#include "persistence/resume_db.h"
#include "restore/bundle_restore.h"
#include "restore/restore_file_ops.h"
#include "restore/resume_row_writer.h"

#include <sys/stat.h>

#include <QThread>

namespace quillborn {

namespace {

// How much of a 416 reply's body the failed state shows.
constexpr int kRangeBodyPrefix = 100;

QString description(const std::system_error& error) {
    return restore_files::errorText(error.code());
}

}  // namespace

struct RestoreCoordinator::Plan {
    QString serverFileId;
    QString localPath;
    QString sourceClientId;
    QString target;
    bool isBundle = false;
    std::chrono::nanoseconds start{};
    CancellationToken cancel;

    QString workPath;
    qint64 offset = 0;
    qint64 actualSize = 0;
    std::optional<QString> etag;  // carried validators
    std::optional<QString> lastModified;
    qint64 serverSize = 0;
    bool sizeAsked = false;  // no size was given: the HEAD reply below tells it
    std::optional<DownloadMetadata> asked;
    std::optional<QString> checkedLastModified;  // the server's, when it was checked before resuming
};

std::shared_ptr<RestoreCoordinator> RestoreCoordinator::create(DownloadAPI api, std::shared_ptr<ResumeDB> persistence,
                                                               Clock& clock, RestoreCoordinatorOptions options) {
    return std::make_shared<RestoreCoordinator>(Passkey{}, std::move(api), std::move(persistence), clock,
                                                std::move(options));
}

RestoreCoordinator::RestoreCoordinator(Passkey, DownloadAPI api, std::shared_ptr<ResumeDB> persistence, Clock& clock,
                                       RestoreCoordinatorOptions options)
    : log_(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("RestoreCoordinator")),
      api_(std::move(api)),
      persistence_(std::move(persistence)),
      clock_(clock),
      options_(std::move(options)) {}

RestoreCoordinator::~RestoreCoordinator() = default;

void RestoreCoordinator::setDownloadThrottle(std::shared_ptr<BandwidthThrottle> throttle) {
    if (throttle == throttle_)
        return;
    throttle_ = std::move(throttle);
    emit downloadThrottleChanged();
}

void RestoreCoordinator::setPausedUntil(std::optional<QDateTime> until) {
    if (until == pausedUntil_)
        return;
    pausedUntil_ = std::move(until);
    emit pausedUntilChanged();
}

void RestoreCoordinator::setState(RestoreCoordinatorState state) {
    state_ = std::move(state);
    emit stateChanged();
}

void RestoreCoordinator::setRunning(bool running) {
    if (running == running_)
        return;
    running_ = running;
    emit runningChanged();
}

void RestoreCoordinator::cancel() {
    if (running_)
        cancelSource_.cancel();
}

double RestoreCoordinator::elapsedSince(std::chrono::nanoseconds start) const {
    return Clock::seconds(clock_.monotonic() - start);
}

QCoro::Task<RestoreResult> RestoreCoordinator::restore(QString serverFileId, QString localPath, QString sourceClientId,
                                                       qint64 knownSize, CancellationToken cancel) {
    return guarded(std::move(serverFileId), std::move(localPath), std::move(sourceClientId), knownSize,
                   std::move(cancel));
}

QCoro::Task<RestoreResult> RestoreCoordinator::restoreAskingSize(QString serverFileId, QString localPath,
                                                                 QString sourceClientId, CancellationToken cancel) {
    return guarded(std::move(serverFileId), std::move(localPath), std::move(sourceClientId), std::nullopt,
                   std::move(cancel));
}

QCoro::Task<RestoreResult> RestoreCoordinator::guarded(QString serverFileId, QString localPath, QString sourceClientId,
                                                       std::optional<qint64> knownSize, CancellationToken cancel) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    if (running_)
        throw DownloadError::localFileError(QStringLiteral("Another restore is already in progress"));
    cancel.throwIfCancelled();
    // The restore's own switch: cancel() pulls it, and so does the caller's token.
    cancelSource_ = CancellationSource::linkedTo(cancel);
    setRunning(true);
    try {
        const CancellationToken token = cancelSource_.token();
        RestoreResult result = co_await performRestore(serverFileId, localPath, sourceClientId, knownSize, token);
        setRunning(false);
        co_return result;
    } catch (...) {
        setRunning(false);
        throw;
    }
}

QCoro::Task<void> RestoreCoordinator::deleteRowQuietly(QString localPath) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    try {
        co_await persistence_->deleteDownload(localPath);
    } catch (const std::exception&) {
        // A stale row is dropped by the next attempt's resume decision.
    }
}

QCoro::Task<RestoreResult> RestoreCoordinator::performRestore(QString serverFileId, QString localPath,
                                                              QString sourceClientId, std::optional<qint64> knownSize,
                                                              CancellationToken cancel) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    Plan plan;
    plan.start = clock_.monotonic();
    plan.serverFileId = serverFileId;
    plan.localPath = localPath;
    plan.sourceClientId = sourceClientId;
    plan.cancel = cancel;
    plan.isBundle = BundleUtil::isArchivedBundle(restore_files::lastComponent(localPath));
    plan.target = plan.isBundle ? bundle_restore::targetPath(localPath) : localPath;

    if (restore_files::existsFollowingLinks(plan.target)) {
        const RestoreResult skipped{plan.target, 0, 0};
        setState(RestoreCoordinatorState::skipped(plan.target, QStringLiteral("Destination already exists")));
        co_return skipped;
    }
    const QString folder = restore_files::folderOf(localPath);
    if (!folder.isEmpty()) {
        try {
            restore_files::createDirectories(folder);
        } catch (const std::system_error& error) {
            throw DownloadError::localFileError(
                QStringLiteral("Could not create parent directory %1: %2").arg(folder, description(error)));
        }
    }

    co_await decideStart(plan);

    if (knownSize) {
        plan.serverSize = *knownSize;
    } else {
        plan.sizeAsked = true;
        bool gone = false;
        try {
            const QString id = plan.serverFileId;
            plan.asked = co_await api_.fetchMetadata(id, cancel);
        } catch (const DownloadError& error) {
            if (error.kind() != DownloadError::Kind::fileGone)
                throw;
            gone = true;
        }
        if (gone) {
            co_await deleteRowQuietly(localPath);
            throw DownloadError::fileGone();
        }
        plan.serverSize = plan.asked->size;
    }

    if (plan.serverSize < plan.offset) {
        restore_files::removeFileQuietly(plan.workPath);
        plan.offset = 0;
        plan.actualSize = 0;
    } else if (plan.offset > 0 && (plan.etag || plan.lastModified)) {
        std::optional<DownloadMetadata> current;
        try {
            const QString id = plan.serverFileId;
            current = co_await api_.fetchMetadata(id, cancel);
        } catch (const CancelledError&) {
            throw;
        } catch (const std::exception&) {
            // Unknown: resume as recorded; If-Range still guards the bytes.
        }
        if (current) {
            bool matches = true;
            if (plan.etag && current->etag)
                matches = *plan.etag == *current->etag;
            else if (plan.lastModified && current->lastModified)
                matches = *plan.lastModified == *current->lastModified;
            if (!matches) {
                log_.error(
                    QStringLiteral(
                        "Server file %1 changed since interrupted download (validator mismatch) — restarting from 0"),
                    {plan.serverFileId});
                restore_files::removeFileQuietly(plan.workPath);
                plan.offset = 0;
                plan.actualSize = 0;
                plan.etag.reset();
                plan.lastModified.reset();
            } else {
                plan.checkedLastModified = current->lastModified;
            }
        }
    }
    if (plan.offset > 0 && !plan.etag && !plan.lastModified) {
        log_.error(
            QStringLiteral("No content validator persisted for %1 — refusing unprotected resume, restarting from 0"),
            {plan.serverFileId});
        restore_files::removeFileQuietly(plan.workPath);
        plan.offset = 0;
        plan.actualSize = 0;
    }

    ResumableDownload row;
    row.localPath = localPath;
    row.serverFileId = plan.serverFileId;
    row.serverSize = plan.serverSize;
    row.etag = plan.asked ? plan.asked->etag : plan.etag;
    row.lastModified = plan.asked ? plan.asked->lastModified : plan.lastModified;
    row.offset = plan.offset;
    row.sourceClientId = plan.sourceClientId;
    row.workPath = plan.workPath;
    co_await persistence_->saveDownload(row);
    cancel.throwIfCancelled();

    const std::optional<QString> askedLastModified = plan.asked ? plan.asked->lastModified : std::nullopt;
    if (plan.serverSize == 0) {
        try {
            restore_files::createEmptyFileExclusively(localPath);
        } catch (const std::system_error& error) {
            throw DownloadError::localFileError(
                QStringLiteral("Could not create empty file %1: %2").arg(localPath, description(error)));
        }
        restore_files::applyModificationDate(askedLastModified, localPath);
        co_await deleteRowQuietly(localPath);
        const RestoreResult result{localPath, 0, elapsedSince(plan.start)};
        setState(RestoreCoordinatorState::completed(result));
        co_return result;
    }

    if (plan.offset >= plan.serverSize) {
        cancel.throwIfCancelled();
        if (plan.actualSize > plan.serverSize) {
            log_.error(QStringLiteral("Partial %1 overlong (actual=%2, server=%3); truncating before finalize"),
                       {plan.workPath, log::pub(plan.actualSize), log::pub(plan.serverSize)});
            QString failure;
            try {
                const std::shared_ptr<QFile> file = restore_files::openWorkFileForWriting(plan.workPath);
                if (!file->resize(plan.serverSize))
                    failure = file->errorString();
                file->close();
            } catch (const std::system_error& error) {
                failure = description(error);
            }
            if (!failure.isEmpty()) {
                restore_files::removeFileQuietly(plan.workPath);
                co_await deleteRowQuietly(localPath);
                throw DownloadError::localFileError(
                    QStringLiteral("Could not truncate overlong partial %1: %2").arg(plan.workPath, failure));
            }
        }
        const QString site = QStringLiteral("resume-finalize");
        const QString finalPath = co_await finalizeDownload(plan.workPath, localPath, plan.target, plan.serverFileId,
                                                            plan.isBundle, site, cancel);
        // The bytes were checked against the server's validators above; its date goes with them.
        const std::optional<QString> date = askedLastModified          ? askedLastModified
                                            : plan.checkedLastModified ? plan.checkedLastModified
                                                                       : plan.lastModified;
        restore_files::applyModificationDate(date, finalPath);
        co_await deleteRowQuietly(localPath);
        const RestoreResult result{finalPath, 0, elapsedSince(plan.start)};
        setState(RestoreCoordinatorState::completed(result));
        co_return result;
    }

    RestoreResult result = co_await transfer(plan);
    co_return result;
}

QCoro::Task<void> RestoreCoordinator::decideStart(Plan& plan) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    const std::optional<ResumableDownload> row = co_await persistence_->loadDownload(plan.localPath);
    const std::optional<qint64> recordedSize =
        row && row->workPath ? restore_files::regularFileSize(*row->workPath) : std::nullopt;
    if (row && row->serverFileId == plan.serverFileId && recordedSize) {
        plan.workPath = *row->workPath;
        plan.actualSize = *recordedSize;
        plan.offset = row->offset;
        if (plan.actualSize < plan.offset) {
            log_.error(QStringLiteral("Partial %1 shorter than DB offset (actual=%2, db=%3); clamping"),
                       {plan.workPath, log::pub(plan.actualSize), log::pub(row->offset)});
            plan.offset = plan.actualSize;
        }
        plan.etag = row->etag;
        plan.lastModified = row->lastModified;
        log_.info(QStringLiteral("Resuming download %1 at offset %2"), {plan.serverFileId, log::pub(plan.offset)});
        co_return;
    }
    if (row && row->workPath) {
        if (recordedSize) {
            restore_files::removeFileQuietly(*row->workPath);  // it belonged to another server file
        } else if (restore_files::existsAt(*row->workPath)) {
            log_.error(QStringLiteral("Recorded work file is no longer a regular file — leaving it: %1"),
                       {*row->workPath});
        }
        co_await deleteRowQuietly(plan.localPath);
    } else if (row) {
        log_.info(QStringLiteral("Legacy resume row without work path for %1 — not resumed; any %2.partial is left "
                                 "untouched"),
                  {plan.serverFileId, plan.localPath});
        co_await deleteRowQuietly(plan.localPath);
    }
    plan.workPath = restore_files::workFilePath(plan.localPath);
    log_.info(QStringLiteral("Starting fresh download %1"), {plan.serverFileId});
    plan.offset = 0;
    plan.actualSize = 0;
}

QCoro::Task<RestoreResult> RestoreCoordinator::transfer(Plan plan) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    std::shared_ptr<QFile> file;
    try {
        file = restore_files::openWorkFileForWriting(plan.workPath);
    } catch (const std::system_error& error) {
        throw DownloadError::localFileError(
            QStringLiteral("Could not open work file %1: %2").arg(plan.workPath, description(error)));
    }

    ResumeRowWriter rowWriter(persistence_, plan.localPath);
    QString finalPath;
    DownloadAPI::StreamResult streamed;
    std::exception_ptr failure;
    try {
        if (!file->seek(plan.offset) || !file->resize(plan.offset))
            throw DownloadError::localFileError(
                QStringLiteral("Could not prepare work file %1: %2").arg(plan.workPath, file->errorString()));
        setState(RestoreCoordinatorState::downloading({plan.localPath, plan.offset, plan.serverSize}));
        plan.cancel.throwIfCancelled();

        // The writer is a handle on shared state, copied in so the callbacks
        // refer to nothing of this frame.
        const QString localPath = plan.localPath;
        const DownloadAPI::Progress progress = [self, localPath, rowWriter](qint64 present, qint64 total) mutable {
            self->setState(RestoreCoordinatorState::downloading({localPath, present, total}));
            rowWriter.noteOffset(present);
        };
        const DownloadAPI::HeadersCallback onHeaders = [rowWriter](std::optional<QString> etag,
                                                                   std::optional<QString> lastModified) mutable {
            if (etag || lastModified)
                rowWriter.noteValidators(std::move(etag), std::move(lastModified));
        };
        const std::optional<QString> ifRange = plan.etag ? plan.etag : plan.lastModified;
        const QString id = plan.serverFileId;
        const qint64 offset = plan.offset;
        const CancellationToken cancel = plan.cancel;
        const DownloadAPI::StreamOptions options{progress, ifRange, onHeaders};
        streamed = co_await api_.downloadStream(id, offset, file, options, cancel);

        file->close();
        if (file->error() != QFileDevice::NoError)
            throw DownloadError::localFileError(
                QStringLiteral("Could not close work file %1: %2").arg(plan.workPath, file->errorString()));
        const qint64 actual = restore_files::regularFileSize(plan.workPath).value_or(0);
        if (actual != plan.serverSize)
            throw DownloadError::localFileError(
                QStringLiteral("Partial size mismatch after stream: actual=%1, serverSize=%2")
                    .arg(actual)
                    .arg(plan.serverSize));
        plan.cancel.throwIfCancelled();
        // The row is current before the archive may be unpacked for a while.
        co_await rowWriter.settle();
        const QString site = QStringLiteral("post-stream");
        finalPath = co_await finalizeDownload(plan.workPath, plan.localPath, plan.target, plan.serverFileId,
                                              plan.isBundle, site, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        file->close();
        co_await rowWriter.settle();
        bool cancelled = false;
        std::optional<QString> refusedRangeBody;
        try {
            std::rethrow_exception(failure);
        } catch (const CancelledError&) {
            cancelled = true;
        } catch (const DownloadError& error) {
            if (error.kind() == DownloadError::Kind::server && error.statusCode() == 416)
                refusedRangeBody = error.text();
        } catch (...) {
        }
        if (cancelled) {
            setState(RestoreCoordinatorState::cancelled(plan.localPath));
            throw CancelledError();
        }
        if (refusedRangeBody) {
            restore_files::removeFileQuietly(plan.workPath);
            co_await deleteRowQuietly(plan.localPath);
            setState(RestoreCoordinatorState::failed(
                plan.localPath, QStringLiteral("Range not satisfiable (%1). Will restart on next attempt.")
                                    .arg(transfer_text::firstGraphemes(*refusedRangeBody, kRangeBodyPrefix))));
        }
        std::rethrow_exception(failure);
    }

    const std::optional<QString> date = streamed.lastModified ? streamed.lastModified
                                        : plan.asked          ? plan.asked->lastModified
                                                              : std::nullopt;
    restore_files::applyModificationDate(date, finalPath);
    co_await rowWriter.settle();
    co_await deleteRowQuietly(plan.localPath);
    const RestoreResult result{finalPath, streamed.bytesWritten, elapsedSince(plan.start)};
    setState(RestoreCoordinatorState::completed(result));
    co_return result;
}

QCoro::Task<QString> RestoreCoordinator::finalizeDownload(QString workPath, QString localPath, QString target,
                                                          QString serverFileId, bool isBundle, QString site,
                                                          CancellationToken cancel) {
    const std::shared_ptr<RestoreCoordinator> self = shared_from_this();
    if (isBundle) {
        const QString unzip = options_.unzipProgram;
        co_return co_await bundle_restore::finalizeBundle(workPath, localPath, target, serverFileId, site, unzip,
                                                          cancel);
    }
    cancel.throwIfCancelled();
    moveIntoPlace(workPath, localPath, site, serverFileId);
    co_return localPath;
}

void RestoreCoordinator::moveIntoPlace(const QString& from, const QString& to, const QString& site,
                                       const QString& serverFileId) {
    const bool partialExists = restore_files::existsAt(from);
    const qint64 partialSize = restore_files::regularFileSize(from).value_or(-1);
    const QString parent = restore_files::folderOf(to);
    const bool parentExists = restore_files::existsFollowingLinks(parent);
    struct stat parentInfo {};
    const qint64 parentInode =
        ::stat(QFile::encodeName(parent).constData(), &parentInfo) == 0 ? qint64(parentInfo.st_ino) : -1;
    const bool destExists = restore_files::existsAt(to);
    try {
        restore_files::moveNoReplace(from, to);
    } catch (const std::system_error& error) {
        log_.error(QStringLiteral("Move failed at site=%1 serverFileId=%2\n  partialPath=%3\n  partialExists=%4 "
                                  "partialSize=%5\n  parentPath=%6 parentDepth=%7\n  parentExists=%8 parentInode=%9\n"
                                  "  destExists=%10\n  threadId=%11\n  error=%12"),
                   {log::pub(site), log::pub(serverFileId), from, log::pub(partialExists), log::pub(partialSize),
                    parent, log::pub(restore_files::componentCount(parent)), log::pub(parentExists),
                    log::pub(parentInode), log::pub(destExists),
                    log::pub(QString::number(quintptr(QThread::currentThreadId()))), log::pub(description(error))});
        throw DownloadError::localFileError(
            QStringLiteral("Could not move the download into place at %1: %2").arg(to, description(error)));
    }
}

}  // namespace quillborn
