// What one event does: a folder created and its id handed to the events
// waiting for it, one upload task's body, and the bookkeeping of succeeded
// paths, retired coordinators, upload evidence and the upload ledger.

#include "api/api_error.h"
#include "api/upload_error.h"
#include "core/cancellation_outcome.h"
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

// Writes of an event's status may fail; the outcome stands regardless.
QCoro::Task<void> markFailedQuietly(std::shared_ptr<BackupRunStore> db, qint64 id, QString text) {
    try {
        co_await db->markEventFailed(id, text);
    } catch (...) {
    }
}

QCoro::Task<void> resetToPendingQuietly(std::shared_ptr<BackupRunStore> db, qint64 id) {
    try {
        co_await db->resetEventToPending(id);
    } catch (...) {
    }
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
    const qint64 childDepth = event.depth + 1;
    co_await db->resolveParentId(clientId, localPath, childDepth, newId);
}

QCoro::Task<UploadOutcome> BackupEngine::uploadFile(std::shared_ptr<UploadCoordinator> coordinator, BackupEvent event,
                                                    std::optional<QString> evidenceFailure, CancellationToken cancel) {
    auto self = shared_from_this();
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const qint64 id = event.id.value_or(0);
    const QString localPath = event.localPath;
    if (cancel.isCancelled()) {
        retireCoordinator(coordinator);
        co_return UploadOutcome::failure;
    }
    const std::optional<QString> refused = refusalBeforeUpload(event, evidenceFailure);
    if (refused) {
        retireCoordinator(coordinator);
        co_await markFailedQuietly(db, id, *refused);
        runFailures_.append(FailedItem{localPath, *refused});
        co_return UploadOutcome::failure;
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
    retireCoordinator(coordinator);
    if (result) {
        recordSucceededUpload(event, *result, coordinator->resumeStore());
        co_return UploadOutcome::success;
    }
    const UploadOutcome outcome = co_await failedUploadOutcome(event, uploadError);
    co_return outcome;
}

// Why the event cannot be uploaded at all: no parent folder yet, or the
// evidence of an earlier upload of its path could not be voided when it was
// claimed (a rename must never be proved by a stale file's evidence).
std::optional<QString> BackupEngine::refusalBeforeUpload(const BackupEvent& event,
                                                         const std::optional<QString>& evidenceFailure) {
    if (!event.parentId) {
        return unresolvedParentText();
    }
    if (event.serverPath && evidenceFailure) {
        return QStringLiteral("Could not invalidate upload evidence: ") + *evidenceFailure;
    }
    return std::nullopt;
}

void BackupEngine::recordSucceededUpload(const BackupEvent& event, const UploadResult& result,
                                         std::shared_ptr<ResumeDB> rowStore) {
    FinishedUploadBatch::Upload finished;
    finished.record.eventId = event.id.value_or(0);
    finished.record.clientId = clientId_;
    finished.record.at = clock_.now();
    if (event.serverPath) {
        finished.record.serverPath = *event.serverPath;
        finished.record.evidence = evidenceRecord(result.evidence, *event.serverPath);
        finished.withLedger = true;
    }
    finished.localPath = event.localPath;
    // An empty file is sent without a session, so it has no row.
    if (result.bytesUploaded > 0) {
        finished.rowStore = std::move(rowStore);
    }
    finishedUploads_.add(std::move(finished));
    noteSucceeded(event.localPath);
    consecutiveServerFailures_ = 0;
}

//   cancelled      the event stays claimed; the next run makes it pending again
//   storage full   pending again; the run gives up (outOfSpace)
//   server failing pending again; after serverFailureLimit in a row the run
//                  gives up (serverUnreachable)
//   anything else  failed for good
QCoro::Task<UploadOutcome> BackupEngine::failedUploadOutcome(BackupEvent event, std::exception_ptr error) {
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const qint64 id = event.id.value_or(0);
    const QString localPath = event.localPath;
    if (isCancelledError(error)) {
        co_return UploadOutcome::failure;
    }
    if (isUploadOutOfSpace(error)) {
        engineLog().error(QStringLiteral("uploadFile aborted (507) for %1"), {log::pub(localPath)});
        co_await resetToPendingQuietly(db, id);
        runFailures_.append(FailedItem{localPath, storageFullItemText()});
        co_return UploadOutcome::outOfSpace;
    }
    const QString description = engineErrorText(error);
    engineLog().error(QStringLiteral("uploadFile failed for %1: %2"), {log::pub(localPath), log::pub(description)});
    if (isServerFailure(error)) {
        ++consecutiveServerFailures_;
        co_await resetToPendingQuietly(db, id);
        runFailures_.append(FailedItem{localPath, description});
        co_return consecutiveServerFailures_ >= serverFailureLimit ? UploadOutcome::serverUnreachable
                                                                   : UploadOutcome::failure;
    }
    co_await markFailedQuietly(db, id, description);
    runFailures_.append(FailedItem{localPath, description});
    co_return UploadOutcome::failure;
}

std::optional<UploadEvidenceRecord> BackupEngine::evidenceRecord(const std::optional<UploadEvidence>& evidence,
                                                                 const QString& serverPath) const {
    if (!evidence) {
        return std::nullopt;
    }
    UploadEvidenceRecord record;
    record.clientId = clientId_;
    record.serverPath = serverPath;
    record.sha256 = evidence->sha256;
    record.size = evidence->size;
    record.modified = evidence->modified;
    record.serverId = std::nullopt;
    record.uploadedAt = clock_.now();
    return record;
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
