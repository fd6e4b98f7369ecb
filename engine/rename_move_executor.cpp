/*
 * Carries out a rename or move through the given move function, once the event is complete and the
 * local file still matches what was indexed. execute checks the switch, then the event's fields,
 * then the file's status, hash and status again, and only then calls move. A failed check throws a
 * Failure before that call. Afterwards the upload evidence is re-keyed to the new path; if the
 * store reports an error there, the move still counts.
 */
#include "engine/rename_move_executor.h"

#include "core/on_worker.h"
#include "engine/engine_log.h"
#include "files/content_digest.h"

namespace quillborn {

// what_ is built by description(), which reads case_ and detail_, so the class has to declare
// those two before it.
RenameMoveExecutor::Failure::Failure(Case failureCase, QString detail)
    : case_(failureCase), detail_(std::move(detail)), what_(description().toUtf8()) {}

RenameMoveExecutor::Failure RenameMoveExecutor::Failure::missingAuthorization(QString field) {
    return Failure(Case::missingAuthorization, std::move(field));
}
RenameMoveExecutor::Failure RenameMoveExecutor::Failure::localFileMismatch(QString reason) {
    return Failure(Case::localFileMismatch, std::move(reason));
}
RenameMoveExecutor::Failure RenameMoveExecutor::Failure::detectionDisabled() {
    return Failure(Case::detectionDisabled, {});
}
RenameMoveExecutor::Failure RenameMoveExecutor::Failure::unresolvedParent() {
    return Failure(Case::unresolvedParent, {});
}

// detail_ is a field name for missingAuthorization and a reason for localFileMismatch; the other
// two cases ignore it.
QString RenameMoveExecutor::Failure::description() const {
    switch (case_) {
    case Case::missingAuthorization:
        return QStringLiteral("moveFile event lacks ") + detail_ + QStringLiteral("; refusing to move");
    case Case::localFileMismatch:
        return QStringLiteral("Local file changed since indexing (") + detail_
               + QStringLiteral(") — refusing to move; will upload next run");
    case Case::detectionDisabled:
        return QStringLiteral("Rename detection disabled — file will be uploaded next run");
    case Case::unresolvedParent:
        return QStringLiteral("Parent folder not yet created");
    }
    return {};
}

RenameMoveExecutor::RenameMoveExecutor(std::shared_ptr<BackupRunStore> stateDB, QString clientId,
                                       DetectionSwitch detectionEnabled, MoveFunction move, LocalFiles localFiles)
    : stateDB_(std::move(stateDB)),
      clientId_(std::move(clientId)),
      detectionEnabled_(std::move(detectionEnabled)),
      move_(std::move(move)),
      files_(std::move(localFiles)) {}

// Takes its arguments by value because a coroutine's reference parameters can dangle once it
// suspends. Throws on the first mismatch and returns normally only for a readable regular file of
// the expected size.
QCoro::Task<void> RenameMoveExecutor::verifyLocalFile(LocalFiles files, QString path, qint64 expectedSize,
                                                      CancellationToken cancel) {
    const std::shared_ptr<const FileSystem> fileSystem = files.fileSystem;
    auto readStatus = [fileSystem, path](const std::atomic<bool>&) { return fileSystem->status(path, false); };
    const FileResult<FileStatus> status = co_await onWorker(*files.workers, std::move(readStatus), cancel);
    if (!status.ok()) {
        throw Failure::localFileMismatch(QStringLiteral("file unreadable"));
    }
    if (status.value->type != FileType::regular) {
        throw Failure::localFileMismatch(QStringLiteral("not a regular file"));
    }
    if (status.value->size != expectedSize) {
        throw Failure::localFileMismatch(QStringLiteral("size changed since indexing"));
    }
}

QCoro::Task<RenameMoveExecutor::Outcome> RenameMoveExecutor::execute(BackupEvent event,
                                                                     CancellationToken cancel) const {
    // Copies: the executor is a value the caller may drop while we wait.
    const DetectionSwitch detectionEnabled = detectionEnabled_;
    const MoveFunction move = move_;
    const std::shared_ptr<BackupRunStore> stateDB = stateDB_;
    const QString clientId = clientId_;
    const LocalFiles files = files_;

    // Asked on each execution and before anything else, so a disabled switch wins over an
    // incomplete event.
    const bool enabled = co_await detectionEnabled();
    if (!enabled) {
        throw Failure::detectionDisabled();
    }
    if (!event.serverId) {
        throw Failure::missingAuthorization(QStringLiteral("serverId"));
    }
    // Checked before the paths, so an event lacking both its parent and its source path reports
    // the unresolved parent.
    if (!event.parentId) {
        throw Failure::unresolvedParent();
    }
    if (!event.sourceServerPath) {
        throw Failure::missingAuthorization(QStringLiteral("sourceServerPath"));
    }
    if (!event.serverPath) {
        throw Failure::missingAuthorization(QStringLiteral("serverPath"));
    }
    // A raw SHA-256 digest is 32 bytes; the 64 characters of a hex form would be refused here.
    if (!event.expectedSha256 || event.expectedSha256->size() != 32) {
        throw Failure::missingAuthorization(QStringLiteral("expectedSha256"));
    }
    if (!event.expectedSize) {
        throw Failure::missingAuthorization(QStringLiteral("expectedSize"));
    }

    const QString localPath = event.localPath;
    const qint64 expectedSize = *event.expectedSize;
    // The status check comes before hashing, so a file of another size is refused without reading
    // its content.
    co_await verifyLocalFile(files, localPath, expectedSize, cancel);
    const QByteArray digest = co_await ContentDigest::sha256(*files.hashing, files.fileSystem, localPath, cancel);
    if (digest != *event.expectedSha256) {
        throw Failure::localFileMismatch(QStringLiteral("content differs from what was indexed"));
    }
    // Once more: a file changed while it was hashed is not moved.
    co_await verifyLocalFile(files, localPath, expectedSize, cancel);

    const QString serverId = *event.serverId;
    const QString name = event.name;
    const QString parentId = *event.parentId;
    // An exception from the move leaves execute here, so evidence is not re-keyed for a move that
    // threw.
    co_await move(serverId, name, parentId);

    const QString from = *event.sourceServerPath;
    const QString to = *event.serverPath;
    const QByteArray sha = *event.expectedSha256;
    // Stays false when the re-key throws, and the outcome then reports a move without re-keyed
    // evidence.
    bool rekeyed = false;
    // The move has been made by now, so letting the store's error out would report a finished move
    // as failed.
    try {
        rekeyed = co_await stateDB->rekeyUploadEvidence(clientId, from, to, sha, serverId);
    } catch (const std::exception& error) {
        engineLog().error(QStringLiteral("moveFile succeeded but evidence re-key failed for %1: %2"),
                          {log::pub(to), log::pub(QString::fromUtf8(error.what()))});
    }
    if (!rekeyed) {
        engineLog().info(QStringLiteral("moveFile: no evidence row re-keyed for %1 (row gone or changed)"),
                         {log::pub(to)});
    }
    co_return Outcome::moved(rekeyed);
}

}  // namespace quillborn
