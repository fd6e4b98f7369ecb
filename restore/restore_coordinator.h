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
//     size 0 -> create an empty file exclusively
//     all bytes present -> finalize
//     else GET from the offset (Range + If-Range) into the work file, row
//       offset recorded as the bytes arrive -> size check -> finalize
//     finalize: move into place without replacing anything, or unpack the
//       bundle archive (bundle_restore.h); then the server's Last-Modified as
//       the file's date; row deleted
//
// A cancelled or failed transfer keeps its work file and row for the next
// attempt; a 416 reply discards both. Main-thread object; it must outlive the
// restore() it runs.

#include "api/bandwidth_throttle.h"
#include "api/download_api.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "core/log.h"
#include "restore/restore_types.h"

#include <QDateTime>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quillborn {

class ResumeDB;

class RestoreCoordinator : public QObject {
    Q_OBJECT
public:
    RestoreCoordinator(DownloadAPI api, ResumeDB& persistence, Clock& clock, RestoreCoordinatorOptions options = {},
                       QObject* parent = nullptr);
    ~RestoreCoordinator() override;

    // `knownSize`: the file's size from the server listing. Throws
    // DownloadError (also "Another restore is already in progress"),
    // CancelledError, or the resume database's error.
    QCoro::Task<RestoreResult> restore(QString serverFileId, QString localPath, QString sourceClientId,
                                       qint64 knownSize, CancellationToken cancel);
    // The same for a caller without the size: it is asked of the server (HEAD),
    // whose validators then go into the resume row. A file gone from the server
    // drops the row and throws DownloadError::fileGone.
    QCoro::Task<RestoreResult> restoreAskingSize(QString serverFileId, QString localPath, QString sourceClientId,
                                                 CancellationToken cancel);

    // Cancels the running restore, if any, and returns at once.
    void cancel();

    const RestoreCoordinatorState& state() const { return m_state; }
    bool isRunning() const { return m_running; }
    const DownloadAPI& api() const { return m_api; }

    // Stored only: pacing comes from the throttle inside the DownloadAPI given
    // at creation, and pausing is done by the restore engine between files.
    std::shared_ptr<BandwidthThrottle> downloadThrottle() const { return m_throttle; }
    void setDownloadThrottle(std::shared_ptr<BandwidthThrottle> throttle);
    std::optional<QDateTime> pausedUntil() const { return m_pausedUntil; }
    void setPausedUntil(std::optional<QDateTime> until);

signals:
    void stateChanged();
    void runningChanged();
    void downloadThrottleChanged();
    void pausedUntilChanged();

private:
    struct Plan;

    QCoro::Task<RestoreResult> guarded(QString serverFileId, QString localPath, QString sourceClientId,
                                       std::optional<qint64> knownSize, CancellationToken cancel);
    QCoro::Task<RestoreResult> performRestore(QString serverFileId, QString localPath, QString sourceClientId,
                                              std::optional<qint64> knownSize, CancellationToken cancel);
    QCoro::Task<void> decideStart(Plan& plan);
    QCoro::Task<RestoreResult> transfer(Plan plan);
    QCoro::Task<QString> finalizeDownload(QString workPath, QString localPath, QString target, QString serverFileId,
                                          bool isBundle, QString site, CancellationToken cancel);
    void moveIntoPlace(const QString& from, const QString& to, const QString& site, const QString& serverFileId);
    QCoro::Task<void> deleteRowQuietly(QString localPath);
    double elapsedSince(std::chrono::nanoseconds start) const;
    void setState(RestoreCoordinatorState state);
    void setRunning(bool running);

    log::Logger m_log;
    RestoreCoordinatorState m_state;
    DownloadAPI m_api;
    ResumeDB& m_persistence;
    Clock& m_clock;
    RestoreCoordinatorOptions m_options;
    bool m_running = false;
    CancellationSource m_cancelSource;
    std::shared_ptr<BandwidthThrottle> m_throttle;
    std::optional<QDateTime> m_pausedUntil;
};

} // namespace quillborn
