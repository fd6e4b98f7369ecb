// What one event does: a folder created and its id handed to the events
// waiting for it, one upload task's body, and the bookkeeping of succeeded
// paths, retired coordinators, upload evidence and the upload ledger.

#include "api/api_error.h"
#include "api/upload_error.h"
#include "core/cancellation_outcome.h"
#include "core/on_worker.h"
#include "engine/backup_engine.h"
#include "engine/engine_log.h"

#include <algorithm>

namespace quillborn {

namespace {

QString unresolvedParentText() {
    return QStringLiteral("Unresolved parent");
}
QString storageFullItemText() {
    return QStringLiteral("Lagringsutrymmet på Quillborn är fullt");
}

bool isUploadOutOfSpace(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UploadError& e) {
        return e.kind() == UploadError::Kind::outOfRemoteSpace;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool BackupEngine::isServerFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UploadError& e) {
        return e.kind() == UploadError::Kind::transport
               || (e.kind() == UploadError::Kind::server && e.statusCode() >= 500 && e.statusCode() <= 599);
    } catch (const APIError& e) {
        return e.kind() == APIError::Kind::transport
               || (e.kind() == APIError::Kind::http && e.statusCode() >= 500 && e.statusCode() <= 599);
    } catch (...) {
        return false;
    }
}

QCoro::Task<void> BackupEngine::createFolder(BackupEvent event, CancellationToken cancel) {
    if (!event.parentId) {
        throw EngineError::unresolvedParent(event.localPath);
    }
    const std::shared_ptr<FilesAPI> files = c_.filesAPI;
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const QString name = event.name;
    const QString parentId = *event.parentId;
    const qint64 attributes = 0;
    const CreateFolderResponse created = co_await files->createFolder(name, parentId, attributes, cancel);
    const QString clientId = clientId_;
    const QString localPath = event.localPath;
    const QString newId = created.id;
    co_await db->resolveParentId(clientId, localPath, newId);
}

QCoro::Task<UploadOutcome> BackupEngine::uploadFile(std::shared_ptr<UploadCoordinator> coordinator, BackupEvent event,
                                                    CancellationToken cancel) {
    auto self = shared_from_this();
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const qint64 id = event.id.value_or(0);
    const QString localPath = event.localPath;
    // Writes of the event's status may fail; the outcome stands regardless.
    auto markFailed = [db, id](QString text) -> QCoro::Task<void> {
        try {
            co_await db->markEventFailed(id, text);
        } catch (...) {
        }
    };
    auto resetToPending = [db, id]() -> QCoro::Task<void> {
        try {
            co_await db->resetEventToPending(id);
        } catch (...) {
        }
    };

    if (cancel.isCancelled()) {
        retireCoordinator(coordinator);
        co_return UploadOutcome::failure;
    }
    if (!event.parentId) {
        retireCoordinator(coordinator);
        const QString text = unresolvedParentText();
        co_await markFailed(text);
        runFailures_.append(FailedItem{localPath, text});
        co_return UploadOutcome::failure;
    }
    if (event.serverPath) {
        std::exception_ptr invalidateError;
        try {
            const QString clientId = clientId_;
            const QString serverPath = *event.serverPath;
            co_await db->invalidateUploadEvidence(clientId, serverPath);
        } catch (...) {
            invalidateError = std::current_exception();
        }
        if (invalidateError) {
            retireCoordinator(coordinator);
            const QString text =
                QStringLiteral("Could not invalidate upload evidence: ") + engineErrorText(invalidateError);
            co_await markFailed(text);
            runFailures_.append(FailedItem{localPath, text});
            co_return UploadOutcome::failure;
        }
    }

    std::optional<UploadResult> result;
    std::exception_ptr uploadError;
    try {
        const QString parentId = *event.parentId;
        const std::optional<QString> serverName = event.name;
        result = co_await coordinator->upload(localPath, parentId, serverName, cancel);
    } catch (...) {
        uploadError = std::current_exception();
    }

    if (result) {
        retireCoordinator(coordinator);
        try {
            co_await db->markEventDone(id);
        } catch (...) {
        }
        noteSucceeded(localPath);
        const std::optional<QString> serverPath = event.serverPath;
        co_await recordLedgerUpload(localPath, serverPath);
        const std::optional<UploadEvidence> evidence = result->evidence;
        co_await recordUploadEvidence(evidence, serverPath);
        consecutiveServerFailures_ = 0;
        co_return UploadOutcome::success;
    }

    retireCoordinator(coordinator);
    if (isCancelledError(uploadError)) {
        // The event stays claimed; the next run makes it pending again.
        co_return UploadOutcome::failure;
    }
    if (isUploadOutOfSpace(uploadError)) {
        engineLog().error(QStringLiteral("uploadFile aborted (507) for %1"), {log::pub(localPath)});
        co_await resetToPending();
        runFailures_.append(FailedItem{localPath, storageFullItemText()});
        co_return UploadOutcome::outOfSpace;
    }
    const QString description = engineErrorText(uploadError);
    engineLog().error(QStringLiteral("uploadFile failed for %1: %2"), {log::pub(localPath), log::pub(description)});
    if (isServerFailure(uploadError)) {
        ++consecutiveServerFailures_;
        co_await resetToPending();
        runFailures_.append(FailedItem{localPath, description});
        co_return consecutiveServerFailures_ >= serverFailureLimit ? UploadOutcome::serverUnreachable
                                                                   : UploadOutcome::failure;
    }
    co_await markFailed(description);
    runFailures_.append(FailedItem{localPath, description});
    co_return UploadOutcome::failure;
}

QCoro::Task<void> BackupEngine::recordUploadEvidence(std::optional<UploadEvidence> evidence,
                                                     std::optional<QString> serverPath) {
    if (!evidence || !serverPath) {
        co_return;
    }
    UploadEvidenceRecord record;
    record.clientId = clientId_;
    record.serverPath = *serverPath;
    record.sha256 = evidence->sha256;
    record.size = evidence->size;
    record.modified = evidence->modified;
    record.serverId = std::nullopt;
    record.uploadedAt = clock_.now();
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    std::exception_ptr error;
    try {
        co_await db->recordUploadEvidence(record);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        engineLog().error(QStringLiteral("Could not record upload evidence for %1: %2"),
                          {log::pub(*serverPath), log::pub(engineErrorText(error))});
    }
}

QCoro::Task<void> BackupEngine::recordLedgerUpload(QString localPath, std::optional<QString> serverPath) {
    if (!serverPath) {
        co_return;
    }
    const std::shared_ptr<const FileSystem> fileSystem = c_.fileSystem;
    auto readStatus = [fileSystem, localPath](const std::atomic<bool>&) {
        return fileSystem->status(localPath, false);
    };
    const CancellationToken runsToTheEnd = CancellationToken::none();  // the upload has succeeded already
    const FileResult<FileStatus> status = co_await onWorker(*c_.workers, std::move(readStatus), runsToTheEnd);
    if (!status.ok()) {
        co_return;
    }
    const qint64 size = status.value->size;
    std::optional<QDateTime> modified;
    if (status.value->modificationDate.isValid()) {
        modified = status.value->modificationDate;
    }
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const QString clientId = clientId_;
    const QString path = *serverPath;
    const QDateTime at = clock_.now();
    try {
        co_await db->recordSuccessfulUpload(clientId, path, size, modified, at);
    } catch (...) {
        // The ledger only feeds a warning; a failed write is not worth one.
    }
}

void BackupEngine::noteSucceeded(const QString& path) {
    if (runSucceededPaths_.size() < succeededPathsCap) {
        runSucceededPaths_.append(path);
    } else {
        ++runSucceededTruncated_;
    }
    recentlyCompletedPaths_.append(path);
    while (recentlyCompletedPaths_.size() > recentlyCompletedCap) {
        recentlyCompletedPaths_.removeFirst();
    }
}

void BackupEngine::retireCoordinator(const std::shared_ptr<UploadCoordinator>& coordinator) {
    archivedBytesUploaded_ += bytesShownBy(*coordinator);
    const auto it = std::find(activeCoordinators_.begin(), activeCoordinators_.end(), coordinator);
    if (it != activeCoordinators_.end()) {
        activeCoordinators_.erase(it);
    }
}

}  // namespace quillborn
