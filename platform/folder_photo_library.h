#pragma once

// The photo library over a folder of photo files (folder_photo_scan.h says
// how files become assets and albums). Scans and reads run on the worker
// pool; a read delivers the file in chunks and stops at the next chunk when
// cancelled. Every file lies on this computer, so nothing is ever cloud-only.

#include "platform/photo_authorization_file.h"
#include "platform/photo_library.h"

#include <QThreadPool>

namespace quillborn::platform {

struct FolderPhotoLibraryOptions {
    QString root;               // the photo folder
    QString authorizationFile;  // the status file the app writes
    qint64 chunkSize = 1 << 20;

    // The XDG Pictures folder and the default status file.
    static FolderPhotoLibraryOptions defaults();
};

class FolderPhotoLibrary final : public PhotoLibraryEnumerating {
public:
    // `workers` must outlive the library.
    FolderPhotoLibrary(FolderPhotoLibraryOptions options, QThreadPool& workers);

    PhotoAuthorizationStatus authorizationStatus() const override;
    QCoro::Task<QList<EnumeratedAlbum>> enumerateAlbums(CancellationToken cancel) override;
    QCoro::Task<QList<EnumeratedAsset>> enumerateAssets(bool includeHidden, CancellationToken cancel) override;
    QCoro::Task<void> readResource(QString assetLocalIdentifier, PhotoResourceRole role, bool allowsNetworkAccess,
                                   PhotoChunkSink chunk, CancellationToken cancel) override;

    const FolderPhotoLibraryOptions& options() const { return options_; }

private:
    FolderPhotoLibraryOptions options_;
    QThreadPool& workers_;
};

}  // namespace quillborn::platform
