#include "restore/whole_file_landing.h"

#include "api/download_error.h"
#include "restore/restore_file_ops.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quillborn::restore_files {

namespace {

// Writes everything, going on after a short write or an interruption; false
// with errno set when the file refuses.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* next = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// Closes the descriptor on every way out unless taken back first.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace

WholeFileLanded landWholeFile(const WholeFile& file) {
    int opened = -1;
    try {
        opened = openWorkFileDescriptor(file.folder, file.workLeaf);
    } catch (const std::system_error& error) {
        throw DownloadError::localFileError(
            QStringLiteral("Could not open work file %1: %2").arg(file.workPath, beneathErrorText(error)));
    }
    Descriptor work(opened);
    if (!writeAll(work.get(), file.bytes)) {
        const int error = errno;
        throw DownloadError::localFileError(
            QStringLiteral("Could not write work file %1: %2").arg(file.workPath, errorText(error)));
    }
    struct stat status {};
    const qint64 actual = ::fstat(work.get(), &status) == 0 ? qint64(status.st_size) : 0;
    // The date goes on before the move: a rename keeps it, and no look-up by name is needed.
    if (file.modified)
        setModificationTimeOfOpenFile(work.get(), *file.modified);
    if (::close(work.release()) != 0) {
        const int error = errno;
        throw DownloadError::localFileError(
            QStringLiteral("Could not close work file %1: %2").arg(file.workPath, errorText(error)));
    }
    if (actual != file.serverSize)
        throw DownloadError::localFileError(
            QStringLiteral("Partial size mismatch after stream: actual=%1, serverSize=%2")
                .arg(actual)
                .arg(file.serverSize));
    WholeFileLanded landed;
    landed.written = actual;
    if (file.cancel.isCancelled()) {
        landed.cancelled = true;
        return landed;
    }
    try {
        file.folder.renameNoReplace(file.workLeaf, file.folder, file.leaf);
    } catch (const std::system_error& error) {
        landed.moveFailure = error;
    }
    return landed;
}

}  // namespace quillborn::restore_files
