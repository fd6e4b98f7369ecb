#pragma once

// The process-wide services behind every connection, in one owner object
// built by the program's main (tests build their own): the session
// snapshot, the sign-in, registration, policy and web-link handlers, the
// network monitor, the account browser, the two databases and the backup and
// restore handlers. Nothing here is a global; every outside dependency comes
// in through ServiceRootSeams.
//
// Start-up (bootstrap, run once from the event loop):
//   set up shared services (snapshot into the sign-in handler, network
//   monitor started) -> wire the state handlers -> restore a stored session
//   -> create the backup handler (opens the databases) -> load its settings
// The bootstrap latch exists from construction, before any connection is
// accepted; every command waits for it (waitForBootstrap()).
//
// Fan-out: every sign-in and registration state, network change and
// backup/restore state reaches the application as one event through the
// event sink of the connection that subscribed last (activeSink); without
// one it is dropped. The reactions of the other handlers run either way.
// The owner knows the connections only as sinks (event_sink.h).
//
// The backup and restore handlers exist only when both databases opened, and
// only when a factory for them was given; each gets one creation attempt per
// process and is wired the moment it is created.
//
// End: a run's coroutines read the session snapshot, the sign-in handler and
// the run lock, which go with the owner; a cancel still ends its uploads after
// the cancel's reply. Whoever destroys the owner while runs may be in flight
// first awaits stopRuns().
//
// Main thread only.

#include "auth/auth_client.h"
#include "auth/keychain_storing.h"
#include "contract/engine_event.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/shared_task.h"
#include "engine/run_arbiter.h"
#include "persistence/shared_databases.h"
#include "platform/network_path.h"
#include "service/account_api.h"
#include "service/auth_handler.h"
#include "service/backup_browser.h"
#include "service/backup_handling.h"
#include "service/event_sink.h"
#include "service/idle_memory_release.h"
#include "service/network_monitor.h"
#include "service/policy_handler.h"
#include "service/registration_handler.h"
#include "service/restore_handling.h"
#include "service/session_snapshot.h"
#include "service/web_urls_handler.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace quillborn {

class ServiceRoot;

struct ServiceRootSeams {
    Clock* clock = nullptr;
    qint32 pid = 0;
    QString daemonVersion;  // what ping answers ("?" outside an installed layout)
    QString homeFolder;     // the policy's paths are resolved against it
    std::function<std::shared_ptr<AuthClient>()> makeAuthClient;
    std::shared_ptr<KeychainStoring> keychain;  // the store the auth client writes (user name read from it)
    AccountApiFactory::SessionMaker makeApiSession;
    RegistrationHandler::ActorFactory makeRegistrationActor;
    std::function<SharedDatabases()> openDatabases;
    platform::NetworkPathSource* networkPath = nullptr;
    // Absent until the backup / restore side is built into the program.
    std::function<std::shared_ptr<BackupHandling>(ServiceRoot&, SharedDatabases&)> makeBackupHandler;
    std::function<std::shared_ptr<RestoreHandling>(ServiceRoot&, SharedDatabases&)> makeRestoreHandler;
    // Ends the process (prepareForUpdate).
    std::function<void(int status)> exitProcess;
};

class ServiceRoot : public QObject {
    Q_OBJECT
public:
    // Every seam is required; a missing one throws std::invalid_argument.
    explicit ServiceRoot(ServiceRootSeams seams, QObject* parent = nullptr);
    ~ServiceRoot() override;

    const ServiceRootSeams& seams() const { return seams_; }
    Clock& clock() { return *seams_.clock; }

    SessionSnapshotDaemon& sessionSnapshot() { return snapshot_; }
    AuthHandler& authHandler() { return *auth_; }
    RegistrationHandler& registrationHandler() { return *registration_; }
    PolicyHandler& policyHandler() { return *policy_; }
    WebUrlsHandler& webUrlsHandler() { return *webUrls_; }
    BackupBrowser& backupBrowser() { return *browser_; }
    NetworkMonitor& networkMonitor() { return *network_; }
    // The one run lock of backups and restores.
    RunArbiter& runArbiter() { return runArbiter_; }

    // Both databases, opened on the first call; null when either failed.
    SharedDatabases* openSharedDatabases();
    // Created (and wired) on first call; null when that could not be done.
    BackupHandling* backupHandler();
    RestoreHandling* restoreHandler();

    // Starts the bootstrap from the event loop (not before it runs).
    void startBootstrap();
    QCoro::Task<void> bootstrap();
    QCoro::Task<void> waitForBootstrap() const;
    bool isBootstrapped() const { return bootstrapped_; }

    void setUpSharedServices();
    void wireStateHandlers();

    // Stops every backup run, Photos pass, Photos restore and restore with
    // their uploads' cancels, and the network monitor; returns once none is
    // left running. Creates no handler.
    QCoro::Task<void> stopRuns();

    // The sink of the connection that subscribed last, if it is still open.
    EventSink* activeSink() const { return activeSink_.data(); }
    // Makes `sink` the receiver of every state event and wires the state
    // handlers (once).
    void subscribe(EventSink& sink);
    // Sends the event to the connection that subscribed last, if any.
    void emitToActive(const EngineEvent& event);

    QCoro::Task<void> networkChanged(bool connected);
    void onAuthStateChanged(const AuthStateDTO& state);
    void onRegistrationStateChanged(const RegistrationStateDTO& state);

signals:
    void bootstrapFinished();

private:
    void wireBackupHandler(BackupHandling& handler);
    void wireRestoreHandler(RestoreHandling& handler);

    log::Logger log_;
    ServiceRootSeams seams_;
    // Before the lock: the lock's last release, as the handlers end, reaches it.
    std::unique_ptr<IdleMemoryRelease> memoryRelease_;
    // Before the handlers: a run lease they still hold lets go on it when they end.
    RunArbiter runArbiter_;
    SessionSnapshotDaemon snapshot_;
    std::unique_ptr<AuthHandler> auth_;
    std::unique_ptr<AccountApiFactory> api_;
    std::unique_ptr<RegistrationHandler> registration_;
    std::unique_ptr<PolicyHandler> policy_;
    std::unique_ptr<WebUrlsHandler> webUrls_;
    std::unique_ptr<BackupBrowser> browser_;
    std::unique_ptr<NetworkMonitor> network_;

    SharedDatabases databases_;
    std::shared_ptr<BackupHandling> backup_;
    std::shared_ptr<RestoreHandling> restore_;
    QPointer<EventSink> activeSink_;
    SharedTask<void> bootstrapLatch_;

    // One-time steps, never repeated, even after a failure.
    bool setUpDone_ = false;
    bool stateHandlersWired_ = false;
    bool databasesAttempted_ = false;
    bool backupAttempted_ = false;
    bool restoreAttempted_ = false;
    bool bootstrapped_ = false;
};

}  // namespace quillborn
