#pragma once

// DaemonManager: the application's single client of the service and the one
// writer of the state the screens show.
//
// It is built once at start-up and talks to nobody while it is built: the
// settings and histories are read from the application's preferences, and
// the first command or subscription opens the connection. Service events
// arrive through the connection (decoded where they arrive, applied here in
// order on the main thread); each updates the state at once and starts any
// follow-up (refreshes, history entries, notifications, a postponed update)
// as a task it does not await.
//
// The state lives in typed slices the manager owns (account(), selections(),
// activity(), storage(), histories(), photos(), settings(), service()): small
// QObjects with a Q_PROPERTY and NOTIFY per value or per group that changes
// together, written only from here. An assignment of an equal value notifies
// nobody. The screens get the slices and this manager's commands (the
// interfaces of commands.h) as ClientParts, never the manager itself; the
// records the service reported are read on the slices too. Main thread only.
//
// Files: daemon_manager.cpp (construction, settings), _events (event
// handling, live rates), _histories, _notifications, _storage, _update
// (update shutdown), _revival (a lost service brought back), _onboarding
// (guide step), and the commands by family:
// _commands (the shared shapes), _account_commands (ping, sign-in,
// registration, sign-out, other accounts), _backup_commands (runs, policy,
// retention), _selection_commands, _restore_commands, _photos_commands.

#include "app/account_state.h"
#include "app/activity_state.h"
#include "app/agent_registration.h"
#include "app/app_preferences.h"
#include "app/client_parts.h"
#include "app/commands.h"
#include "app/daemon_connection.h"
#include "app/histories_state.h"
#include "app/history_records.h"
#include "app/login_item_manager.h"
#include "app/notifier.h"
#include "app/photos_state.h"
#include "app/preference_writer.h"
#include "app/process_runner.h"
#include "app/rate_window.h"
#include "app/selections_state.h"
#include "app/service_process_control.h"
#include "app/service_state.h"
#include "app/settings_state.h"
#include "app/storage_state.h"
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
#include <memory>
#include <optional>

namespace quillborn::app {

// The first-run guide's steps, in order (None: no guide is due).
using OnboardingStep = SettingsState::OnboardingStep;

struct DaemonManagerOptions {
    DaemonConnectionOptions connection;
    PreferencesStore* preferences = nullptr;  // the application's domain
    Clock* clock = nullptr;
    Notifier* notifier = nullptr;
    platform::UrlOpener* urlOpener = nullptr;
    ProcessRunner* processRunner = nullptr;  // systemctl; runs on `workers`
    ProcessHost* processHost = nullptr;
    QThreadPool* workers = nullptr;  // the program's pool; required
    QString identityBase;            // the identity service (Branding::identityBase); required
    QString unitDirectory;           // where the service's user units are installed
    // The installed service program, started directly where no user service
    // manager runs; empty: never started from here.
    QString serviceProgram;
    QStringList serviceArguments;  // what it is started with
    // Its preferences default to `preferences`.
    LoginItemOptions loginItem;
};

class DaemonManager : public QObject,
                      public AccountCommands,
                      public SelectionCommands,
                      public RunCommands,
                      public RestoreCommands,
                      public SettingsCommands,
                      public PhotosCommands {
    Q_OBJECT
public:
    // Waits of the update shutdown.
    static constexpr std::chrono::seconds kPrepareForUpdateWait{3};
    static constexpr std::chrono::seconds kTermWait{5};
    static constexpr std::chrono::seconds kKillWait{2};
    // How long a service started directly may take to listen: it opens its
    // databases first, which takes well under a second on a sane disk.
    static constexpr std::chrono::seconds kDirectStartWait{5};
    static constexpr qsizetype kThroughputSamples = ActivityState::kThroughputSamples;

    explicit DaemonManager(DaemonManagerOptions options, QObject* parent = nullptr);
    ~DaemonManager() override;

    DaemonConnection& connection() { return *connection_; }
    // The program's pool, handed on to the screens made from this manager.
    QThreadPool& workers() { return workers_; }
    const log::Logger& logger() const { return log_; }

    // --- the state, by part
    AccountState& account() { return *account_; }
    SelectionsState& selections() { return *selections_; }
    ActivityState& activity() { return *activity_; }
    StorageState& storage() { return *storage_; }
    HistoriesState& histories() { return *histories_; }
    PhotosState& photos() { return *photos_; }
    SettingsState& settings() { return *settings_; }
    ServiceState& service() { return *service_; }
    // The slices and this manager's commands, for the screens.
    ClientParts parts();

    // --- transport (see DaemonConnection)
    QCoro::Task<EngineResponse> send(EngineCommand command);
    QCoro::Task<bool> subscribeToEvents();

    // --- events
    void handleEvent(const EngineEvent& event);
    // Events applied since the manager was built.
    qint64 eventsHandled() const { return eventsHandled_; }

    // --- what the application's own logic (and its tests) reads beyond the
    // slices
    qint64 storageGeneration() const { return storageGeneration_; }
    const QSet<QString>& notifiedEscalatedPhotoIds() const { return notifiedEscalatedPhotoIds_; }
    const QSet<QString>& notifiedReuploadLoopPaths() const { return notifiedReuploadLoopPaths_; }
    bool notificationAuthRequested() const { return notificationAuthRequested_; }
    bool updateShutdownInProgress() const { return connection_->updateShutdownInProgress(); }
    bool hasPendingUpdateInstall() const { return static_cast<bool>(pendingUpdateInstall_); }

    // --- settings kept by the application and pushed to the service
    // The file those settings are kept in (the support archive takes a copy).
    QString preferencesFile() const { return options_.preferences->filePath(); }
    void setOnboardingFoldersConfirmed(bool value) override;
    void setOnboardingConfigureSkipped(bool value) override;
    void setOnboardingCompleteSeen(bool value) override;
    void setBackupAutomationArmed(bool value) override;
    void setScheduleMode(ScheduleMode mode) override;
    void setScheduleHour(qint64 hour) override;
    void setScheduleWeekday(qint64 weekday) override;
    void setMaxConcurrentUploads(qint64 count) override;
    void setUploadSpeedLimitBps(qint64 bitsPerSecond) override;
    void setDownloadSpeedLimitBps(qint64 bitsPerSecond) override;
    // Sent to the service only when it changes and did not come from it.
    void setKeepDeletedFilesDays(qint64 days) override;
    void setOnboardingDismissedThisSession(bool value) override;
    // The settings above reach the preferences file on a writer thread
    // (preference_writer.h); this waits until they are all written.
    void waitForSettingsWrites() { settingsWriter_->flush(); }
    qint64 settingsWritesDone() const { return settingsWriter_->writesDone(); }
    void pushSchedule() override;
    // The four transfer settings one after another; failures are dropped.
    QCoro::Task<void> pushTransferSettings() override;

    // --- what the screens may set directly
    // None when the user dismissed the alert.
    void setSelectionError(std::optional<QString> text) override;
    // Kept sorted; an empty list clears it until the service's next report.
    void setSelectionsNeedingReauthorization(const QStringList& paths) override;

    // --- first-run guide (daemon_manager_onboarding.cpp)
    OnboardingStep onboardingStep() const;
    // Marks the guide as done, once, for a computer set up before the guide
    // kept its flags (not while a guide in this process chooses folders);
    // retried at every call until it can decide.
    void migrateOnboardingFlags();

    // --- storage and selections
    QCoro::Task<void> requestStorageRefresh() override;
    void resetStorageInfo();
    QCoro::Task<void> refreshSelections() override;
    QCoro::Task<void> listInactiveSelections() override;

    // --- commands (never throw; failures are logged and worded for the user)
    // Start commands return the user-facing reason when the service refused
    // the start, else none.
    QCoro::Task<PingOutcome> ping() override;
    QCoro::Task<void> signInViaDaemon() override;
    QCoro::Task<void> startRegistrationViaDaemon() override;
    QCoro::Task<bool> unregisterClientViaDaemon() override;
    QCoro::Task<void> signOutViaDaemon() override;
    QCoro::Task<void> refreshAuthState() override;
    QCoro::Task<void> refreshWebUrls() override;
    QCoro::Task<void> getOtherAccountsLocalState() override;
    QCoro::Task<void> clearOtherAccountsLocalState() override;
    // Opens an account page; only absolute http(s) addresses with a host.
    bool openWebPortal(const QString& url) override;

    QCoro::Task<std::optional<QString>> startBackup() override;
    QCoro::Task<void> pauseBackup(qint64 durationSeconds) override;
    QCoro::Task<void> resumeBackup() override;
    QCoro::Task<void> cancelBackup() override;
    QCoro::Task<void> refreshBackupPolicyInfo() override;

    QCoro::Task<void> addSelection(QString localPath, std::optional<QByteArray> bookmarkData) override;
    QCoro::Task<void> pauseSelection(QString localPath) override;
    // True when the service answered.
    QCoro::Task<bool> removeSelection(QString localPath) override;
    QCoro::Task<void> resumeSelection(QString localPath) override;
    QCoro::Task<std::optional<SelectionServerStatsDTO>> selectionServerStats(QString localPath) override;

    QCoro::Task<std::optional<QString>> startRestore(QString sourceClientId, QString sourceFolderId,
                                                     QString destinationRoot,
                                                     std::optional<QStringList> selectedItemIds) override;
    QCoro::Task<void> cancelRestore() override;
    QCoro::Task<void> pauseRestore(qint64 durationSeconds) override;
    QCoro::Task<void> resumeRestore() override;
    QCoro::Task<void> listBackupClients() override;
    // Flat, in the service's order; empty on any failure.
    QCoro::Task<QList<ServerFileItemDTO>> fetchBackupFileTree(QString sourceFolderId) override;

    QCoro::Task<std::optional<QString>> startPhotosBackup() override;
    QCoro::Task<void> cancelPhotosBackup() override;
    QCoro::Task<std::optional<QString>> startPhotosRestore(QString destinationRoot) override;
    QCoro::Task<void> cancelPhotosRestore() override;
    QCoro::Task<void> getPhotosRestorePreview() override;
    QCoro::Task<void> getPhotosStatus() override;
    QCoro::Task<void> getPhotosSettings() override;
    // Shown at once; put back when the service could not be told, unless
    // something newer was shown meanwhile.
    QCoro::Task<void> setPhotosSettings(PhotosSettingsDTO settings) override;

    // --- service registration (systemd user units) and update shutdown
    // Installs and enables the user units, or, with no user service manager,
    // starts the service program directly; failures are logged.
    QCoro::Task<void> registerDaemon();
    // The service's process as systemd reports it; none when it runs
    // nothing, or no user service manager answers. Asked on a worker.
    QCoro::Task<std::optional<qint64>> daemonPid();
    // Once per installation: the secrets an earlier layout kept under the
    // application's own name go; a failure is retried at the next launch.
    QCoro::Task<void> wipeLegacyKeychainItems();
    LoginItemManager& loginItem() { return *loginItem_; }
    // Holds `install` back while a restore runs, else shuts the service down
    // and runs it.
    void requestUpdateInstall(std::function<void()> install);
    QCoro::Task<void> shutdownDaemonForUpdate();
    // SIGTERM, then SIGKILL, to the service's process, on a worker thread;
    // the outcome as a short text ("already down" when nothing ran).
    QCoro::Task<QString> terminateDaemon();
    QCoro::Task<void> shutdownDaemonThenInstall(std::function<void()> install);
    void resumePostponedInstall();

    // --- a service that went away (daemon_manager_revival.cpp)
    // Starts of a lost service allowed within kServiceStartWindow: enough for
    // a crash or two, few enough that a service which dies at start-up does
    // not keep the machine busy.
    static constexpr int kServiceStartsPerWindow = 3;
    static constexpr std::chrono::seconds kServiceStartWindow{60};

signals:
    // The service answers again after it was found gone, and events are
    // subscribed to again where the service allowed it: whatever the
    // signed-in account needs of a new service process is due.
    void serviceReturned();

private:
    friend class DaemonManagerTestAccess;

    // Who brings the service back when it is lost: the user service manager
    // that runs its units, or this application, which started it itself.
    enum class ServiceStarter { none, application, userManager };
    void followServiceReachability(bool reachable);
    QCoro::Task<void> reviveService(QString reason);
    // Asks the returned service for its process; a new one ran none of the
    // runs last reported, which are forgotten, before serviceReturned.
    QCoro::Task<void> greetReturnedService();
    void forgetRunsOfLostService();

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
    void resetThroughputIfIdle();
    // One kind of run's rate samples, and where its rate and start time are
    // shown (no start time: the screens show none for that kind).
    struct RunMeter {
        void (ActivityState::*setRate)(double);
        void (ActivityState::*setStartTime)(QDateTime) = nullptr;
        ByteSamples samples;
    };
    void meterStarts(RunMeter& meter);
    void meterMoves(RunMeter& meter, qint64 bytes);
    void meterStops(RunMeter& meter);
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

    // Sends a retention the user chose; `write` tells it from later choices.
    QCoro::Task<void> sendKeepDeletedDays(qint64 days, quint64 write);

    // Storage (daemon_manager_storage.cpp).
    QCoro::Task<void> refreshStorage(qint64 generation);

    // Settings (daemon_manager.cpp): the slice's setter, then the stored value.
    void storeBoolean(void (SettingsState::*set)(bool), const QString& key, bool value);
    void storeInteger(void (SettingsState::*set)(qint64), const QString& key, qint64 value);
    void sendInBackground(EngineCommand command);
    // The transfer settings' commands, as the preferences hold them.
    static EngineCommand maxConcurrentUploadsCommand(qint64 count);
    static EngineCommand uploadSpeedLimitCommand(qint64 bitsPerSecond);
    static EngineCommand downloadSpeedLimitCommand(qint64 bitsPerSecond);
    // Follows the guide's inputs (daemon_manager_onboarding.cpp).
    void followOnboardingInputs();

    DaemonManagerOptions options_;
    log::Logger log_;
    std::unique_ptr<PreferenceWriter> settingsWriter_;
    DaemonConnection* connection_;
    QThreadPool& workers_;

    AccountState* account_;
    SelectionsState* selections_;
    ActivityState* activity_;
    StorageState* storage_;
    HistoriesState* histories_;
    PhotosState* photos_;
    SettingsState* settings_;
    ServiceState* service_;
    LoginItemManager* loginItem_;

    qint64 eventsHandled_ = 0;
    std::optional<SharedTask<void>> storageRefreshTask_;
    quint64 storageTaskSerial_ = 0;  // tells one refresh task from the next
    qint64 storageGeneration_ = 0;
    bool storageRefreshFollowUp_ = false;
    // Set while a retention value that came from the service is stored, so
    // that it is not sent back.
    bool suppressKeepDeletedDaysEcho_ = false;
    // Counts the retentions the user chose: only a failure of the latest one
    // reads the service's value back.
    quint64 keepDeletedDaysWrites_ = 0;
    // Counts writes of the Photos settings: a roll-back applies only over its
    // own optimistic write.
    quint64 photosSettingsWrites_ = 0;
    // Counts changes of the Photos settings sent: a read sent before a change
    // answers with the value the change replaced, so it is dropped.
    quint64 photosSettingsChanges_ = 0;
    RunMeter backupMeter_{&ActivityState::setBackupBytesPerSecond, &ActivityState::setBackupStartTime};
    RunMeter restoreMeter_{&ActivityState::setRestoreBytesPerSecond, &ActivityState::setRestoreStartTime};
    RunMeter photosMeter_{&ActivityState::setPhotosBytesPerSecond};
    bool notificationAuthRequested_ = false;
    std::function<void()> pendingUpdateInstall_;
    QSet<QString> notifiedEscalatedPhotoIds_;
    QSet<QString> notifiedReuploadLoopPaths_;
    // The service's process as the last ping reported it.
    std::optional<qint64> daemonPid_;
    // The user added a folder from this application since it started.
    bool foldersChosenThisSession_ = false;
    ServiceStarter serviceStarter_ = ServiceStarter::none;
    // When the lost service was started again, on the monotonic clock,
    // within the last kServiceStartWindow.
    QList<std::chrono::nanoseconds> serviceStarts_;
};

}  // namespace quillborn::app
