#include "restore/photos_resource_downloader.h"

#include "api/file_writes.h"
#include "restore/photos_restore_error.h"
#include "restore/restore_file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>

namespace quillborn {

namespace {

// A new file, never reached through a symbolic link or shared with one that
// appeared after the old file was removed.
std::shared_ptr<QFile> createDestination(const QString& path, mode_t mode) {
    restore_files::removeFileQuietly(path);
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw PhotosRestoreError::writeFailed(path);
    auto file = std::make_shared<QFile>();
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw PhotosRestoreError::writeFailed(path);
    }
    return file;
}

}  // namespace

QCoro::Task<void> PhotosResourceDownloaderImpl::download(QString fileId, QString destination, Options options,
                                                         CancellationToken cancel) {
    // Everything this call uses of the object, before the first suspension.
    const DownloadAPI api = api_;
    const std::shared_ptr<QFile> file = createDestination(destination, options.mode);
    std::exception_ptr failure;
    try {
        if (options.maxBytes) {
            const qint64 readLimit = *options.maxBytes + 1;
            const QByteArray bytes = co_await api.downloadWhole(fileId, readLimit, cancel);
            writeAll(*file, bytes.constData(), bytes.size());
        } else {
            const DownloadAPI::StreamOptions streamOptions;
            co_await api.downloadStream(fileId, 0, file, streamOptions, cancel);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    file->close();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace quillborn
