#pragma once

// Downloading one server file of the Photos backup into one new local file:
// the resources of a Photos export and the manifest that describes them.

#include "api/download_api.h"
#include "core/cancellation.h"

#include <qcoro/qcorotask.h>
#include <sys/types.h>

#include <QString>
#include <optional>

namespace quillborn {

class PhotosResourceDownloading {
public:
    struct Options {
        // When set, at most maxBytes + 1 bytes are read: a file over the
        // bound arrives one byte too long and costs no more than that.
        std::optional<qint64> maxBytes;
        // Mode bits of the new file (before the umask); 0600 for private files.
        mode_t mode = 0644;
    };

    virtual ~PhotosResourceDownloading() = default;

    // Writes the server file `fileId` into a new file at `destination`,
    // replacing a file that is there. Throws PhotosRestoreError::writeFailed
    // when the file cannot be created, DownloadError (and CancelledError) as
    // the download does; a partly written file stays.
    virtual QCoro::Task<void> download(QString fileId, QString destination, Options options,
                                       CancellationToken cancel) = 0;
};

// The web service's downloads: streamed to disk, or read whole up to the
// bound when the caller sets one.
class PhotosResourceDownloaderImpl final : public PhotosResourceDownloading {
public:
    explicit PhotosResourceDownloaderImpl(DownloadAPI api) : api_(std::move(api)) {}

    QCoro::Task<void> download(QString fileId, QString destination, Options options, CancellationToken cancel) override;

private:
    DownloadAPI api_;
};

}  // namespace quillborn
