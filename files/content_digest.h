#pragma once

// SHA-256 of a local file's content, read through the file system seam in
// slices of one MiB.
//
// Only regular files are hashed: the file is opened without following a
// final symbolic link and without waiting for a writer, then checked through
// its open handle, so a FIFO, socket or device fails at once instead of
// hanging the worker.

#include "core/cancellation.h"
#include "files/file_system.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <cstdint>
#include <memory>

namespace quillborn {

class ContentDigest {
public:
    ContentDigest() = delete;

    // The largest number of bytes read from the file at once.
    static constexpr std::int64_t sliceSize = 1048576;

    // Hashes on `hashingPool` and returns the 32 digest bytes. The pool's
    // threads are lowered in CPU priority on first use, so give it a pool
    // that does nothing but hashing. Only `cancel` stops the hash, before the
    // first read or after any slice, with CancelledError. Throws
    // LocalFileError (openFailed, notRegularFile, readFailed).
    static QCoro::Task<QByteArray> sha256(QThreadPool& hashingPool, std::shared_ptr<const FileSystem> fileSystem,
                                          QString path, CancellationToken cancel);

    // The same on the calling thread; `stop` set by another thread cancels.
    static QByteArray sha256Blocking(const FileSystem& fileSystem, const QString& path, const std::atomic<bool>& stop);
};

}  // namespace quillborn
