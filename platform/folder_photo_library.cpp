/*
 * Serves a folder of photos by running blocking scans and reads on the worker pool and awaiting
 * them. Each coroutine copies the options it needs into its lambda, so the worker does not reach
 * back into the library object. A stopped scan comes back without a value and becomes
 * CancelledError. A read instead has its own stop flag and is awaited to its end before
 * cancellation is reported.
 */
#include "platform/folder_photo_library.h"

#include "core/on_worker.h"
#include "platform/folder_photo_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <memory>

namespace quillborn::platform {

namespace {

// Limited access counts as readable; every other status makes enumerateAssets throw.
bool isReadable(PhotoAuthorizationStatus status) {
    return status == PhotoAuthorizationStatus::authorized || status == PhotoAuthorizationStatus::limited;
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The file that holds `role` of the asset, relative to the root.
QString resourcePath(const QString& root, const QString& localIdentifier, PhotoResourceRole role) {
    const auto type = photoFileType(localIdentifier);
    if (!type) {
        throw PhotoLibraryError::assetNotFound(localIdentifier);
    }
    struct stat info {};
    const QByteArray primary = QFile::encodeName(root + QLatin1Char('/') + localIdentifier);
    // lstat does not follow a link in the last place, so a linked photo is refused as not found,
    // just as the scan leaves it out.
    if (::lstat(primary.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw PhotoLibraryError::assetNotFound(localIdentifier);
    }
    const bool still = type->kind == PhotoFileKind::image;
    // A still has an original and perhaps a paired video; a video has only the video role. Asking
    // clip.mp4 for its original therefore ends in resourceNotFound.
    if ((still && role == PhotoResourceRole::original) || (!still && role == PhotoResourceRole::video)) {
        return localIdentifier;
    }
    if (still && role == PhotoResourceRole::pairedVideo) {
        if (auto video = pairedVideoOf(root, localIdentifier)) {
            return *video;
        }
    }
    throw PhotoLibraryError::resourceNotFound(localIdentifier, role);
}

// Blocking: streams the file to `chunk` until its end or `stop`.
void streamFile(const QString& path, qint64 chunkSize, const PhotoChunkSink& chunk, const std::atomic<bool>& stop) {
    // O_NOFOLLOW refuses a link put in the file's place since the lstat, and O_NONBLOCK keeps the
    // open from hanging on a FIFO.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        throw PhotoLibraryError::readFailed(systemText(errno));
    }
    // Closes the descriptor on every way out, also when `chunk` throws.
    const auto closer = std::unique_ptr<int, void (*)(int*)>(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    struct stat info {};
    // Checks the file that was really opened, as the path may have changed since resourcePath
    // looked at it.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw PhotoLibraryError::readFailed(QStringLiteral("not a regular file"));
    }
    QByteArray buffer(chunkSize, Qt::Uninitialized);
    // A stop ends the loop with a normal return; readResource then turns it into CancelledError.
    while (!stop.load()) {
        const ssize_t count = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PhotoLibraryError::readFailed(systemText(errno));
        }
        if (count == 0) {
            return;
        }
        // The view points into the buffer that the next read overwrites, so the sink must copy
        // what it wants to keep.
        chunk(QByteArrayView(buffer.constData(), count));
    }
}

}  // namespace

FolderPhotoLibraryOptions FolderPhotoLibraryOptions::defaults() {
    FolderPhotoLibraryOptions options;
    options.root = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    options.authorizationFile = PhotoAuthorizationFile::defaultPath();
    return options;
}

FolderPhotoLibrary::FolderPhotoLibrary(FolderPhotoLibraryOptions options, QThreadPool& workers)
    : options_(std::move(options)), workers_(workers) {}

PhotoAuthorizationStatus FolderPhotoLibrary::authorizationStatus() const {
    // Read from the file at each call, so a changed status counts without a new library object.
    return PhotoAuthorizationFile(options_.authorizationFile).read();
}

QCoro::Task<QList<EnumeratedAlbum>> FolderPhotoLibrary::enumerateAlbums(CancellationToken cancel) {
    const QString root = options_.root;
    auto scan = [root](const std::atomic<bool>& stop) { return scanPhotoAlbums(root, stop); };
    std::optional<QList<EnumeratedAlbum>> albums = co_await onWorker(workers_, scan, cancel);
    if (!albums) {
        throw CancelledError();
    }
    co_return *albums;
}

QCoro::Task<QList<EnumeratedAsset>> FolderPhotoLibrary::enumerateAssets(bool includeHidden, CancellationToken cancel) {
    const PhotoAuthorizationStatus status = authorizationStatus();
    if (!isReadable(status)) {
        throw PhotoLibraryError::notAuthorized(status);
    }
    const QString root = options_.root;
    auto scan = [root, includeHidden](const std::atomic<bool>& stop) {
        return scanPhotoFolder(root, includeHidden, stop);
    };
    std::optional<QList<ScannedAsset>> scanned = co_await onWorker(workers_, scan, cancel);
    if (!scanned) {
        throw CancelledError();
    }
    QList<EnumeratedAsset> assets;
    assets.reserve(scanned->size());
    for (ScannedAsset& entry : *scanned) {
        // Only the asset is passed on, in the scan's order; the paths beside it are dropped.
        assets.append(std::move(entry.asset));
    }
    co_return assets;
}

QCoro::Task<void> FolderPhotoLibrary::readResource(QString assetLocalIdentifier, PhotoResourceRole role,
                                                   bool /*allowsNetworkAccess*/, PhotoChunkSink chunk,
                                                   CancellationToken cancel) {
    cancel.throwIfCancelled();
    // Refused before it is joined to the root, so an identifier such as "../outside.jpg" never
    // reaches the file system.
    if (!isContainedRelativePath(assetLocalIdentifier)) {
        throw PhotoLibraryError::assetNotFound(assetLocalIdentifier);
    }
    const QString root = options_.root;
    const qint64 chunkSize = options_.chunkSize;
    // The read is awaited to its end even when cancelled (it stops at the
    // next chunk), so `chunk` is never called after this returns.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    CancellationRegistration registration = cancel.onCancel([stop] { stop->store(true); });
    // `chunk` is called on a worker thread. The lambda ignores the flag onWorker hands it, because
    // that one belongs to the uninterrupted token, and watches `stop` instead.
    auto read = [root, assetLocalIdentifier, role, chunkSize, chunk, stop](const std::atomic<bool>&) {
        const QString relative = resourcePath(root, assetLocalIdentifier, role);
        streamFile(root + QLatin1Char('/') + relative, chunkSize, chunk, *stop);
    };
    const CancellationToken uninterrupted = CancellationToken::none();
    co_await onWorker(workers_, read, uninterrupted);
    registration.reset();
    // Also throws when the cancel came after the last chunk, so a normal return means the whole
    // file was delivered and nobody had cancelled.
    cancel.throwIfCancelled();
}

}  // namespace quillborn::platform
