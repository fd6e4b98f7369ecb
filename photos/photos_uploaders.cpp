/*
 * Sends resources into the reserved folder under names built from their hashes, and manifests into
 * the client root. uploadResource builds the name, gets the folder id from resolvePhotosFolder and
 * hands the file to the UploadCoordinator; if the server answers 404, it goes through
 * forgetPhotosFolder and a second resolution. The folder id lives in photosFolderId_ and, under a
 * key per client, in the state database, so a stale id has to be bypassed in both. Database errors
 * around that id are swallowed, while errors from listing, creating and uploading reach the
 * caller.
 */
#include "photos/photos_uploaders.h"

#include "api/file_metadata.h"
#include "api/upload_error.h"
#include "persistence/photos_pass_store.h"
#include "persistence/photos_storage.h"
#include "platform/photo_library.h"
#include "upload/upload_coordinator.h"

#include <QHash>

namespace quillborn {

namespace {

const QString kSelectionTakesName = QStringLiteral("Photos storage folder name is taken by a backup selection");

// Looks for an exact, case-sensitive match in a table built once. An identifier that is not listed
// gives an empty string, which serverFileName takes as "no extension".
QString extensionForTypeIdentifier(const QString& identifier) {
    static const QList<std::pair<QString, QString>> table = {
        {QStringLiteral("public.heic"), QStringLiteral("heic")},
        {QStringLiteral("public.heif"), QStringLiteral("heif")},
        {QStringLiteral("public.jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("public.png"), QStringLiteral("png")},
        {QStringLiteral("com.compuserve.gif"), QStringLiteral("gif")},
        {QStringLiteral("public.tiff"), QStringLiteral("tiff")},
        {QStringLiteral("com.adobe.raw-image"), QStringLiteral("dng")},
        {QStringLiteral("public.mpeg-4"), QStringLiteral("mp4")},
        {QStringLiteral("com.apple.quicktime-movie"), QStringLiteral("mov")},
        {QStringLiteral("public.mpeg-4-audio"), QStringLiteral("m4a")},
        {QStringLiteral("public.aac-audio"), QStringLiteral("m4a")},
    };
    for (const auto& [uti, extension] : table) {
        if (uti == identifier) {
            return extension;
        }
    }
    return {};
}

// An upload into a folder the server no longer has.
bool isParentNotFound(const UploadError& error) {
    // The kind is tested as well as the number, so only an answer from the server itself counts as
    // a missing folder.
    return error.kind() == UploadError::Kind::server && error.statusCode() == 404;
}

}  // namespace

PhotoKitResourceUploader::PhotoKitResourceUploader(std::shared_ptr<FilesAPI> files,
                                                   std::shared_ptr<UploadCoordinator> uploads,
                                                   std::shared_ptr<PhotosPassStore> stateDB, QString clientId,
                                                   QString clientRootFolderId)
    : files_(std::move(files)),
      uploads_(std::move(uploads)),
      stateDB_(std::move(stateDB)),
      clientId_(std::move(clientId)),
      clientRootFolderId_(std::move(clientRootFolderId)),
      log_(QString::fromUtf8(log::kLibrarySubsystem), QStringLiteral("PhotosUpload")) {}

// Depends on its arguments alone, so the same hash, file name and type give the same server name
// in each pass. The same bytes under another extension get a different name.
QString PhotoKitResourceUploader::serverFileName(const QString& contentHash,
                                                 const std::optional<QString>& originalFilename,
                                                 const std::optional<QString>& uniformTypeIdentifier) {
    QString extension;
    if (originalFilename && !originalFilename->isEmpty()) {
        // Keeps only the part after the last slash, so a dot in a folder name is not taken for an
        // extension: "a.b/c" has none.
        const QString last = originalFilename->section(QLatin1Char('/'), -1);
        const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
        // "IMG.HEIC" gives "heic" and ".jpg" gives "jpg". A trailing dot, as in "IMG.", leaves the
        // extension empty, and the type identifier is tried next.
        if (dot >= 0) {
            extension = last.mid(dot + 1).toLower();
        }
    }
    if (extension.isEmpty() && uniformTypeIdentifier) {
        extension = extensionForTypeIdentifier(*uniformTypeIdentifier);
    }
    return extension.isEmpty() ? contentHash : contentHash + QLatin1Char('.') + extension;
}

QCoro::Task<PhotoResourceLocation> PhotoKitResourceUploader::uploadResource(
    QString tempFilePath, QString contentHash, qint64 /*byteCount*/, PhotoResourceRole /*role*/,
    std::optional<QString> originalFilename, std::optional<QString> uniformTypeIdentifier, CancellationToken cancel) {
    // Holds the object until the coroutine ends, as the caller may drop its last pointer while an
    // await is pending.
    const std::shared_ptr<PhotoKitResourceUploader> self = shared_from_this();
    const QString name = serverFileName(contentHash, originalFilename, uniformTypeIdentifier);
    QString folderId = co_await resolvePhotosFolder(true, cancel);
    // C++ does not allow co_await inside a catch block, so the handler only sets this flag and the
    // recovery runs after it.
    bool folderMissing = false;
    try {
        const std::optional<QString> serverName = name;
        co_await uploads_->upload(tempFilePath, folderId, serverName, cancel);
    } catch (const UploadError& error) {
        if (!isParentNotFound(error)) {
            throw;
        }
        folderMissing = true;
    }
    if (folderMissing) {
        // A remembered id of a folder deleted on the server would fail every
        // upload for ever, while deduplication counted the lost bytes as stored.
        log_.error("Photos folder %1 is gone on the server — resolving it again", {log::pub(folderId)});
        // Has to come before the second resolution, which would otherwise return the dead id
        // straight from photosFolderId_.
        co_await forgetPhotosFolder();
        // Passing false skips the stored id, which may still be the dead one if clearing it
        // failed.
        folderId = co_await resolvePhotosFolder(false, cancel);
        const std::optional<QString> serverName = name;
        // Stands outside the try block, so a second 404 goes to the caller instead of starting
        // another round.
        co_await uploads_->upload(tempFilePath, folderId, serverName, cancel);
    }
    co_return PhotoResourceLocation{PhotosStorage::flatFolderServerPath() + QLatin1Char('/') + name, std::nullopt};
}

QCoro::Task<void> PhotoKitResourceUploader::forgetPhotosFolder() {
    const std::shared_ptr<PhotoKitResourceUploader> self = shared_from_this();
    // Cleared before the first await, so the id in memory is gone even if the database write
    // fails.
    photosFolderId_.reset();
    const QString key = PhotosStorage::folderIdSettingKey(clientId_);
    // Written in place of the id; resolvePhotosFolder treats an empty setting as no setting.
    const QString cleared;
    try {
        co_await stateDB_->setUserSetting(key, cleared);
    } catch (const std::exception&) {
        // The next resolution skips the stored id anyway.
    }
}

// Tries the cheapest source first: the id in memory, then the stored one if allowed, then a
// listing of the client's folders, and last a new folder. Whichever succeeds is remembered in
// photosFolderId_, so later calls on this object return at once.
QCoro::Task<QString> PhotoKitResourceUploader::resolvePhotosFolder(bool useStoredId, CancellationToken cancel) {
    const std::shared_ptr<PhotoKitResourceUploader> self = shared_from_this();
    if (photosFolderId_) {
        const QString known = *photosFolderId_;
        co_return known;
    }
    const QString settingKey = PhotosStorage::folderIdSettingKey(clientId_);
    if (useStoredId) {
        std::optional<QString> stored;
        try {
            stored = co_await stateDB_->userSetting(settingKey);
        } catch (const std::exception&) {
            // A failed read counts as "nothing stored" and costs only a listing.
            stored.reset();
        }
        // The stored id is used without asking the server whether it still exists; uploadResource
        // notices a deleted folder by the 404.
        if (stored && !stored->isEmpty()) {
            photosFolderId_ = *stored;
            co_return *stored;
        }
    }
    const BackupFilelistResponse listing = co_await files_->backupFilelist(clientRootFolderId_, cancel);
    QList<SelectionPath> selections;
    try {
        selections = co_await stateDB_->selections(clientId_);
    } catch (const std::exception&) {
        selections.clear();
    }
    const QString reserved = PhotosStorage::flatFolderName();
    // Must run before a folder is adopted or created. A selection with this root name would own
    // the folder found below, and Photos files would be mixed with the user's backup.
    for (const SelectionPath& selection : selections) {
        if (selection.serverRootName == reserved) {
            log_.error(
                "A backup selection's server root is named %1 — refusing to run Photos backup against a "
                "user-owned folder. Rename or remove that selection.",
                {log::pub(reserved)});
            throw platform::PhotoLibraryError::readFailed(kSelectionTakesName);
        }
    }
    QString folderId;
    for (const BackupDir& dir : listing.dirs) {
        // The parent is compared too, since a folder of the same name deeper in the tree is not
        // the reserved one.
        if (dir.name == reserved && dir.parentId == clientRootFolderId_) {
            folderId = dir.id;
            break;
        }
    }
    if (folderId.isEmpty()) {
        const CreateFolderResponse created = co_await files_->createFolder(reserved, clientRootFolderId_, 0, cancel);
        log_.info("Created flat Photos folder %1 (id %2)", {log::pub(reserved), log::pub(created.id)});
        folderId = created.id;
    }
    // Set before the write, so a failing database does not keep this object from using the folder.
    photosFolderId_ = folderId;
    try {
        co_await stateDB_->setUserSetting(settingKey, folderId);
    } catch (const std::exception&) {
        // The next pass resolves it again.
    }
    co_return folderId;
}

PhotosManifestUploaderImpl::PhotosManifestUploaderImpl(UploadAPI api, QString clientRootFolderId, Clock& clock,
                                                       CancellationToken cancel)
    : api_(std::move(api)),
      clientRootFolderId_(std::move(clientRootFolderId)),
      clock_(clock),
      cancel_(std::move(cancel)) {}

// Both parameters are taken by value, so the coroutine frame owns them across the await.
QCoro::Task<void> PhotosManifestUploaderImpl::uploadManifest(QString name, QByteArray data) {
    const std::shared_ptr<PhotosManifestUploaderImpl> self = shared_from_this();
    // The file is dated with the time of the upload, read from the clock passed in, so a test can
    // control it.
    const QString modified = FileMetadata::formatModified(clock_.now());
    co_await api_.uploadSmallFile(name, clientRootFolderId_, modified, data, cancel_);
}

}  // namespace quillborn
