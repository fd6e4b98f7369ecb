/*
 * Computes a file's SHA-256 by opening it, checking its type through the open handle, and feeding
 * it slice by slice into an OpenSSL context. The coroutine only wraps the blocking version: it
 * runs that on the pool, after lowering the worker's priority, and passes on the stop flag.
 * Failures and cancellation leave as exceptions, so a partial digest is not returned.
 */
#include "files/content_digest.h"

#include "core/on_worker.h"
#include "files/local_file_error.h"

#include <openssl/evp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <new>
#include <vector>

namespace quillborn {

namespace {

// Owns the OpenSSL context, so it is freed on the error and cancellation throws as well as on
// return.
struct DigestContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

// Hashing is background work: its threads run at a lower CPU priority than
// the rest of the service so a large file does not slow the main thread.
constexpr int kHashingNiceness = 10;

void lowerThisThreadsPriorityOnce() {
    // On Linux the niceness set here belongs to the calling thread only; the
    // hashing pool's threads do nothing but hashing.
    thread_local bool lowered = false;
    if (!lowered) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kHashingNiceness);
        lowered = true;
    }
}

}  // namespace

QByteArray ContentDigest::sha256Blocking(const FileSystem& fileSystem, const QString& path,
                                         const std::atomic<bool>& stop) {
    // Links are not followed here, so a final symbolic link ends as openFailed rather than
    // notRegularFile.
    const FileResult<std::shared_ptr<FileHandle>> opened = fileSystem.open(path, false);
    if (!opened.ok()) {
        throw LocalFileError::openFailed(path, opened.errorNumber);
    }
    FileHandle& file = **opened.value;
    const FileResult<FileStatus> status = file.status();
    if (!status.ok()) {
        throw LocalFileError::openFailed(path, status.errorNumber);
    }
    // The type comes from the open handle, not the path, so the entry cannot be swapped between
    // the check and the reads.
    if (status.value->type != FileType::regular) {
        throw LocalFileError::notRegularFile(path);
    }

    DigestContext digest;
    if (digest.ctx == nullptr || EVP_DigestInit_ex(digest.ctx, EVP_sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
    // Checked before the first read too, so even an empty file reports cancellation.
    if (stop.load(std::memory_order_relaxed)) {
        throw CancelledError();
    }
    std::vector<char> slice(static_cast<std::size_t>(sliceSize));
    for (qint64 offset = 0;;) {
        const FileResult<qint64> count = file.readAt(offset, slice.data(), sliceSize);
        if (!count.ok()) {
            throw LocalFileError::readFailed(path, count.errorNumber);
        }
        // Only an empty read ends the loop; a short one is hashed and the offset moves by the
        // count actually read. No recorded size is compared.
        if (*count.value == 0) {
            break;
        }
        EVP_DigestUpdate(digest.ctx, slice.data(), static_cast<std::size_t>(*count.value));
        offset += *count.value;
        if (stop.load(std::memory_order_relaxed)) {
            throw CancelledError();
        }
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.ctx, out, &length);
    return QByteArray(reinterpret_cast<const char*>(out), static_cast<qsizetype>(length));
}

QCoro::Task<QByteArray> ContentDigest::sha256(QThreadPool& hashingPool, std::shared_ptr<const FileSystem> fileSystem,
                                              QString path, CancellationToken cancel) {
    // The work holds its own copies of the shared pointer and the path, so it does not refer to
    // this coroutine's parameters.
    auto work = [fileSystem, path](const std::atomic<bool>& stop) {
        lowerThisThreadsPriorityOnce();
        return sha256Blocking(*fileSystem, path, stop);
    };
    QByteArray digest = co_await onWorker(hashingPool, std::move(work), cancel);
    co_return digest;
}

}  // namespace quillborn
