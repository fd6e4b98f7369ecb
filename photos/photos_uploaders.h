#pragma once

// Where a Photos pass sends bytes:
//  - PhotoKitResourceUploader stores each distinct resource once, named by
//    its content hash, in the flat reserved folder ".quillborn-photos"
//    directly under the client root folder, finding or creating that folder
//    on first use and remembering its id in the state database.
//  - PhotosManifestUploaderImpl stores a manifest file in the client root.
//
// Both are main-thread objects made with std::make_shared: their coroutines
// keep them alive (core/shared_task.h).

#include "api/files_api.h"
#include "api/upload_api.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/photo_kinds.h"
#include "persistence/photos_manifest_writer.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>
#include <optional>

namespace quillborn {

class PhotosPassStore;
class UploadCoordinator;

struct PhotoResourceLocation {
    QString serverPath;  // "/.quillborn-photos/<name>", relative to the client root
    std::optional<QString> serverId;

    friend bool operator==(const PhotoResourceLocation&, const PhotoResourceLocation&) = default;
};

class PhotoResourceUploading {
public:
    virtual ~PhotoResourceUploading() = default;
    // Uploads the temporary file (left in place); errors reach the caller unchanged.
    virtual QCoro::Task<PhotoResourceLocation> uploadResource(QString tempFilePath, QString contentHash,
                                                              qint64 byteCount, PhotoResourceRole role,
                                                              std::optional<QString> originalFilename,
                                                              std::optional<QString> uniformTypeIdentifier,
                                                              CancellationToken cancel) = 0;
};

class PhotoKitResourceUploader final : public PhotoResourceUploading,
                                       public std::enable_shared_from_this<PhotoKitResourceUploader> {
public:
    PhotoKitResourceUploader(std::shared_ptr<FilesAPI> files, std::shared_ptr<UploadCoordinator> uploads,
                             std::shared_ptr<PhotosPassStore> stateDB, QString clientId, QString clientRootFolderId);

    // Refuses with PhotoLibraryError::readFailed("Photos storage folder name
    // is taken by a backup selection") while no folder id is known and a
    // selection's server root has the reserved name. When the upload finds
    // the folder gone (404), the remembered id is dropped and the folder
    // resolved again, once per call.
    QCoro::Task<PhotoResourceLocation> uploadResource(QString tempFilePath, QString contentHash, qint64 byteCount,
                                                      PhotoResourceRole role, std::optional<QString> originalFilename,
                                                      std::optional<QString> uniformTypeIdentifier,
                                                      CancellationToken cancel) override;

    // The hash, with the extension of the file name, else of the type
    // identifier, when there is one: "<hash>.heic", "<hash>.jpg", "<hash>".
    static QString serverFileName(const QString& contentHash, const std::optional<QString>& originalFilename,
                                  const std::optional<QString>& uniformTypeIdentifier);

    const std::optional<QString>& photosFolderId() const { return photosFolderId_; }

private:
    QCoro::Task<QString> resolvePhotosFolder(bool useStoredId, CancellationToken cancel);
    QCoro::Task<void> forgetPhotosFolder();

    std::shared_ptr<FilesAPI> files_;
    std::shared_ptr<UploadCoordinator> uploads_;
    std::shared_ptr<PhotosPassStore> stateDB_;
    QString clientId_;
    QString clientRootFolderId_;
    std::optional<QString> photosFolderId_;
    log::Logger log_;
};

class PhotosManifestUploaderImpl final : public PhotosManifestUploading,
                                         public std::enable_shared_from_this<PhotosManifestUploaderImpl> {
public:
    // `clock` dates the file and must outlive the uploader.
    // `cancel` stops an upload under way (the pass's token).
    PhotosManifestUploaderImpl(UploadAPI api, QString clientRootFolderId, Clock& clock, CancellationToken cancel);

    // One multipart request into the client root folder; nothing is looked up
    // or deleted first.
    QCoro::Task<void> uploadManifest(QString name, QByteArray data) override;

private:
    UploadAPI api_;
    QString clientRootFolderId_;
    Clock& clock_;
    CancellationToken cancel_;
};

}  // namespace quillborn
