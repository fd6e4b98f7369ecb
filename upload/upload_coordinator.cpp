/*
 * Runs one upload from local path to result and lets it be cancelled, paused or throttled
 * meanwhile. upload() claims the coordinator through running_ and links a cancellation source to
 * the caller's token; runUpload settles what is sent, snapshots it on a worker, then either
 * creates an empty file or opens a session and hands it to chunkLoop. cancel() interleaves with
 * this at the await points and shares cancelSource_, state_ and the resume row with it. The
 * snapshot and the later change checks go through the same currentStat, so their sizes and dates
 * are comparable.
 */
#include "upload/upload_coordinator.h"

#include "core/on_worker.h"
#include "files/bundle_util.h"
#include "files/chunk_reader.h"
#include "persistence/resume_db.h"

#include <QFileInfo>

namespace quillborn {

UploadCoordinator::UploadCoordinator(UploadAPI api, std::shared_ptr<ResumeDB> persistence, Clock& clock,
                                     std::shared_ptr<const FileSystem> fileSystem, QThreadPool& workers,
                                     LocalAvailability& availability, BundleArchiveOptions bundleOptions)
    : log_(log::kLibrarySubsystem, QStringLiteral("UploadCoordinator")),
      api_(std::move(api)),
      persistence_(std::move(persistence)),
      clock_(clock),
      fileSystem_(std::move(fileSystem)),
      workers_(workers),
      availability_(availability),
      bundleOptions_(std::move(bundleOptions)) {}

UploadCoordinator::~UploadCoordinator() = default;

// throttleChunk takes its own pointer when a chunk starts, so a replacement paces the next chunk,
// not the one under way.
void UploadCoordinator::setUploadThrottle(std::shared_ptr<BandwidthThrottle> throttle) {
    throttle_ = std::move(throttle);
    emit uploadThrottleChanged();
}

// waitWhilePaused reads this value again after each sleep of at most about a second, so moving or
// clearing the date also works in the middle of a pause.
void UploadCoordinator::setPausedUntil(std::optional<QDateTime> until) {
    if (until == pausedUntil_)
        return;
    pausedUntil_ = std::move(until);
    emit pausedUntilChanged();
}

// Emits on every call, even for an equal state: a full 8 MiB chunk under a throttle signals 128
// times, once per 64 KiB slice.
void UploadCoordinator::setState(UploadState state) {
    state_ = std::move(state);
    emit stateChanged();
}

UploadError UploadCoordinator::translated(const LocalFileError& error) {
    if (error.kind() == LocalFileError::Case::modified)
        return UploadError::fileWasModified();
    return UploadError::localFileError(error.description());
}

FileStat UploadCoordinator::currentStat(const FileSystem& fileSystem, const Transfer& transfer) {
    FileStat stat = FileStat::of(fileSystem, transfer.sendPath);
    // A bundle takes its size from the archive but its date from the folder; if the folder's date
    // can't be read, the archive's stays.
    if (transfer.isBundle) {
        if (auto bundleDate = FileStat::modificationDateOf(fileSystem, transfer.filePath))
            stat.modificationDate = *bundleDate;
    }
    return stat;
}

struct UploadCoordinator::Snapshot {
    FileStat stat;
    std::optional<QByteArray> content;
    std::optional<ResumableSHA256> digest;
    std::shared_ptr<FileHandle> file;
};

// A small file costs one worker trip for its stat, opening, reading and
// hashing instead of three. Any trouble past the stat only skips the early
// read: the chunk loop then opens and reads the file as for a large one, and
// reports what goes wrong there.
UploadCoordinator::Snapshot UploadCoordinator::takeSnapshot(const FileSystem& fileSystem, const Transfer& transfer) {
    Snapshot snapshot{currentStat(fileSystem, transfer), std::nullopt, std::nullopt, nullptr};
    const qint64 size = snapshot.stat.size;
    // The limit is inclusive: 8,388,608 bytes are read here, one byte more is left to the chunk
    // loop.
    if (transfer.isBundle || size <= 0 || size > chunkSize)
        return snapshot;
    try {
        FileResult<std::shared_ptr<FileHandle>> opened = fileSystem.open(transfer.sendPath, true);
        if (!opened.ok())
            return snapshot;
        QByteArray content = readChunk(**opened.value, transfer.sendPath, 0, size, chunkSize);
        // Read between two stats that agree: the bytes are those of the size
        // and date the session is opened with.
        const FileStat after = currentStat(fileSystem, transfer);
        if (after.size != size || after.modificationDate != snapshot.stat.modificationDate)
            return snapshot;
        ResumableSHA256 digest;
        digest.update(content.constData(), std::size_t(content.size()));
        // Filled only after every check passed, so content, digest and file are either all set or
        // all empty. chunkLoop uses the content only for a session at offset 0, but the open file
        // at any offset.
        snapshot.content = std::move(content);
        snapshot.digest = std::move(digest);
        snapshot.file = std::move(*opened.value);
    } catch (const std::exception&) {
    }
    return snapshot;
}

bool UploadCoordinator::fileIsUnchanged(const FileSystem& fileSystem, const Transfer& transfer,
                                        const ResumableUpload& row) {
    const FileStat now = currentStat(fileSystem, transfer);
    // The date is compared as formatted text, the form the row holds, so the format must stay the
    // same for rows already stored.
    return now.size == row.fileSize && FileMetadata::formatModified(now.modificationDate) == row.fileModified;
}

void UploadCoordinator::setRunning(bool running) {
    if (running == running_)
        return;
    running_ = running;
    emit runningChanged();
}

QCoro::Task<UploadResult> UploadCoordinator::upload(QString filePath, QString parentId,
                                                    std::optional<QString> serverFilename, CancellationToken cancel) {
    // Throws std::bad_weak_ptr if no std::shared_ptr owns the coordinator.
    const std::shared_ptr<UploadCoordinator> self = shared_from_this();
    // Nothing is awaited between this check and setRunning(true), so two calls on the main thread
    // can't both get past it.
    if (running_)
        throw UploadError::localFileError(QStringLiteral("Another upload is already in progress"));
    cancel.throwIfCancelled();
    const QString serverName = serverFilename.value_or(QFileInfo(filePath).fileName());

    // The upload's own switch: cancel() pulls it, and so does the caller's token.
    cancelSource_ = CancellationSource::linkedTo(cancel);
    setRunning(true);
    try {
        const CancellationToken token = cancelSource_.token();
        UploadResult result = co_await runUpload(filePath, parentId, serverName, token);
        // Cleared before the caller resumes, on this path and in both handlers, so the caller can
        // start the next upload at once.
        setRunning(false);
        co_return result;
    } catch (const LocalFileError& error) {
        setRunning(false);
        throw translated(error);
    } catch (...) {
        setRunning(false);
        throw;
    }
}

QCoro::Task<UploadResult> UploadCoordinator::runUpload(QString filePath, QString parentId, QString serverName,
                                                       CancellationToken cancel) {
    const auto start = clock_.monotonic();
    Transfer transfer;
    transfer.filePath = filePath;
    transfer.cancel = cancel;
    // The server name decides, not the local path: a caller's serverFilename can turn bundle
    // handling on or off.
    transfer.isBundle = BundleUtil::isArchivedBundle(serverName);

    QString archive;
    if (transfer.isBundle)
        archive = co_await BundleArchiver::createBundleArchive(filePath, cancel, bundleOptions_);
    transfer.sendPath = transfer.isBundle ? archive : filePath;
    // Every end from here on, success or failure, removes the archive.
    struct ArchiveGuard {
        QString path;
        ~ArchiveGuard() { BundleArchiver::removeArchive(path); }
    } archiveGuard{archive};

    co_await availability_.ensureLocallyAvailable(transfer.sendPath);
    // The lambda owns copies of the transfer and the file system pointer, so the worker doesn't
    // depend on this coroutine's locals.
    auto snapshotNow = [fileSystem = fileSystem_, transfer](const std::atomic<bool>&) {
        return takeSnapshot(*fileSystem, transfer);
    };
    Snapshot snapshot = co_await onWorker(workers_, std::move(snapshotNow), cancel);
    // Size and date stay fixed from here on; the chunk loop sends up to this size even if the file
    // grows.
    transfer.fileSize = snapshot.stat.size;
    transfer.modified = FileMetadata::formatModified(snapshot.stat.modificationDate);
    transfer.content = std::move(snapshot.content);
    transfer.contentDigest = std::move(snapshot.digest);
    transfer.file = std::move(snapshot.file);

    if (transfer.fileSize == 0) {
        cancel.throwIfCancelled();
        try {
            co_await persistence_->deleteUpload(filePath);
        } catch (const std::exception&) {
            // A stale row of an empty file is harmless.
        }
        co_await api_.createEmptyFile(serverName, parentId, transfer.modified, cancel);
        UploadResult result{filePath, 0, Clock::seconds(clock_.monotonic() - start), std::nullopt};
        setState(UploadState::completed(result));
        co_return result;
    }

    const SessionStart session = co_await uploadResumable(transfer, serverName, parentId);
    // Evidence is empty for a bundle, as resumedDigest starts no hash for one, and for a plain
    // file whose row holds no digest covering exactly the start offset.
    const std::optional<UploadEvidence> evidence = co_await chunkLoop(transfer, session);
    UploadResult result{filePath, transfer.fileSize, Clock::seconds(clock_.monotonic() - start), evidence};
    // Emitted while running_ is still true: an upload() called directly from a stateChanged
    // handler is refused, one called from runningChanged is not.
    setState(UploadState::completed(result));
    co_return result;
}

QCoro::Task<void> UploadCoordinator::cancel() {
    const std::shared_ptr<UploadCoordinator> self = shared_from_this();
    if (!running_)
        co_return;
    // Comes before any await, so the upload is told to stop even if the teardown below gives up
    // early.
    cancelSource_.cancel();
    if (state_.kind != UploadState::Kind::uploading)
        co_return;
    // A copy, since the running upload can replace state_ during the awaits below.
    const UploadProgress progress = state_.progress;
    std::optional<ResumableUpload> row;
    try {
        row = co_await persistence_->loadUpload(progress.filePath);
    } catch (const std::exception&) {
        co_return;
    }
    // The upload may have ended while the row was loading; a completed one must not have its
    // session cancelled or its state overwritten.
    if (!row || state_.kind != UploadState::Kind::uploading)
        co_return;
    try {
        const QUrl url = UploadAPI::chunkURL(row->uploadId, api_.currentAPIURL());
        // The upload's own token is already cancelled at this point, so the teardown request gets
        // one that never is.
        const CancellationToken noCancel = CancellationToken::none();
        co_await api_.cancel(url, noCancel);
    } catch (const std::exception&) {
        // Teardown: the session expires on the server anyway.
    }
    try {
        co_await persistence_->deleteUpload(progress.filePath);
    } catch (const std::exception&) {
    }
    if (state_.kind == UploadState::Kind::uploading)
        setState(UploadState::cancelled(progress.filePath));
}

}  // namespace quillborn
