#pragma once

// BackupHandler: the service's one backup orchestrator. Every backup-side
// command ends in one of its operations and every backup-side event leaves
// through its callbacks. It keeps the registered client, builds the
// BackupEngine on demand, starts runs (command, schedule, file changes,
// network return, after a restore), follows the network and the volumes,
// and holds the user's transfer settings and the shared upload throttle.
//
//   startBackup   Photos kick -> cancel waiting? refuse -> run task or start
//                 pending? ok -> run lock (restore: refuse manual, remember
//                 others) -> engine (preflight texts) -> policy (retention
//                 clamp, indexer policy, throttle rate) -> run task, reply ok
//   run task      open selections -> reported run (pump every 250 ms, final
//                 event, re-authorisation list) -> close selections -> lock
//                 released
//
// "Busy" is a run task in flight, never the engine's state alone: a run that
// ended with an error leaves the engine's state where it stopped.
//
// Main thread only. Owned by shared_ptr (the service's owner object); the
// loops, the pump and the reactions hold it weakly, the command coroutines
// strongly.
//
// The operations are spread over files by role: backup_handler.cpp (object,
// registration, engine), backup_handler_runs.cpp, _selections, _accounts,
// _schedule, _reactions, _settings, _photos and _photos_restore.

#include "api/backup_policy.h"
#include "api/http_session.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/shared_task.h"
#include "engine/backup_engine.h"
#include "engine/photos_offline_parking.h"
#include "engine/run_arbiter.h"
#include "files/local_availability.h"
#include "indexer/local_walker.h"
#include "persistence/photos_reconcile.h"
#include "persistence/photos_settings.h"
#include "persistence/resume_db.h"
#include "persistence/state_db.h"
#include "photos/photos_pass_results.h"
#include "platform/filesystem_locator.h"
#include "platform/photo_library.h"
#include "platform/volume_monitor.h"
#include "service/account_api.h"
#include "service/backup_handling.h"
#include "service/backup_scheduler.h"
#include "service/fs_watcher.h"
#include "service/keep_deleted_days.h"
#include "service/policy_handler.h"
#include "service/registration_handler.h"
#include "service/run_origin.h"
#include "service/selection_access.h"
#include "service/upload_settings.h"

#include <QMetaObject>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

class ServiceRoot;
class FilesAPI;
struct PhotosPassContext;
class PhotosRestoreService;
struct SharedDatabases;

class BackupHandler final : public BackupHandling, public std::enable_shared_from_this<BackupHandler> {
    struct Passkey {};

public:
    struct Seams {
        Clock* clock = nullptr;
        AuthHandler* auth = nullptr;
        RegistrationHandler* registration = nullptr;
        PolicyHandler* policy = nullptr;
        SessionSnapshotDaemon* snapshot = nullptr;
        RunArbiter* arbiter = nullptr;
        std::shared_ptr<StateDB> stateDB;
        std::shared_ptr<ResumeDB> resumeDB;
        // The HTTP sessions of the account's API and of its uploads.
        AccountApiFactory::SessionMaker makeApiSession;
        std::function<std::shared_ptr<HttpSession>()> makeTransferSession;
        // The HTTP session of the Photos restore's downloads.
        std::function<std::shared_ptr<HttpSession>()> makeDownloadSession;
        // The local side of a run: file system, mount table, bookmarks and
        // the worker pools (which must outlive the handler).
        WalkEnvironment walk;
        std::shared_ptr<const platform::FileSystemLocator> locator;
        LocalAvailability* availability = nullptr;
        // Mounts and unmounts; must outlive the handler.
        platform::VolumeMonitor* volumes = nullptr;
        // The system's current time zone, read at every schedule computation.
        std::function<QTimeZone()> timeZone;
        // The photo library Photos passes read.
        std::shared_ptr<platform::PhotoLibraryEnumerating> photoLibrary;
        // Where resources wait for their upload; empty: the private per-user folder.
        QString photoTemporaryDirectory;
        // The network monitor's reading; factory() fills it in.
        std::function<bool()> isNetworkConnected;
    };

    enum class PreflightError { noSession, notRegistered, noFolderId };

    // Root name of the client's server folder when the registration gave none.
    static constexpr const char* kDefaultRootName = "Mac";
    static constexpr std::chrono::seconds kDeferredCatchupDelay{5};
    static constexpr std::chrono::seconds kReconnectDelay{5};
    static constexpr int kReconnectCancelWaits = 24;
    static constexpr std::chrono::seconds kParkDebounce{30};
    static constexpr std::chrono::milliseconds kPhotosPumpPeriod{250};
    static constexpr int kPhotosCheckpointEvery = 1000;
    static constexpr qint64 kPhotosEscalationThreshold = 3;

    // Every seam is required; a missing one throws std::invalid_argument.
    static std::shared_ptr<BackupHandler> create(Seams seams);
    BackupHandler(Passkey, Seams seams);
    ~BackupHandler() override;

    // The service's factory: the handler over the services' sign-in,
    // registration, policy, snapshot and run lock and the two databases.
    // `configure` fills in the local side (walk environment, locator,
    // availability, volumes, transfer session, time zone).
    using Factory = std::function<std::shared_ptr<BackupHandling>(ServiceRoot&, SharedDatabases&)>;
    static Factory factory(std::function<void(Seams&)> configure);

    static QString preflightFailureText(const QString& what, PreflightError error);

    // --- BackupHandling: wiring and reactions
    void setCallbacks(Callbacks callbacks) override;
    QCoro::Task<void> loadPersistedUserSettings() override;
    void handleNetworkChange(bool connected) override;
    void tearDown() override;
    void cacheRegistrationInfo(QString clientId, std::optional<QString> folderId, QString clientName) override;
    QCoro::Task<void> runDeferredCatchup() override;
    QCoro::Task<void> wipeLocalStateForUnregisteredClient(QString clientId) override;
    QCoro::Task<void> checkpointForUpdate() override;
    std::optional<qint64> cachedKeepDeletedDays() const override { return keepDeletedDays_.value(); }
    std::optional<SharedTask<void>> currentPhotosTask() const override { return currentPhotosTask_; }
    std::optional<SharedTask<void>> currentPhotosRestoreTask() const override { return currentPhotosRestoreTask_; }

    // --- BackupHandling: commands
    QCoro::Task<EngineResponse> listSelections() override;
    QCoro::Task<EngineResponse> addSelection(QString localPath, std::optional<QByteArray> bookmarkData) override;
    QCoro::Task<EngineResponse> removeSelection(QString localPath) override;
    QCoro::Task<EngineResponse> pauseSelection(QString localPath) override;
    QCoro::Task<EngineResponse> resumeSelection(QString localPath) override;
    QCoro::Task<EngineResponse> listInactiveSelections() override;
    QCoro::Task<EngineResponse> selectionServerStats(QString localPath) override;
    QCoro::Task<EngineResponse> startManualBackup() override;
    QCoro::Task<EngineResponse> cancelBackup() override;
    QCoro::Task<EngineResponse> pauseBackup(qint64 durationSeconds) override;
    QCoro::Task<EngineResponse> resumeBackup() override;
    void setBackupAutomationArmed(bool armed) override;
    QCoro::Task<EngineResponse> startManualPhotosBackup() override;
    QCoro::Task<EngineResponse> startPhotosRestore(QString destinationRoot) override;
    QCoro::Task<EngineResponse> getPhotosSettings() override;
    QCoro::Task<void> storePhotosSettings(PhotosSettingsDTO settings) override;
    QCoro::Task<EngineResponse> getPhotosStatus() override;
    QCoro::Task<EngineResponse> getPhotosRestorePreview() override;
    QCoro::Task<EngineResponse> otherAccountsLocalState() override;
    QCoro::Task<EngineResponse> clearOtherAccountsLocalState() override;
    void setSchedule(QString mode, qint64 hour, qint64 weekday) override;
    void setKeepDeletedDays(qint64 days) override;
    void setMaxConcurrentUploads(qint64 count) override;
    void setUploadSpeedLimit(qint64 bytesPerSecond) override;

    // --- the one start of every run, and of every Photos pass
    QCoro::Task<EngineResponse> startBackup(bool kickPhotos, RunOrigin origin);
    QCoro::Task<EngineResponse> startPhotosBackup(RunOrigin origin);

    // --- the Photos pass's reconcile and clean-up; neither throws
    // No report when the reconcile could not run; a skipped one still reports.
    QCoro::Task<std::optional<PhotosReconcileReport>> reconcilePhotos(PhotosReconcileObservation observation,
                                                                      QString clientId, bool fullyAuthorized,
                                                                      bool hiddenInclusive);
    QCoro::Task<void> collectOrphanedPhotoBytes(QList<PhotoOrphanByte> orphans, std::shared_ptr<FilesAPI> files,
                                                QString clientId, QString rootFolderId);

    // --- what tests and the fan-out read
    const PhotosOfflineParking& photosParking() const { return photosParking_; }
    std::optional<QString> resolveClientId();
    const std::shared_ptr<BackupEngine>& engine() const { return engine_; }
    bool hasRunTask() const { return currentRunTask_.isValid(); }
    // A cancel or the wipe after unregistering is under way: starts are refused.
    bool isCancelling() const { return isCancelling_; }
    // A run task exists and its engine indexes or works.
    bool isRunBusy() const;
    bool isAutomationArmed() const { return isAutomationArmed_; }
    bool isPausedForOffline() const { return pausedForOffline_; }
    bool isSchedulerRunning() const { return scheduler_.isRunning(); }
    const FSWatcher* fsWatcher() const { return fsWatcher_.get(); }
    const std::optional<QDateTime>& lastRunCompletedAt() const { return lastRunCompletedAt_; }
    const std::shared_ptr<BandwidthThrottle>& uploadThrottle() const { return uploadSettings_.currentThrottle(); }
    qint64 maxConcurrentUploads() const { return uploadSettings_.maxConcurrentUploads(); }
    const SharedTask<void>& lastKeepDeletedDaysWrite() const { return keepDeletedDays_.lastWrite(); }

private:
    using Weak = std::weak_ptr<BackupHandler>;

    // backup_handler.cpp
    std::shared_ptr<BackupEngine> ensureEngine();  // throws PreflightError
    void dropEngine();

    // backup_handler_photos.cpp
    // The client id and its root folder id; throws PreflightError.
    std::pair<QString, QString> requireClientAndFolder();
    QCoro::Task<PhotosSettings> photosSettingsOrDefaults();
    QCoro::Task<bool> userSettingIsOn(QString key);
    std::shared_ptr<PhotosPassContext> buildPhotosPass(RunToken token, QString clientId, QString rootFolderId,
                                                       std::shared_ptr<APIClient> client);
    static QCoro::Task<void> runPhotosPass(Weak weak, std::shared_ptr<PhotosPassContext> pass,
                                           CancellationToken cancel);
    static QCoro::Task<void> photosProgressPump(Weak weak, std::shared_ptr<PhotosPassContext> pass,
                                                CancellationToken token);
    void emitPhotosState(const PhotosBackupStateDTO& state);
    QCoro::Task<void> endPhotosPassWithError(std::shared_ptr<PhotosPassContext> pass, std::exception_ptr error,
                                             bool cancelled);
    void endPhotosPass(const PhotosPassContext& pass, PhotosOfflineParking::PassOutcome outcome);
    QCoro::Task<std::optional<QList<PhotosFailedAssetDTO>>> escalatedFailureDetails(QString clientId);

    // photos_pass_reconcile.cpp
    QCoro::Task<void> reconcileAndCleanUp(std::shared_ptr<PhotosPassContext> pass);

    // backup_handler_runs.cpp
    QCoro::Task<void> startPhotosBackupIfEnabled(RunOrigin origin);
    static QCoro::Task<void> runTask(Weak weak, std::shared_ptr<BackupEngine> engine, RunToken token, quint64 runId);
    QCoro::Task<void> awaitRunTask();
    // Cancels the engine's run and its uploads, waits for the run task and
    // drops the engine.
    QCoro::Task<void> cancelRunAndDropEngine();
    static QCoro::Task<void> cancelAndAwait(std::optional<SharedTask<void>> task);
    std::optional<qint64> retentionForEngine(std::optional<qint64> days);

    // backup_handler_selections.cpp
    QCoro::Task<EngineResponse> changeSelection(const char* what, const char* failurePrefix,
                                                std::function<QCoro::Task<void>(QString clientId)> change);
    QCoro::Task<void> reloadFSWatcher();
    void stopFSWatcher(bool drop);

    // backup_handler_schedule.cpp
    void startScheduler();
    void handleFSWatcherTrigger();
    void reloadFSWatcherLater();

    // backup_handler_reactions.cpp
    void applyParkingAction(PhotosOfflineParking::Action action);
    static QCoro::Task<void> reconnect(Weak weak, Clock* clock, CancellationToken token);
    static QCoro::Task<void> parkDebounce(Weak weak, Clock* clock, std::uint64_t generation, CancellationToken token);
    void installVolumeObservers();
    QCoro::Task<void> handleVolumeUnmounted(QString path);
    void handleVolumeMounted(const QString& path);

    // backup_handler_photos_restore.cpp
    static QCoro::Task<void> runPhotosRestore(Weak weak, std::shared_ptr<PhotosRestoreService> service,
                                              QString destination, QDateTime startedAt, RunToken token,
                                              CancellationToken cancel);
    void finishPhotosRestore(const RunToken& token);
    void reportPhotosRestoreProgress(qint64 filesWritten, qint64 resourcesDownloaded, qint64 missingResources);

    log::Logger log_;
    Seams seams_;
    AccountApiFactory api_;
    Callbacks callbacks_;

    // Registration.
    std::optional<QString> currentClientId_;
    std::optional<QString> currentFolderId_;
    std::optional<QString> clientName_;

    // File runs.
    std::shared_ptr<BackupEngine> engine_;
    std::shared_ptr<Indexer> currentIndexer_;
    std::shared_ptr<UploadCoordinator> currentUploadCoordinator_;
    SharedTask<void> currentRunTask_;
    quint64 currentRunId_ = 0;
    bool isCancelling_ = false;
    bool isStartingRun_ = false;
    std::optional<QDateTime> lastRunCompletedAt_;
    SelectionAccess selectionAccess_;
    // The policy the last run start read (clamps a retention sent mid-run).
    std::optional<BackupPolicy> lastPolicy_;

    // Schedule.
    bool isAutomationArmed_ = false;
    BackupScheduler scheduler_;
    std::unique_ptr<FSWatcher> fsWatcher_;

    // Network and volumes.
    bool pausedForOffline_ = false;
    bool photosCancelledForOffline_ = false;
    PhotosOfflineParking photosParking_;
    SharedTask<void> parkDebounceTask_;
    SharedTask<void> reconnectTask_;
    QList<QMetaObject::Connection> volumeObservers_;

    // Photos.
    std::optional<SharedTask<void>> currentPhotosTask_;
    std::optional<SharedTask<void>> currentPhotosRestoreTask_;
    bool isStartingPhotosRun_ = false;

    // Settings.
    KeepDeletedDaysSetting keepDeletedDays_;
    std::optional<QString> lastLoggedRetentionClamp_;
    UploadSettings uploadSettings_;
};

}  // namespace quillborn
