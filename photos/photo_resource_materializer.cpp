/*
 * Streams one library resource into a new temporary file and hashes the same bytes on the way.
 * materialize() creates the file, gives the library a callback that feeds a shared Sink, and
 * awaits the read. The sink is closed before the outcome is examined, so the file no longer
 * changes from then on. A failed read or write removes the file; otherwise its path goes to the
 * caller with the digest and byte count.
 */
#include "photos/photo_resource_materializer.h"

#include "files/local_file_error.h"
#include "photos/photo_content_hasher.h"
#include "photos/photo_temporary_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace quillborn {

using platform::PhotoLibraryError;

namespace {

// Shared by the materialization and the chunk callback, which may run on the
// library's thread.
struct Sink {
    std::mutex lock;  // guards everything below
    int fd = -1;      // -1 once closed: a late chunk is dropped, never written to a reused descriptor
    PhotoContentHasher hasher;
    std::optional<int> writeError;  // errno of the first failed write

    // Hashes a chunk only after all of it is in the file, so digest and count match the file's
    // content. A write error is not reported to the library: later chunks are dropped and
    // materialize() finds the error when the read ends.
    void write(QByteArrayView bytes) {
        std::lock_guard guard(lock);
        if (fd < 0 || writeError) {
            return;
        }
        const char* data = bytes.data();
        qsizetype left = bytes.size();
        // write() may accept fewer bytes than asked: if it takes 4 of 10, the loop continues at
        // offset 4 with 6 left. An interrupted call is repeated from the same place.
        while (left > 0) {
            const ssize_t written = ::write(fd, data, size_t(left));
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                writeError = errno;
                return;
            }
            data += written;
            left -= written;
        }
        hasher.update(bytes);
    }

    // Takes the lock that write() holds, so it waits for a chunk in progress instead of closing
    // the descriptor under it. A second call finds -1 and does nothing.
    void close() {
        std::lock_guard guard(lock);
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

}  // namespace

PhotoResourceMaterializer::PhotoResourceMaterializer(std::shared_ptr<platform::PhotoLibraryEnumerating> library,
                                                     bool allowsNetworkAccess, QString temporaryDirectory)
    : library_(std::move(library)),
      allowsNetworkAccess_(allowsNetworkAccess),
      temporaryDirectory_(std::move(temporaryDirectory)) {}

QCoro::Task<MaterializedResource> PhotoResourceMaterializer::materialize(QString localIdentifier,
                                                                         PhotoResourceRole role,
                                                                         CancellationToken cancel) {
    PhotoTemporaryFiles::Created created;
    try {
        created = PhotoTemporaryFiles::create(temporaryDirectory_);
    } catch (const LocalFileError& error) {
        throw PhotoLibraryError::readFailed(QStringLiteral("could not open temp file ") + error.path());
    }
    // The callback holds its own reference, so a chunk delivered after this coroutine has ended
    // still finds a live Sink.
    auto sink = std::make_shared<Sink>();
    sink->fd = created.fd;

    // Named, not a temporary in the call: g++ 12 mishandles those.
    const platform::PhotoChunkSink chunk = [sink](QByteArrayView bytes) { sink->write(bytes); };
    // Copied into the coroutine frame, so the materializer itself is not needed once the read
    // suspends.
    const std::shared_ptr<platform::PhotoLibraryEnumerating> library = library_;
    const bool allowsNetworkAccess = allowsNetworkAccess_;
    std::exception_ptr readError;
    try {
        co_await library->readResource(localIdentifier, role, allowsNetworkAccess, chunk, cancel);
    } catch (...) {
        // Kept for later so that success and failure both pass through close() below.
        readError = std::current_exception();
    }
    sink->close();
    if (readError) {
        PhotoTemporaryFiles::remove(created.path);
        if (cancel.isCancelled()) {
            throw CancelledError();
        }
        std::rethrow_exception(readError);
    }
    std::lock_guard guard(sink->lock);
    // Checked only after a read that succeeded; if the read failed too, its error or the
    // cancellation is what the caller sees.
    if (sink->writeError) {
        PhotoTemporaryFiles::remove(created.path);
        throw PhotoLibraryError::readFailed(
            QStringLiteral("could not write temp file %1: %2")
                .arg(created.path, QString::fromLocal8Bit(std::strerror(*sink->writeError))));
    }
    const PhotoContentHasher::Result result = sink->hasher.finalize();
    co_return MaterializedResource{created.path, result.hash, result.byteCount};
}

}  // namespace quillborn
