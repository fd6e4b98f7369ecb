// UploadCoordinator::uploadResumable: continue the session an earlier run left
// in the resume row, or end what is left of it and open a new one.

#include "persistence/resume_db.h"
#include "upload/resumable_sha256.h"
#include "upload/upload_coordinator.h"

namespace quillborn {

namespace {

bool rowMatches(const ResumableUpload& row, qint64 fileSize, const QString& modified, const QString& parentId,
                const QString& serverFilename) {
    return row.fileSize == fileSize && row.fileModified == modified && row.parentId == parentId && row.serverFilename
           && *row.serverFilename == serverFilename;
}

// A refusal to cancel that means the old session no longer exists for us
// (gone, expired, forbidden), as opposed to a failure worth stopping for.
bool sessionIsGone(const UploadError& error) {
    if (error.kind() != UploadError::Kind::server)
        return false;
    const int status = error.statusCode();
    return status >= 400 && status <= 499 && status != 401 && status != 429;
}

}  // namespace

QCoro::Task<UploadCoordinator::SessionStart> UploadCoordinator::openNewSession(Transfer transfer,
                                                                               QString serverFilename,
                                                                               QString parentId) {
    const FileMetadata metadata{serverFilename, parentId, transfer.fileSize, transfer.modified, 1};
    const QString uploadId = co_await api_.initialize(metadata, transfer.cancel);
    ResumableUpload row;
    row.filePath = transfer.filePath;
    row.fileSize = transfer.fileSize;
    row.fileModified = transfer.modified;
    row.uploadId = uploadId;
    row.offset = 0;
    row.chunkSize = chunkSize;
    row.parentId = parentId;
    row.digestState = ResumableSHA256().exportState();
    row.serverFilename = serverFilename;
    row.updated = clock_.now();
    co_await persistence_->saveUpload(row);
    co_return SessionStart{uploadId, 0, row};
}

QCoro::Task<UploadCoordinator::SessionStart> UploadCoordinator::uploadResumable(Transfer transfer,
                                                                                QString serverFilename,
                                                                                QString parentId) {
    const std::optional<ResumableUpload> row = co_await persistence_->loadUpload(transfer.filePath);
    if (!row)
        co_return co_await openNewSession(transfer, serverFilename, parentId);

    // A bundle is zipped afresh for every upload, so a row written for an
    // earlier archive describes other bytes even when size and date agree.
    if (transfer.isBundle || !rowMatches(*row, transfer.fileSize, transfer.modified, parentId, serverFilename)) {
        std::optional<QUrl> oldURL;
        try {
            oldURL = UploadAPI::chunkURL(row->uploadId, api_.currentAPIURL());
        } catch (const UploadError&) {
            // Not bound to our origin: never contacted.
        }
        if (oldURL) {
            try {
                co_await api_.cancel(*oldURL, transfer.cancel);
            } catch (const UploadError& error) {
                if (!sessionIsGone(error))
                    throw;
            }
        }
        co_await persistence_->deleteUpload(transfer.filePath);
        co_return co_await openNewSession(transfer, serverFilename, parentId);
    }

    std::optional<QUrl> boundURL;
    try {
        boundURL = UploadAPI::chunkURL(row->uploadId, api_.currentAPIURL());
    } catch (const UploadError&) {
        log_.error(QStringLiteral("Persisted upload URL for %1 is not bound to the API origin — dropping row and "
                                  "re-initializing"),
                   {log::priv(transfer.filePath)});
    }
    if (!boundURL) {
        co_await persistence_->deleteUpload(transfer.filePath);
        co_return co_await openNewSession(transfer, serverFilename, parentId);
    }
    const QUrl url = *boundURL;

    std::optional<SessionStart> resumed;
    try {
        const std::optional<qint64> serverOffset = co_await api_.queryStatus(url, transfer.fileSize, transfer.cancel);
        if (serverOffset) {
            ResumableUpload updated = *row;
            updated.offset = *serverOffset;
            if (*serverOffset != row->offset)
                updated.digestState.reset();  // the saved hash state belongs to another offset
            co_await persistence_->updateOffset(transfer.filePath, *serverOffset, updated.digestState);
            resumed = SessionStart{row->uploadId, *serverOffset, updated};
        } else {
            co_await persistence_->deleteUpload(transfer.filePath);
            resumed = co_await openNewSession(transfer, serverFilename, parentId);
        }
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception&) {
        // Recovery below: start over with a clean session.
    }
    if (resumed)
        co_return *resumed;

    try {
        co_await api_.cancel(url, transfer.cancel);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception&) {
    }
    co_await persistence_->deleteUpload(transfer.filePath);
    co_return co_await openNewSession(transfer, serverFilename, parentId);
}

}  // namespace quillborn
