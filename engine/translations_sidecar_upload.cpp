// Puts the client's path translations on the server as one small JSON file in
// its root folder, so a restore can give restored items their local names
// back. Uploaded only when the entries changed since the last recorded
// upload, or when the server no longer holds the file. Never fails the run.

#include "api/file_metadata.h"
#include "engine/backup_engine.h"
#include "engine/engine_log.h"
#include "persistence/translations_sidecar.h"

namespace quillborn {

namespace {

QString storedHashKey(const QString& clientId) {
    return QStringLiteral("translationsSidecarContentHash.") + clientId;
}

void logWriteFailure(const std::exception_ptr& error) {
    engineLog().error(QStringLiteral("Translations sidecar write failed (non-fatal): %1"),
                      {log::pub(engineErrorText(error))});
}

}  // namespace

QCoro::Task<void> BackupEngine::uploadTranslationsSidecar(CancellationToken cancel) {
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const std::shared_ptr<UploadAPI> uploads = c_.uploadAPI;
    const std::shared_ptr<FilesAPI> files = c_.filesAPI;
    const QString clientId = clientId_;
    const QString rootFolderId = rootFolderId_;

    QList<PathTranslation> translations;
    QList<SelectionPath> selections;
    std::exception_ptr error;
    try {
        translations = co_await db->allPathTranslations(clientId);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        logWriteFailure(error);
        co_return;
    }
    if (translations.isEmpty()) {
        co_return;
    }
    try {
        selections = co_await db->selections(clientId);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        logWriteFailure(error);
        co_return;
    }

    const TranslationsSidecar sidecar = TranslationsSidecar::build(selections, translations, clientId, clock_.now());
    if (sidecar.translations().isEmpty()) {
        co_return;
    }
    const QString contentHash = sidecar.contentHash();
    const QString key = storedHashKey(clientId);
    const QString filename = TranslationsSidecar::filename(clientId);

    std::optional<QString> storedHash;
    try {
        storedHash = co_await db->userSetting(key);
    } catch (...) {
        storedHash.reset();
    }
    if (storedHash && *storedHash == contentHash) {
        // Unchanged, but only skipped while the server still holds the file:
        // this run's listing (the stored items) tells.
        bool listed = false;
        try {
            const QString serverPath = QStringLiteral("/") + filename;
            const std::optional<StoredItem> item = co_await db->storedItem(clientId, serverPath);
            listed = item.has_value() && !item->isFolder;
        } catch (...) {
            listed = false;
        }
        if (listed) {
            co_return;
        }
    }

    QByteArray bytes;
    try {
        bytes = sidecar.serialized();
    } catch (...) {
        logWriteFailure(std::current_exception());
        co_return;
    }

    try {
        const QString modified = FileMetadata::formatModified(clock_.now());
        co_await uploads->uploadSmallFile(filename, rootFolderId, modified, bytes, cancel);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        logWriteFailure(error);
        co_return;
    }
    try {
        co_await db->setUserSetting(key, contentHash);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        logWriteFailure(error);
        co_return;
    }
    engineLog().info(QStringLiteral("Translations sidecar uploaded (%1 entries)"),
                     {log::pub(sidecar.translations().size())});

    BackupFilelistResponse listing;
    try {
        listing = co_await files->backupFilelist(rootFolderId, cancel);
    } catch (...) {
        co_return;
    }
    for (const BackupFile& file : listing.files) {
        if (file.name == filename && file.parentId == rootFolderId) {
            co_return;
        }
    }
    engineLog().error(
        QStringLiteral("Translations sidecar not found verbatim after upload — server may have altered the name: %1"),
        {log::pub(filename)});
}

}  // namespace quillborn
