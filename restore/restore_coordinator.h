#pragma once

// RestoreCoordinator restores one server file to one local path, one restore
// at a time:
//
//   restore(id, localPath, sourceClientId, knownSize)
//     target (the path, or for "X.qbbundle.zip" the folder X) exists -> skipped
//     create the folder; resume row of localPath (ResumeDB):
//       same file + regular work file -> resume at the row's offset (clamped
//         to the file), after checking the server's ETag / Last-Modified
//       otherwise a new hidden work file ".qbrestore-<UUID>.partial"
//     never resume without a validator; save the row
//     bytes to fetch: wait for the caller's turn (a new file stopped there
//       drops its row)
//     size 0 -> create an empty file exclusively
//     all bytes present -> finalize
//     else GET from the offset (Range + If-Range) into the work file, row
//       offset recorded as the bytes arrive -> size check -> finalize
//     finalize: move into place without replacing anything, or unpack the
//       bundle archive (bundle_restore.h; a file with the suffix that is no
//       archive of its bundle is moved into place under its own name); then
//       the server's Last-Modified as the date of what was placed; row deleted
//
// A cancelled or failed transfer keeps its work file and row for the next
// attempt; a 416 reply discards both.
//
// A new file of a run (no bytes to resume, not a bundle) of at most one
// stream block takes the same steps with its bytes fetched in one piece: one
// GET whose body arrives whole; then its work file is created, written,
// checked, dated and moved into place in one go (whole_file_landing.h) on the
// transfer thread the body arrived on, or a worker thread where the session
// has none. Its row is saved, updated and dropped like any other.
//
// Main-thread object, owned by std::shared_ptr (made by create()): a running
// restore keeps it alive.

#include "api/bandwidth_throttle.h"
#include "api/download_api.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "core/log.h"
#include "restore/restore_types.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace quillborn {

class DownloadRowBatch;
class ResumeDB;

class RestoreCoordinator : public QObject, public std::enable_shared_from_this<RestoreCoordinator> {
    Q_OBJECT
    struct Passkey {};

public:
    // `clock` and `workers` (the landings of sessions without a transfer
    // thread) must outlive the coordinator.
    static std::shared_ptr<RestoreCoordinator> create(DownloadAPI api, std::shared_ptr<ResumeDB> persistence,
                                                      Clock& clock, QThreadPool& workers,
                                                      RestoreCoordinatorOptions options = {});
    RestoreCoordinator(Passkey, DownloadAPI api, std::shared_ptr<ResumeDB> persistence, Clock& clock,
                       QThreadPool& workers, RestoreCoordinatorOptions options);
    ~RestoreCoordinator() override;

    // `knownSize`: the file's size from the server listing. Throws
    // DownloadError (also "Another restore is already in progress"),
    // CancelledError, or the resume database's error. `context` carries the
    // run's destination: nothing is written through a link below it.
    QCoro::Task<RestoreResult> restore(QString serverFileId, QString localPath, QString sourceClientId,
                                       qint64 knownSize, CancellationToken cancel, RestoreFileContext context = {});
    // The same for a caller without the size: it is asked of the server (HEAD),
    // whose validators then go into the resume row. A file gone from the server
    // drops the row and throws DownloadError::fileGone.
    QCoro::Task<RestoreResult> restoreAskingSize(QString serverFileId, QString localPath, QString sourceClientId,
                                                 CancellationToken cancel);

    // Cancels the running restore, if any, and returns at once.
    void cancel();

    const RestoreCoordinatorState& state() const { return state_; }
    bool isRunning() const { return running_; }
    const DownloadAPI& api() const { return api_; }

    // Stored only: pacing comes from the throttle inside the DownloadAPI given
    // at creation, and pausing is done by the restore engine between files.
    std::shared_ptr<BandwidthThrottle> downloadThrottle() const { return throttle_; }
    void setDownloadThrottle(std::shared_ptr<BandwidthThrottle> throttle);
    std::optional<QDateTime> pausedUntil() const { return pausedUntil_; }
    void setPausedUntil(std::optional<QDateTime> until);

    // Records the resume row through `rows`, shared with the other restores
    // of a run, whose owner settles it; the row's removal at the end is then
    // not waited for. Without it the coordinator has a batch of its own and
    // waits for every write of the row, removal included.
    void shareRowBatch(std::shared_ptr<DownloadRowBatch> rows);

signals:
    void stateChanged();
    void runningChanged();
    void downloadThrottleChanged();
    void pausedUntilChanged();

private:
    struct Plan;

    QCoro::Task<RestoreResult> guarded(QString serverFileId, QString localPath, QString sourceClientId,
                                       std::optional<qint64> knownSize, CancellationToken cancel,
                                       RestoreFileContext context);
    QCoro::Task<RestoreResult> performRestore(QString serverFileId, QString localPath, QString sourceClientId,
                                              std::optional<qint64> knownSize, CancellationToken cancel,
                                              RestoreFileContext context);
    // The local path's folder, reached beneath the destination and created
    // when missing; nothing when something already exists at the target.
    // Nothing when the target is taken; for a bundle whose archive name is
    // taken instead (its plain file came back before), plan.target becomes
    // that path.
    static std::optional<OpenFolder> openTargetFolder(Plan& plan, const RestoreFileContext& context);
    // The steps of one restore, in order; each awaited at once, so the plan
    // outlives it.
    QCoro::Task<void> decideStart(Plan& plan);
    // The size the caller gave, else the server's (a file gone there drops its row).
    QCoro::Task<void> learnServerSize(Plan& plan, std::optional<qint64> knownSize);
    // A resume goes on only when the server's file is still the one begun and
    // a validator guards the bytes; otherwise it starts over from zero.
    QCoro::Task<void> checkResumeStillFits(Plan& plan);
    static void restartFromZero(Plan& plan);
    QCoro::Task<void> saveResumeRow(const Plan& plan);
    // The caller's wait before a transfer (context.beforeDownload). Stopped
    // there, a new file drops the row it has just saved.
    QCoro::Task<void> awaitTransferTurn(Plan& plan, const RestoreFileContext& context);
    QCoro::Task<RestoreResult> restoreEmptyFile(Plan plan, RestoreFileContext context);
    // Every byte is already in the work file: trimmed to the server's size and finished.
    QCoro::Task<RestoreResult> finishFromWorkFile(Plan plan);
    QCoro::Task<RestoreResult> transfer(Plan plan);
    // The date a restored file gets: the download reply's Last-Modified, else
    // the one the metadata request gave.
    static std::optional<QString> serverDate(const Plan& plan, const std::optional<QString>& replied);
    // A new file of a run small enough to fetch in one piece.
    static bool inOnePiece(const Plan& plan);
    // The whole body in one GET; the work file's steps, from its creation to
    // the move into place, in one go where the body arrives (whole_file_landing.h).
    QCoro::Task<RestoreResult> transferInOnePiece(Plan plan);
    // Closes the work file, which must then hold exactly the server's size.
    static void closeWholeWorkFile(const Plan& plan, QFile& file);
    // The server's bytes from the plan's offset into the open work file, which
    // must then hold exactly the server's size.
    QCoro::Task<DownloadAPI::StreamResult> streamIntoWorkFile(Plan plan, std::shared_ptr<QFile> file,
                                                              std::shared_ptr<DownloadRowBatch> rows);
    // Always throws `failure` on: a cancel ends the restore as cancelled, a
    // refused range leaves nothing to resume, a rejected archive no row.
    QCoro::Task<void> failTransfer(Plan plan, std::exception_ptr failure);
    // Plan by value: a coroutine must not hold a reference across its waits.
    QCoro::Task<QString> finalizeDownload(Plan plan, QString site);
    void moveIntoPlace(const Plan& plan, const QString& site);
    // Logs what a refused move met and throws DownloadError.
    [[noreturn]] void reportMoveFailure(const Plan& plan, const QString& site, const std::system_error& error);
    QCoro::Task<void> deleteRowQuietly(QString localPath);
    // Drops the row when `failure` is a rejected bundle archive.
    QCoro::Task<void> forgetRejectedArchive(std::exception_ptr failure, QString localPath);
    // The shared batch, or this coordinator's own, made on first use: a run
    // shares one, so a coordinator of a run never makes its own.
    const std::shared_ptr<DownloadRowBatch>& rows();
    double elapsedSince(std::chrono::nanoseconds start) const;
    void setState(RestoreCoordinatorState state);
    void setRunning(bool running);

    log::Logger log_;
    RestoreCoordinatorState state_;
    DownloadAPI api_;
    std::shared_ptr<ResumeDB> persistence_;
    std::shared_ptr<DownloadRowBatch> rows_;  // made on first use unless shared
    bool rowsShared_ = false;
    Clock& clock_;
    QThreadPool& workers_;
    RestoreCoordinatorOptions options_;
    bool running_ = false;
    CancellationSource cancelSource_;
    std::shared_ptr<BandwidthThrottle> throttle_;
    std::optional<QDateTime> pausedUntil_;
};

}  // namespace quillborn
