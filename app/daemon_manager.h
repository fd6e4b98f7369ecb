#pragma once

// DaemonManager: the application's single client of the service and the
// observable store of everything the screens show about it.
//
// It is built once at start-up and talks to nobody while it is built: the
// settings and histories are read from the application's preferences, and
// the first command or subscription opens the connection. Service events
// arrive through the connection (decoded where they arrive, applied here in
// order on the main thread); each updates the state at once and starts any
// follow-up (refreshes, history entries, notifications, a postponed update)
// as a task it does not await.
//
// Observers: changed(name) fires after an assignment that changed a value
// (records that do not compare, and in-place changes, always fire). Main
// thread only.
//
// Files: daemon_manager.cpp (construction, settings), _events (event
// handling, live rates), _histories, _notifications, _storage, _update
// (update shutdown), _onboarding (guide step and derived flags), and the
// commands by family: _commands (the shared shapes), _account_commands
// (ping, sign-in, registration, sign-out, other accounts),
// _backup_commands (runs, policy, retention), _selection_commands,
// _restore_commands, _photos_commands.

#include "app/agent_registration.h"
#include "app/app_preferences.h"
#include "app/daemon_connection.h"
#include "app/history_records.h"
#include "app/notifier.h"
#include "app/process_runner.h"
#include "app/rate_window.h"
#include "app/service_process_control.h"
#include "contract/engine_event.h"
#include "contract/photos_records.h"
#include "contract/response_records.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/preferences.h"
#include "core/shared_task.h"
#include "platform/url_opener.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <optional>

namespace quillborn::app {

struct StorageInfo {
    qint64 used = 0;
    qint64 usedBackup = 0;
    qint64 total = 0;
    qint64 available = 0;
    friend bool operator==(const StorageInfo&, const StorageInfo&) = default;
};

// What ping learned of the service.
enum class PingOutcome {
    responded,   // the service answered, whatever it said
    xpcRefused,  // the transport failed for a reason other than a time-out
    failed,      // a time-out, a failure answer, or an encoding problem
};

// The first-run guide's steps, in order.
enum class OnboardingStep { registerComputer, selectFolders, configure, complete };

struct DaemonManagerOptions {
    DaemonConnectionOptions connection;
    PreferencesStore* preferences = nullptr;  // the application's domain
    Clock* clock = nullptr;
    Notifier* notifier = nullptr;
    platform::UrlOpener* urlOpener = nullptr;
    ProcessRunner* processRunner = nullptr;  // systemctl; runs on `workers`
    ProcessHost* processHost = nullptr;
    QThreadPool* workers = nullptr;  // null: the global pool
    QString identityBase;            // the identity service (Branding::identityBase); required
    QString unitDirectory;           // where the service's user units are installed
};

class DaemonManager : public QObject {
    Q_OBJECT
public:
    // Waits of the update shutdown.
    static constexpr std::chrono::seconds kPrepareForUpdateWait{3};
    static constexpr std::chrono::seconds kTermWait{5};
    static constexpr std::chrono::seconds kKillWait{2};
    static constexpr qsizetype kThroughputSamples = 60;

    explicit DaemonManager(DaemonManagerOptions options, QObject* parent = nullptr);
    ~DaemonManager() override;

    DaemonConnection& connection() { return *connection_; }
    const log::Logger& logger() const { return log_; }

    // --- transport (see DaemonConnection)
    QCoro::Task<EngineResponse> send(EngineCommand command);
    QCoro::Task<bool> subscribeToEvents();

    // --- events
    void handleEvent(const EngineEvent& event);

    // --- observable state
    bool isNetworkConnected() const { return isNetworkConnected_; }
    const std::optional<AuthStateDTO>& daemonAuthState() const { return authState_; }
    const std::optional<RegistrationStateDTO>& daemonRegistrationState() const { return registrationState_; }
    const std::optional<QString>& signInError() const { return signInError_; }
    const std::optional<QString>& registrationError() const { return registrationError_; }
    const std::optional<QString>& selectionError() const { return selectionError_; }
    const std::optional<QString>& lastPingResponse() const { return lastPingResponse_; }
    qint64 otherAccountsFolderCount() const { return otherAccountsFolderCount_; }
    const std::optional<StorageInfo>& storageInfo() const { return storageInfo_; }
    qint64 storageGeneration() const { return storageGeneration_; }
    const QList<HistoryEntry>& backupHistory() const { return backupHistory_; }
    const QList<PhotosHistoryEntry>& photosHistory() const { return photosHistory_; }
    const QList<PhotosFailureEntry>& photosEscalatedFailures() const { return photosEscalatedFailures_; }
    const QList<double>& throughputSamples() const { return throughputSamples_; }
    const std::optional<WebUrlsDTO>& webUrls() const { return webUrls_; }
    const std::optional<BackupRunStateDTO>& daemonBackupState() const { return backupState_; }
    const std::optional<RestoreRunStateDTO>& daemonRestoreState() const { return restoreState_; }
    const std::optional<PhotosBackupStateDTO>& daemonPhotosState() const { return photosState_; }
    const std::optional<PhotosRestoreStateDTO>& daemonPhotosRestoreState() const { return photosRestoreState_; }
    const QList<SelectionDTO>& daemonSelections() const { return selections_; }
    const QList<SelectionDTO>& daemonInactiveSelections() const { return inactiveSelections_; }
    bool selectionsHaveBeenFetched() const { return selectionsFetched_; }
    const QStringList& selectionsNeedingReauthorization() const { return needReauthorization_; }
    const QList<BackupClientDTO>& daemonBackupClients() const { return backupClients_; }
    double backupBytesPerSecond() const { return backupMeter_.rate; }
    double restoreBytesPerSecond() const { return restoreMeter_.rate; }
    double photosBytesPerSecond() const { return photosMeter_.rate; }
    double totalBytesPerSecond() const { return backupMeter_.rate + restoreMeter_.rate + photosMeter_.rate; }
    const std::optional<QDateTime>& backupStartTime() const { return backupMeter_.startTime; }
    const std::optional<QDateTime>& restoreStartTime() const { return restoreMeter_.startTime; }
    const QSet<QString>& notifiedEscalatedPhotoIds() const { return notifiedEscalatedPhotoIds_; }
    const QSet<QString>& notifiedReuploadLoopPaths() const { return notifiedReuploadLoopPaths_; }
    bool notificationAuthRequested() const { return notificationAuthRequested_; }
    bool onboardingDismissedThisSession() const { return onboardingDismissedThisSession_; }
    qint64 keepDeletedFilesDays() const { return keepDeletedFilesDays_; }
    QList<qint64> availableDeleteOptions() const { return availableDeleteOptions_; }
    bool autoDeleteDefaultEnabled() const { return autoDeleteDefaultEnabled_; }
    bool autoDeleteUserCanChange() const { return autoDeleteUserCanChange_; }
    const std::optional<PhotosSettingsDTO>& daemonPhotosSettings() const { return photosSettings_; }
    const std::optional<PhotosStatusDTO>& daemonPhotosStatus() const { return photosStatus_; }
    const std::optional<PhotosRestorePreviewDTO>& daemonPhotosRestorePreview() const { return photosRestorePreview_; }
    qint64 policyMaxUploadBps() const { return policyMaxUploadBps_; }
    qint64 policyMaxDownloadBps() const { return policyMaxDownloadBps_; }
    bool updateShutdownInProgress() const { return connection_->updateShutdownInProgress(); }
    bool hasPendingUpdateInstall() const { return static_cast<bool>(pendingUpdateInstall_); }
    const RegistrationStatus& registrationStatus() const { return registrationStatus_; }

    // --- settings kept by the application and pushed to the service
    const AppPreferences& preferences() const { return prefs_; }
    void setOnboardingFoldersConfirmed(bool value);
    void setOnboardingConfigureSkipped(bool value);
    void setOnboardingCompleteSeen(bool value);
    void setBackupAutomationArmed(bool value);
    void setScheduleMode(ScheduleMode mode);
    void setScheduleHour(qint64 hour);
    void setScheduleWeekday(qint64 weekday);
    void setMaxConcurrentUploads(qint64 count);
    void setUploadSpeedLimitBps(qint64 bitsPerSecond);
    void setDownloadSpeedLimitBps(qint64 bitsPerSecond);
    // Sent to the service only when it changes and did not come from it.
    void setKeepDeletedFilesDays(qint64 days);
    void setOnboardingDismissedThisSession(bool value);
    void pushSchedule();
    // The four transfer settings one after another; failures are dropped.
    QCoro::Task<void> pushTransferSettings();

    // --- first-run guide (daemon_manager_onboarding.cpp)
    // None: no guide is due.
    std::optional<OnboardingStep> onboardingStep() const;
    // Marks the guide as done, once, for a computer set up before the guide
    // kept its flags; retried at every call until it can decide.
    void migrateOnboardingFlags();
    bool isBackupActive() const;
    // A paused file restore counts here (but does not hold an update back).
    bool isRestoreActive() const;

    // --- storage and selections
    QCoro::Task<void> requestStorageRefresh();
    void resetStorageInfo();
    QCoro::Task<void> refreshSelections();
    QCoro::Task<void> listInactiveSelections();

    // --- commands (never throw; failures are logged and worded for the user)
    // Start commands return the user-facing reason when the service refused
    // the start, else none.
    QCoro::Task<PingOutcome> ping();
    QCoro::Task<void> signInViaDaemon();
    QCoro::Task<void> startRegistrationViaDaemon();
    QCoro::Task<bool> unregisterClientViaDaemon();
    QCoro::Task<void> signOutViaDaemon();
    QCoro::Task<void> refreshAuthState();
    QCoro::Task<void> refreshWebUrls();
    QCoro::Task<void> getOtherAccountsLocalState();
    QCoro::Task<void> clearOtherAccountsLocalState();
    // Opens an account page; only absolute http(s) addresses with a host.
    bool openWebPortal(const QString& url);

    QCoro::Task<std::optional<QString>> startBackup();
    QCoro::Task<void> pauseBackup(qint64 durationSeconds);
    QCoro::Task<void> resumeBackup();
    QCoro::Task<void> cancelBackup();
    QCoro::Task<void> refreshBackupPolicyInfo();

    QCoro::Task<void> addSelection(QString localPath, std::optional<QByteArray> bookmarkData);
    QCoro::Task<void> pauseSelection(QString localPath);
    // True when the service answered.
    QCoro::Task<bool> removeSelection(QString localPath);
    QCoro::Task<void> resumeSelection(QString localPath);
    QCoro::Task<std::optional<SelectionServerStatsDTO>> selectionServerStats(QString localPath);

    QCoro::Task<std::optional<QString>> startRestore(QString sourceClientId, QString sourceFolderId,
                                                     QString destinationRoot,
                                                     std::optional<QStringList> selectedItemIds);
    QCoro::Task<void> cancelRestore();
    QCoro::Task<void> pauseRestore(qint64 durationSeconds);
    QCoro::Task<void> resumeRestore();
    QCoro::Task<void> listBackupClients();
    // Flat, in the service's order; empty on any failure.
    QCoro::Task<QList<ServerFileItemDTO>> fetchBackupFileTree(QString sourceFolderId);

    QCoro::Task<std::optional<QString>> startPhotosBackup();
    QCoro::Task<void> cancelPhotosBackup();
    QCoro::Task<std::optional<QString>> startPhotosRestore(QString destinationRoot);
    QCoro::Task<void> cancelPhotosRestore();
    QCoro::Task<void> getPhotosRestorePreview();
    QCoro::Task<void> getPhotosStatus();
    QCoro::Task<void> getPhotosSettings();
    // Shown at once; put back when the service could not be told, unless
    // something newer was shown meanwhile.
    QCoro::Task<void> setPhotosSettings(PhotosSettingsDTO settings);

    // --- service registration (systemd user units) and update shutdown
    QCoro::Task<void> registerDaemon();
    bool isRestoreInProgress() const;
    // Holds `install` back while a restore runs, else shuts the service down
    // and runs it.
    void requestUpdateInstall(std::function<void()> install);
    QCoro::Task<void> shutdownDaemonForUpdate();
    // SIGTERM, then SIGKILL, to the service's process, on a worker thread;
    // the outcome as a short text ("already down" when nothing ran).
    QCoro::Task<QString> terminateDaemon();
    QCoro::Task<void> shutdownDaemonThenInstall(std::function<void()> install);
    void resumePostponedInstall();

signals:
    void changed(const QString& property);

private:
    friend class DaemonManagerTestAccess;

    // Event handling (daemon_manager_events.cpp).
    void applyAuthState(const AuthStateDTO& state);
    void applyRegistrationState(const RegistrationStateDTO& state);
    void applySelections(const QList<SelectionDTO>& selections);
    void applyReauthorization(const event::SelectionsNeedReauthorization& event);
    void applyBackupState(const BackupRunStateDTO& state);
    void applyRestoreState(const RestoreRunStateDTO& state);
    void applyPhotosState(const PhotosBackupStateDTO& state);
    void applyPhotosRestoreState(const PhotosRestoreStateDTO& state);
    void updateSelectionsNeedingReauthorization(const QSet<QString>& paths);
    void recordThroughputSample();
    void resetThroughputIfIdle();
    // One kind of run's rate, samples and start time, as the screens show them.
    struct RunMeter {
        const char* rateProperty;
        const char* startTimeProperty = nullptr;  // none: the screens show no start time
        double rate = 0;
        std::optional<QDateTime> startTime;
        ByteSamples samples;
    };
    void meterStarts(RunMeter& meter);
    void meterMoves(RunMeter& meter, qint64 bytes);
    void meterStops(RunMeter& meter);
    void setRate(RunMeter& meter, double value);
    // Starts a task nobody awaits; failures are logged under `what`.
    void startDetached(QCoro::Task<void> task, const QString& what);

    // Histories (daemon_manager_histories.cpp).
    void appendRunHistory(HistoryEntry entry);
    void appendPhotosHistory(const PhotosBackupStateDTO& state);
    void applyEscalatedPhotoFailures(const PhotosBackupStateDTO& state);
    template <class Entry>
    void storeHistory(const QString& key, const QList<Entry>& entries);
    void loadHistories();
    void clearHistoriesAfterUnregistering();

    // Notifications (daemon_manager_notifications.cpp).
    void postNotification(const QString& title, const QString& body, const QString& identifier, bool banner);
    void notifyRunFailure(const QString& title, const QString& identifier, std::optional<EngineErrorCode> code,
                          std::optional<QString> message);
    bool notifyReuploadLoop(const QStringList& paths);
    void notifyBackupDone(const BackupRunStateDTO& state);
    void notifyRestoreDone(const RestoreRunStateDTO& state);
    void notifyEscalatedPhotoFailures(const QList<PhotosFailureEntry>& failures);

    // Command shapes (daemon_manager_commands.cpp). The texts are string
    // literals (they outlive every wait); `failureFormat` takes the error's
    // description as %1.
    // The reply, or none after logging the failure.
    QCoro::Task<std::optional<EngineResponse>> sendLogged(EngineCommand command, const char* failureFormat);
    // For a command whose every answer is an acknowledgement: `doneLine` is
    // logged when it comes.
    QCoro::Task<void> sendAcknowledged(EngineCommand command, const char* failureFormat, QString doneLine);
    // Subscribes first (whatever the outcome), sends a start command, and
    // returns the user-facing reason of a refusal.
    QCoro::Task<std::optional<QString>> sendStart(EngineCommand command, const char* name, const char* startedLine);
    // A refusal goes to selectionError instead of the log.
    QCoro::Task<std::optional<EngineResponse>> sendSelectionChange(EngineCommand command, const char* failureFormat);
    void applySelectionReply(const QList<SelectionDTO>& selections);
    template <class T>
    void assignIfChanged(T& field, const T& value, const char* name) {
        if (field != value) {
            field = value;
            notify(name);
        }
    }

    // Storage (daemon_manager_storage.cpp).
    QCoro::Task<void> refreshStorage(qint64 generation);

    // Settings (daemon_manager.cpp).
    void storeBoolean(bool& field, const QString& key, bool value, const char* name);
    void storeInteger(qint64& field, const QString& key, qint64 value, const char* name);
    void sendInBackground(EngineCommand command);
    void notify(const char* name) { emit changed(QString::fromLatin1(name)); }

    DaemonManagerOptions options_;
    log::Logger log_;
    DaemonConnection* connection_;
    QThreadPool* workers_;

    bool isNetworkConnected_ = true;
    std::optional<AuthStateDTO> authState_;
    std::optional<RegistrationStateDTO> registrationState_;
    std::optional<QString> signInError_;
    std::optional<QString> registrationError_;
    std::optional<QString> selectionError_;
    std::optional<QString> lastPingResponse_;
    qint64 otherAccountsFolderCount_ = 0;
    std::optional<StorageInfo> storageInfo_;
    std::optional<SharedTask<void>> storageRefreshTask_;
    quint64 storageTaskSerial_ = 0;  // tells one refresh task from the next
    qint64 storageGeneration_ = 0;
    bool storageRefreshFollowUp_ = false;
    QList<HistoryEntry> backupHistory_;
    QList<PhotosFailureEntry> photosEscalatedFailures_;
    QList<PhotosHistoryEntry> photosHistory_;
    QList<double> throughputSamples_;
    std::optional<WebUrlsDTO> webUrls_;
    AppPreferences prefs_;
    bool onboardingDismissedThisSession_ = false;
    qint64 keepDeletedFilesDays_ = -1;
    QList<qint64> availableDeleteOptions_{1, 14, 30, 60};
    bool autoDeleteDefaultEnabled_ = false;
    bool autoDeleteUserCanChange_ = true;
    // Set while a retention value that came from the service is stored, so
    // that it is not sent back.
    bool suppressKeepDeletedDaysEcho_ = false;
    std::optional<PhotosSettingsDTO> photosSettings_;
    // Counts writes of photosSettings_: a roll-back applies only over its
    // own optimistic write.
    quint64 photosSettingsWrites_ = 0;
    std::optional<PhotosStatusDTO> photosStatus_;
    std::optional<PhotosRestorePreviewDTO> photosRestorePreview_;
    qint64 policyMaxUploadBps_ = 100000000;
    qint64 policyMaxDownloadBps_ = 100000000;
    std::optional<BackupRunStateDTO> backupState_;
    std::optional<RestoreRunStateDTO> restoreState_;
    std::optional<PhotosBackupStateDTO> photosState_;
    std::optional<PhotosRestoreStateDTO> photosRestoreState_;
    RunMeter backupMeter_{"backupBytesPerSecond", "backupStartTime"};
    RunMeter restoreMeter_{"restoreBytesPerSecond", "restoreStartTime"};
    RunMeter photosMeter_{"photosBytesPerSecond"};
    QList<SelectionDTO> selections_;
    QList<SelectionDTO> inactiveSelections_;
    bool selectionsFetched_ = false;
    QStringList needReauthorization_;
    QList<BackupClientDTO> backupClients_;
    bool notificationAuthRequested_ = false;
    std::function<void()> pendingUpdateInstall_;
    QSet<QString> notifiedEscalatedPhotoIds_;
    QSet<QString> notifiedReuploadLoopPaths_;
    RegistrationStatus registrationStatus_;
};

}  // namespace quillborn::app
