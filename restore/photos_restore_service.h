#pragma once

// The entry point of a Photos restore: brings a client's Photos backup back
// as plain files (one folder per album, the other assets by date) in a local
// export folder. It never writes into a photo library.
//
//   client root's listing -> the manifest of this client (its listed size
//   under the cap, else refused before any GET) -> downloaded into a private
//   temporary file (at most cap + 1 bytes read) -> validated -> the reserved
//   folder (the remembered id when the listing holds it, else by name) ->
//   its files by name -> plan -> PhotosRestoreExecutor
//
// The temporary manifest is removed on every way out once it was created.

#include "api/files_api.h"
#include "core/cancellation.h"
#include "core/log.h"
#include "restore/photos_resource_downloader.h"
#include "restore/photos_restore_executor.h"
#include "restore/photos_restore_summary.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>

namespace quillborn {

class UserSettingsStore;

class PhotosRestoreService {
public:
    static constexpr qint64 manifestByteCap = 134'217'728;
    static constexpr qint64 manifestAssetCap = 2'000'000;

    PhotosRestoreService(std::shared_ptr<BackupFilelistProviding> files,
                         std::shared_ptr<PhotosResourceDownloading> downloader,
                         std::shared_ptr<UserSettingsStore> settings, QString clientId, QString clientRootFolderId);

    // The export's summary. Throws the listing's APIError, PhotosRestoreError,
    // the manifest download's errors, the export folder's creation error and
    // CancelledError. `progress` gets the executor's snapshots, on this task.
    QCoro::Task<PhotosRestoreSummary> restore(QString destinationRoot, PhotosRestoreExecutor::Progress progress,
                                              CancellationToken cancel) const;

private:
    std::shared_ptr<BackupFilelistProviding> files_;
    std::shared_ptr<PhotosResourceDownloading> downloader_;
    std::shared_ptr<UserSettingsStore> settings_;
    QString clientId_;
    QString clientRootFolderId_;
    log::Logger log_;
};

}  // namespace quillborn
