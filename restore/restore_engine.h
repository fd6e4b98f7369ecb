#pragma once

// RestoreEngine restores one backup client's folder tree, or a chosen part of
// it, from the server into a local folder. One run:
//
//   destination check (created when missing)          -> fetchingFileList
//   server listing, root folder (parent = nil id)
//   translations sidecar of the source client imported into the state store
//   reverse-translation index from the client's stored translations and the
//   plan (restore_plan.h), both on a worker thread; folders created
//   shallowest first                                      -> creatingFolders
//   resume rows of every file read at once
//   download pool over the file jobs, in plan order       -> downloading
//     each job: pause gate, a place among the files in flight (five times
//     maxConcurrentDownloads; once full, any file's end frees one and
//     places are taken again twice maxConcurrentDownloads at a time), a fresh
//     RestoreCoordinator as its own task; once its row is saved it waits
//     for one of maxConcurrentDownloads download slots (and a pause to end)
//     and only then counts among the active coordinators; the slot is free
//     again once the file's bytes have arrived (its disk steps need none)
//   summary                                               -> done
//
// A failing file is counted, logged and listed; the run goes on. A cancel
// stops the run and its downloads, keeping their work files and resume rows
// for the next run. Main-thread object, owned by std::shared_ptr (made by
// create()): a run, a cancel and every download keep it alive.

#include "api/bandwidth_throttle.h"
#include "api/download_api.h"
#include "api/files_api.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/shared_task.h"
#include "persistence/state_records.h"
#include "restore/restore_coordinator.h"
#include "restore/restore_engine_types.h"
#include "restore/restore_paths.h"
#include "restore/restore_plan.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace quillborn {

class DownloadSlots;
class ResumeDB;
class RestoreStore;

class RestoreEngine : public QObject, public std::enable_shared_from_this<RestoreEngine> {
    Q_OBJECT
    struct Passkey {};

public:
    using State = RestoreEngineState;
    using Progress = RestoreEngineProgress;
    using Summary = RestoreSummary;
    using FailedItem = RestoreFailedItem;

    static constexpr int recentlyCompletedCap = 5;
    static constexpr int defaultMaxConcurrentDownloads = 5;
    // The sidecar is held in memory whole; larger ones are refused unread.
    static constexpr qint64 sidecarByteCap = 16'777'216;
    static constexpr qint64 sidecarEntryCap = 200'000;

    // `coordinator` is the caller's: the engine never downloads with it, but
    // cancel() cancels it. `store` may be null: no translations are then
    // imported or reversed. `clock` and `workers` (planning, the sidecar's
    // reading, the run's coordinators) must outlive the engine.
    static std::shared_ptr<RestoreEngine> create(std::shared_ptr<BackupFilelistProviding> filesAPI,
                                                 std::shared_ptr<RestoreCoordinator> coordinator,
                                                 DownloadAPI downloadAPI, std::shared_ptr<ResumeDB> resumeDB,
                                                 std::shared_ptr<RestoreStore> store, Clock& clock,
                                                 QThreadPool& workers,
                                                 RestoreCoordinatorOptions coordinatorOptions = {});
    RestoreEngine(Passkey, std::shared_ptr<BackupFilelistProviding> filesAPI,
                  std::shared_ptr<RestoreCoordinator> coordinator, DownloadAPI downloadAPI,
                  std::shared_ptr<ResumeDB> resumeDB, std::shared_ptr<RestoreStore> store, Clock& clock,
                  QThreadPool& workers, RestoreCoordinatorOptions coordinatorOptions);
    ~RestoreEngine() override;

    // Throws RestoreEngineError (alreadyRunning among them), APIError from the
    // listing, the state store's error, or CancelledError.
    QCoro::Task<Summary> run(QString sourceClientId, QString sourceFolderId, QString destinationRoot,
                             std::optional<QStringList> selectedItemIds);
    // Asks the running run to stop; returns at once.
    void requestCancel();
    // Stops the running run and returns when its downloads have ended.
    QCoro::Task<void> cancel();

    // New downloads wait until `until`; running ones go on.
    void pause(QDateTime until);
    void resume();

    bool isRunning() const { return currentTask_.isValid(); }
    const State& state() const { return state_; }
    const QStringList& recentlyCompletedPaths() const { return recentlyCompletedPaths_; }
    // Bytes of this run so far: retired downloads plus the live ones.
    qint64 cumulativeBytesDownloaded() const;
    const QList<std::shared_ptr<RestoreCoordinator>>& activeCoordinators() const { return activeCoordinators_; }
    const std::optional<QDateTime>& pausedUntil() const { return pausedUntil_; }

    // At least 1 (a smaller value is taken as 1); the service keeps it within 1..5.
    int maxConcurrentDownloads() const { return maxConcurrentDownloads_; }
    void setMaxConcurrentDownloads(int count);
    // Shared by every download started from now on.
    std::shared_ptr<BandwidthThrottle> downloadThrottle() const { return downloadThrottle_; }
    void setDownloadThrottle(std::shared_ptr<BandwidthThrottle> throttle);

signals:
    void stateChanged();
    void recentlyCompletedPathsChanged();
    void activeCoordinatorsChanged();
    void pausedUntilChanged();
    void maxConcurrentDownloadsChanged();
    void downloadThrottleChanged();

private:
    enum class FileResult { downloaded, skipped, failed };

    struct Counts {
        int downloaded = 0;
        int skipped = 0;
        int failed = 0;
        void add(FileResult result);
    };

    QCoro::Task<Summary> performRun(QString sourceClientId, QString sourceFolderId, QString destinationRoot,
                                    std::optional<QStringList> selectedItemIds, CancellationToken cancel);
    QCoro::Task<void> createFolders(QList<RestoreDirEntry> folders, CancellationToken cancel);
    // Opens the checked destination once for the run. Throws invalidDestination.
    void openDestination(const QString& path);
    QCoro::Task<Counts> downloadAll(QList<RestoreFileEntry> jobs, QString sourceClientId, CancellationToken cancel);
    QCoro::Task<void> pauseGate(CancellationToken cancel);
    // The pause gate, and a pause that has run out cleared.
    QCoro::Task<void> waitOutPause(CancellationToken cancel);
    QCoro::Task<void> stopDownloads();
    // The run's resume rows at once; null (logged) when they cannot be read,
    // and each file then reads its own.
    QCoro::Task<std::shared_ptr<const RecordedDownloads>> readRecordedRows();
    struct Pool;
    // One file's task: the file, then its count in `pool` and its slot freed.
    QCoro::Task<FileResult> runFile(RestoreFileEntry job, std::shared_ptr<RestoreCoordinator> coordinator,
                                    QString sourceClientId, std::shared_ptr<Pool> pool, CancellationToken cancel);
    // A prepared file's wait for a download slot (and past a pause); the
    // coordinator is active from then on. `admitted` tells the end of its
    // download, or of the file when the download did not end, to free the slot.
    // A file fetched in one piece may take a slot ahead (below) when the
    // transfer session holds the limit of running downloads itself.
    QCoro::Task<void> admitDownload(std::shared_ptr<Pool> pool, std::shared_ptr<RestoreCoordinator> coordinator,
                                    std::shared_ptr<bool> admitted, bool inOnePiece, CancellationToken cancel);
    // Never throws: a failure is counted, logged and listed.
    // `downloadEnd` is the file's place in the order downloads ended (0 until its own ends).
    QCoro::Task<FileResult> restoreFile(RestoreFileEntry job, std::shared_ptr<RestoreCoordinator> coordinator,
                                        QString sourceClientId, RestoreFileContext context,
                                        std::shared_ptr<const quint64> downloadEnd, CancellationToken cancel);

    // Translations (restore_engine_translations.cpp).
    QCoro::Task<TranslationsStatus> importTranslationsSidecar(QList<BackupFile> files, QString sourceClientId,
                                                              QString rootId, CancellationToken cancel);
    // The client's recorded translations, for the reverse-translation index.
    QCoro::Task<QList<PathTranslation>> loadTranslations(QString sourceClientId);
    // The plan (restore_plan.h) worked out on a worker thread: for a large
    // listing it takes long enough to keep the main thread from answering.
    QCoro::Task<RestorePlan> planAside(BackupFilelistResponse listing, QString rootId, QString destinationRoot,
                                       QList<PathTranslation> translations, std::optional<QStringList> selectedItemIds,
                                       CancellationToken cancel);
    void validateDestination(const QString& path) const;

    void retireCoordinator(const std::shared_ptr<RestoreCoordinator>& coordinator);
    // Remembers a finished file among the newest, ordered by when its
    // download ended: a file's last disk steps run while the next download
    // goes on, so the two may finish in either order.
    void noteCompleted(const QString& path, quint64 downloadEnd);
    void setState(State state);
    void setPausedUntil(std::optional<QDateTime> until);

    log::Logger log_;
    QList<FailedItem> runFailures_;
    State state_;
    std::shared_ptr<BackupFilelistProviding> filesAPI_;
    std::shared_ptr<RestoreCoordinator> coordinator_;
    DownloadAPI downloadAPI_;
    std::shared_ptr<ResumeDB> resumeDB_;
    std::shared_ptr<RestoreStore> store_;  // null: no translations
    Clock& clock_;
    QThreadPool& workers_;
    RestoreCoordinatorOptions coordinatorOptions_;
    SharedTask<Summary> currentTask_;
    int maxConcurrentDownloads_ = defaultMaxConcurrentDownloads;
    // The download session runs at most maxConcurrentDownloads_ exchanges and
    // starts a waiting one as another ends: small files may then be admitted
    // ahead, up to as many again, so a slot's next GET does not wait for a
    // trip through this thread. The server still sees at most
    // maxConcurrentDownloads_ downloads at once.
    bool sessionLimitsDownloads_ = false;
    std::shared_ptr<BandwidthThrottle> downloadThrottle_;
    QList<std::shared_ptr<RestoreCoordinator>> activeCoordinators_;
    QList<SharedTask<FileResult>> activeTasks_;
    QStringList recentlyCompletedPaths_;
    QList<quint64> recentlyCompletedOrder_;  // each remembered path's place in the order downloads ended
    quint64 downloadsEnded_ = 0;
    std::optional<QDateTime> pausedUntil_;
    qint64 archivedBytesDownloaded_ = 0;
    // The current run's destination: every folder and file is reached beneath
    // it. Held (an open descriptor) only while the run lasts.
    std::shared_ptr<const BeneathRoot> destination_;
};

}  // namespace quillborn
