#pragma once

// Copies one resource out of the photo library into a private temporary
// file while hashing it, so that one read gives the file to upload, its
// content hash and its size. The library may deliver chunks on a thread of
// its own; the sink below serializes them under one lock.

#include "core/cancellation.h"
#include "platform/photo_library.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <memory>

namespace quillborn {

struct MaterializedResource {
    QString tempPath;  // the caller owns the file and removes it
    QString hash;
    qint64 byteCount = 0;
};

class PhotoResourceMaterializer {
public:
    PhotoResourceMaterializer(std::shared_ptr<platform::PhotoLibraryEnumerating> library, bool allowsNetworkAccess,
                              QString temporaryDirectory);

    // Fails with the library's error, PhotoLibraryError::readFailed for a
    // temporary file that cannot be made or written, or CancelledError when
    // `cancel` fired (whatever the read reported). No file is left on failure.
    // Touches nothing of the materializer after its first suspension.
    QCoro::Task<MaterializedResource> materialize(QString localIdentifier, PhotoResourceRole role,
                                                  CancellationToken cancel);

private:
    std::shared_ptr<platform::PhotoLibraryEnumerating> library_;
    bool allowsNetworkAccess_;
    QString temporaryDirectory_;
};

}  // namespace quillborn
