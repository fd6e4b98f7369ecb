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

    DaemonConnection& connection() { return *m_connection; }
    const log::Logger& logger() const { return m_log; }

    // --- transport (see DaemonConnection)
    QCoro::Task<EngineResponse> send(EngineCommand command);
    QCoro::Task<bool> subscribeToEvents();

    // --- events
    void handleEvent(const EngineEvent& event);

    // --- observable state
    bool isNetworkConnected() const { return m_isNetworkConnected; }
    const std::optional<AuthStateDTO>& daemonAuthState() const { return m_authState; }
    const std::optional<RegistrationStateDTO>& daemonRegistrationState() const { return m_registrationState; }
    const std::optional<QString>& signInError() const { return m_signInError; }
    const std::optional<QString>& registrationError() const { return m_registrationError; }
    const std::optional<QString>& selectionError() const { return m_selectionError; }
    const std::optional<QString>& lastPingResponse() const { return m_lastPingResponse; }
    qint64 otherAccountsFolderCount() const { return m_otherAccountsFolderCount; }
    const std::optional<StorageInfo>& storageInfo() const { return m_storageInfo; }
    qint64 storageGeneration() const { return m_storageGeneration; }
    const QList<HistoryEntry>& backupHistory() const { return m_backupHistory; }
    const QList<PhotosHistoryEntry>& photosHistory() const { return m_photosHistory; }
    const QList<PhotosFailureEntry>& photosEscalatedFailures() const { return m_photosEscalatedFailures; }
    const QList<double>& throughputSamples() const { return m_throughputSamples; }
    const std::optional<WebUrlsDTO>& webUrls() const { return m_webUrls; }
    const std::optional<BackupRunStateDTO>& daemonBackupState() const { return m_backupState; }
    const std::optional<RestoreRunStateDTO>& daemonRestoreState() const { return m_restoreState; }
    const std::optional<PhotosBackupStateDTO>& daemonPhotosState() const { return m_photosState; }
    const std::optional<PhotosRestoreStateDTO>& daemonPhotosRestoreState() const { return m_photosRestoreState; }
    const QList<SelectionDTO>& daemonSelections() const { return m_selections; }
    const QList<SelectionDTO>& daemonInactiveSelections() const { return m_inactiveSelections; }
    bool selectionsHaveBeenFetched() const { return m_selectionsFetched; }
    const QStringList& selectionsNeedingReauthorization() const { return m_needReauthorization; }
    const QList<BackupClientDTO>& daemonBackupClients() const { return m_backupClients; }
    double backupBytesPerSecond() const { return m_backupMeter.rate; }
    double restoreBytesPerSecond() const { return m_restoreMeter.rate; }
    double photosBytesPerSecond() const { return m_photosMeter.rate; }
    double totalBytesPerSecond() const { return m_backupMeter.rate + m_restoreMeter.rate + m_photosMeter.rate; }
    const std::optional<QDateTime>& backupStartTime() const { return m_backupMeter.startTime; }
    const std::optional<QDateTime>& restoreStartTime() const { return m_restoreMeter.startTime; }
    const QSet<QString>& notifiedEscalatedPhotoIds() const { return m_notifiedEscalatedPhotoIds; }
    const QSet<QString>& notifiedReuploadLoopPaths() const { return m_notifiedReuploadLoopPaths; }
    bool notificationAuthRequested() const { return m_notificationAuthRequested; }
    bool onboardingDismissedThisSession() const { return m_onboardingDismissedThisSession; }
    qint64 keepDeletedFilesDays() const { return m_keepDeletedFilesDays; }
    QList<qint64> availableDeleteOptions() const { return m_availableDeleteOptions; }
    bool autoDeleteDefaultEnabled() const { return m_autoDeleteDefaultEnabled; }
    bool autoDeleteUserCanChange() const { return m_autoDeleteUserCanChange; }
    const std::optional<PhotosSettingsDTO>& daemonPhotosSettings() const { return m_photosSettings; }
    const std::optional<PhotosStatusDTO>& daemonPhotosStatus() const { return m_photosStatus; }
    const std::optional<PhotosRestorePreviewDTO>& daemonPhotosRestorePreview() const { return m_photosRestorePreview; }
    qint64 policyMaxUploadBps() const { return m_policyMaxUploadBps; }
    qint64 policyMaxDownloadBps() const { return m_policyMaxDownloadBps; }
    bool updateShutdownInProgress() const { return m_connection->updateShutdownInProgress(); }
    bool hasPendingUpdateInstall() const { return static_cast<bool>(m_pendingUpdateInstall); }
    const RegistrationStatus& registrationStatus() const { return m_registrationStatus; }

    // --- settings kept by the application and pushed to the service
    const AppPreferences& preferences() const { return m_prefs; }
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

    DaemonManagerOptions m_options;
    log::Logger m_log;
    DaemonConnection* m_connection;
    QThreadPool* m_workers;

    bool m_isNetworkConnected = true;
    std::optional<AuthStateDTO> m_authState;
    std::optional<RegistrationStateDTO> m_registrationState;
    std::optional<QString> m_signInError;
    std::optional<QString> m_registrationError;
    std::optional<QString> m_selectionError;
    std::optional<QString> m_lastPingResponse;
    qint64 m_otherAccountsFolderCount = 0;
    std::optional<StorageInfo> m_storageInfo;
    std::optional<SharedTask<void>> m_storageRefreshTask;
    quint64 m_storageTaskSerial = 0;  // tells one refresh task from the next
    qint64 m_storageGeneration = 0;
    bool m_storageRefreshFollowUp = false;
    QList<HistoryEntry> m_backupHistory;
    QList<PhotosFailureEntry> m_photosEscalatedFailures;
    QList<PhotosHistoryEntry> m_photosHistory;
    QList<double> m_throughputSamples;
    std::optional<WebUrlsDTO> m_webUrls;
    AppPreferences m_prefs;
    bool m_onboardingDismissedThisSession = false;
    qint64 m_keepDeletedFilesDays = -1;
    QList<qint64> m_availableDeleteOptions{1, 14, 30, 60};
    bool m_autoDeleteDefaultEnabled = false;
    bool m_autoDeleteUserCanChange = true;
    // Set while a retention value that came from the service is stored, so
    // that it is not sent back.
    bool m_suppressKeepDeletedDaysEcho = false;
    std::optional<PhotosSettingsDTO> m_photosSettings;
    // Counts writes of m_photosSettings: a roll-back applies only over its
    // own optimistic write.
    quint64 m_photosSettingsWrites = 0;
    std::optional<PhotosStatusDTO> m_photosStatus;
    std::optional<PhotosRestorePreviewDTO> m_photosRestorePreview;
    qint64 m_policyMaxUploadBps = 100000000;
    qint64 m_policyMaxDownloadBps = 100000000;
    std::optional<BackupRunStateDTO> m_backupState;
    std::optional<RestoreRunStateDTO> m_restoreState;
    std::optional<PhotosBackupStateDTO> m_photosState;
    std::optional<PhotosRestoreStateDTO> m_photosRestoreState;
    RunMeter m_backupMeter{"backupBytesPerSecond", "backupStartTime"};
    RunMeter m_restoreMeter{"restoreBytesPerSecond", "restoreStartTime"};
    RunMeter m_photosMeter{"photosBytesPerSecond"};
    QList<SelectionDTO> m_selections;
    QList<SelectionDTO> m_inactiveSelections;
    bool m_selectionsFetched = false;
    QStringList m_needReauthorization;
    QList<BackupClientDTO> m_backupClients;
    bool m_notificationAuthRequested = false;
    std::function<void()> m_pendingUpdateInstall;
    QSet<QString> m_notifiedEscalatedPhotoIds;
    QSet<QString> m_notifiedReuploadLoopPaths;
    RegistrationStatus m_registrationStatus;
};

}  // namespace quillborn::app
