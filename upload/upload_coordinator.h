#pragma once

// UploadCoordinator uploads one local file, or one bundle folder it zips on
// the fly, into a server folder, one upload at a time.
//
//   upload(path, parentId, name)
//     bundle name (".qbbundle.zip")? -> zip into the private cache, send the archive
//     make the content locally available, stat it (on a worker; a file of one
//                chunk is also opened, read and hashed in that same trip)
//     size 0  -> one multipart request, done (no evidence)
//     else    -> uploadResumable: continue the resume row's session (status query)
//                or open a new one; the row lives in ResumeDB, keyed by path
//             -> chunk loop: per 8 MiB chunk: honour pausedUntil, re-stat (a
//                changed file ends the session) and read on a worker, pace through the
//                throttle in 64 KiB slices, PUT with retries, check the
//                acknowledged offset, hash exactly the acknowledged bytes,
//                record offset + hash state in the row
//             -> delete the row (or leave it to the caller, see
//                setLeavesFinishedRow), evidence = SHA-256 when the hash ran
//                from byte 0
//
// Main-thread object; every file access runs on the worker pool. The
// coordinator must outlive the upload() it runs. Failures of the file layer
// (LocalFileError) leave upload() translated into UploadError.

#include "api/bandwidth_throttle.h"
#include "api/upload_api.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "core/log.h"
#include "files/file_stat.h"
#include "files/file_system.h"
#include "files/local_availability.h"
#include "files/local_file_error.h"
#include "persistence/resume_records.h"
#include "upload/bundle_archiver.h"
#include "upload/resumable_sha256.h"
#include "upload/upload_types.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace quillborn {

class ResumeDB;
class ResumableSHA256;

// Owned by std::shared_ptr: an upload or a cancel keeps the coordinator alive
// until it ends.
class UploadCoordinator : public QObject, public std::enable_shared_from_this<UploadCoordinator> {
    Q_OBJECT
public:
    // The longest chunk read and sent, and the chunk size of new resume rows.
    static constexpr qint64 chunkSize = 0x800000;
    // Throttle slices: small enough for smooth pacing and moving progress.
    static constexpr qint64 throttleSlice = 65'536;
    static constexpr int maxAcknowledgementsWithoutProgress = 3;

    // `workers` runs the file reads and the hashing; it, `clock` and
    // `availability` must outlive the coordinator.
    UploadCoordinator(UploadAPI api, std::shared_ptr<ResumeDB> persistence, Clock& clock,
                      std::shared_ptr<const FileSystem> fileSystem, QThreadPool& workers,
                      LocalAvailability& availability, BundleArchiveOptions bundleOptions = {});
    ~UploadCoordinator() override;

    // Throws UploadError (also "Another upload is already in progress"),
    // CancelledError, or the resume database's error.
    QCoro::Task<UploadResult> upload(QString filePath, QString parentId, std::optional<QString> serverFilename,
                                     CancellationToken cancel);

    // The UploadError a file-layer failure becomes at this boundary.
    static UploadError translated(const LocalFileError& error);

    // Stops the running upload; while it was sending chunks, also ends the
    // server session, drops the resume row and shows `cancelled`. Never throws.
    QCoro::Task<void> cancel();

    const UploadState& state() const { return state_; }
    bool isRunning() const { return running_; }

    std::shared_ptr<BandwidthThrottle> uploadThrottle() const { return throttle_; }
    void setUploadThrottle(std::shared_ptr<BandwidthThrottle> throttle);

    std::optional<QDateTime> pausedUntil() const { return pausedUntil_; }
    void setPausedUntil(std::optional<QDateTime> until);

    // When on, a finished upload leaves its resume row for the caller to
    // remove once its own records of the upload are durable: until then the
    // row names the session the server completed, so a run killed in between
    // finds the upload done (a status query) instead of sending it again.
    void setLeavesFinishedRow(bool leaves) { leavesFinishedRow_ = leaves; }
    bool leavesFinishedRow() const { return leavesFinishedRow_; }
    // The resume database the rows are kept in.
    const std::shared_ptr<ResumeDB>& resumeStore() const { return persistence_; }

signals:
    void stateChanged();
    void uploadThrottleChanged();
    void pausedUntilChanged();
    void runningChanged();

private:
    struct SessionStart {
        QString uploadId;
        qint64 offset = 0;
        ResumableUpload row;
    };
    struct Transfer {
        QString filePath;  // the path given to upload(), the row's key
        QString sendPath;  // the file or the bundle's archive
        bool isBundle = false;
        qint64 fileSize = 0;
        QString modified;
        CancellationToken cancel;
        // A file of one chunk, read and hashed beside its stat: the whole
        // content, the digest after it, and the open file (for a chunk the
        // server takes only in part).
        std::optional<QByteArray> content;
        std::optional<ResumableSHA256> contentDigest;
        std::shared_ptr<FileHandle> file;
    };
    struct Snapshot;
    // Size and date of what is sent and, for a file of one chunk, its
    // content read between two stats that agree. Blocking.
    static Snapshot takeSnapshot(const FileSystem& fileSystem, const Transfer& transfer);

    QCoro::Task<UploadResult> runUpload(QString filePath, QString parentId, QString serverName,
                                        CancellationToken cancel);
    QCoro::Task<SessionStart> uploadResumable(Transfer transfer, QString serverFilename, QString parentId);
    QCoro::Task<SessionStart> openNewSession(Transfer transfer, QString serverFilename, QString parentId);
    QCoro::Task<std::optional<UploadEvidence>> chunkLoop(Transfer transfer, SessionStart start);
    // The steps of the chunk loop (upload_chunk_loop.cpp).
    struct PreparedChunk;
    static std::optional<ResumableSHA256> resumedDigest(const Transfer& transfer, const SessionStart& start);
    static std::optional<UploadEvidence> evidenceOf(const std::optional<ResumableSHA256>& digest,
                                                    const Transfer& transfer);
    // The digest after the acknowledged bytes (the read-ahead's copy when the
    // whole chunk went) as the resume row records it; empty when no hash runs.
    static std::optional<QByteArray> advanceDigest(std::optional<ResumableSHA256>& digest,
                                                   std::optional<ResumableSHA256>& hashed, const QByteArray& chunk,
                                                   qint64 progress);
    QCoro::Task<std::shared_ptr<FileHandle>> openForReading(const QString& path, const CancellationToken& cancel);
    static QCoro::Task<PreparedChunk> readyChunk(PreparedChunk chunk);
    // `spare`: a sent chunk whose memory the read may reuse (see readChunk).
    QCoro::Task<PreparedChunk> prepareChunk(const std::shared_ptr<FileHandle>& file, const Transfer& transfer,
                                            const ResumableUpload& row, qint64 at, std::optional<ResumableSHA256> from,
                                            const CancellationToken& token, QByteArray spare = {});
    QCoro::Task<void> requireUnchanged(bool prepared, bool readAhead, Transfer transfer, ResumableUpload row,
                                       QUrl chunkURL);
    QCoro::Task<void> throttleChunk(QString filePath, qint64 offset, qint64 length, qint64 fileSize,
                                    CancellationToken cancel);
    QCoro::Task<void> requireProgress(QUrl chunkURL, QString filePath, qint64 offset, qint64 length,
                                      qint64 acknowledged, qint64 fileSize, int& withoutProgress);
    QCoro::Task<qint64> sendChunk(QUrl chunkURL, qint64 offset, QByteArray bytes, qint64 fileSize,
                                  CancellationToken cancel);
    QCoro::Task<void> waitWhilePaused(CancellationToken cancel);
    QCoro::Task<void> endSessionAndRow(QUrl chunkURL, QString filePath);
    void setState(UploadState state);
    void setRunning(bool running);
    // Size and date of what is sent; a bundle's date is its folder's. Blocking.
    static FileStat currentStat(const FileSystem& fileSystem, const Transfer& transfer);
    // True when what is sent still has the size and date the resume row holds. Blocking.
    static bool fileIsUnchanged(const FileSystem& fileSystem, const Transfer& transfer, const ResumableUpload& row);

    log::Logger log_;
    UploadState state_;
    UploadAPI api_;
    std::shared_ptr<ResumeDB> persistence_;
    Clock& clock_;
    std::shared_ptr<const FileSystem> fileSystem_;
    QThreadPool& workers_;
    LocalAvailability& availability_;
    BundleArchiveOptions bundleOptions_;
    bool running_ = false;
    bool leavesFinishedRow_ = false;
    CancellationSource cancelSource_;
    std::shared_ptr<BandwidthThrottle> throttle_;
    std::optional<QDateTime> pausedUntil_;
};

}  // namespace quillborn
