/*
 * Owns the process-wide handlers and passes state changes between them. The constructor builds the
 * ones that are always needed; the databases and the backup and restore handlers are made on first
 * request and tried only once. startBootstrap then wires the callbacks and restores the sign-in
 * state, while waitForBootstrap holds callers back until that has ended, well or badly. Changes in
 * sign-in, registration and network reach the dependent handlers from here and go out as events to
 * the active service.
 */
#include "service/engine_services.h"

#include "service/engine_service.h"
#include "service/service_log.h"

#include <QCoroSignal>
#include <QTimer>

#include <stdexcept>

namespace quillborn {

namespace {

// Works for any seam that tests as a bool, such as a pointer or a function. The backup and restore
// factories are not checked this way; they may be absent, and their handlers are then null.
template <class T>
void require(const T& seam, const char* name) {
    if (!seam) {
        throw std::invalid_argument(std::string("EngineServices: missing seam ") + name);
    }
}

// Wraps the one-time signal in a task, so that SharedTask can let many waiting commands share it.
QCoro::Task<void> untilSignal(EngineServices* services) {
    co_await qCoro(services, &EngineServices::bootstrapFinished);
}

}  // namespace

EngineServices::EngineServices(EngineServicesSeams seams, QObject* parent)
    : QObject(parent), m_log(serviceLogger("EngineService")), m_seams(std::move(seams)) {
    require(m_seams.clock, "clock");
    require(m_seams.makeAuthClient, "makeAuthClient");
    require(m_seams.keychain, "keychain");
    require(m_seams.makeApiSession, "makeApiSession");
    require(m_seams.makeRegistrationActor, "makeRegistrationActor");
    require(m_seams.openDatabases, "openDatabases");
    require(m_seams.networkPath, "networkPath");
    require(m_seams.exitProcess, "exitProcess");

    // The latch first: a command may arrive as soon as the listener runs.
    m_bootstrapLatch = SharedTask<void>(untilSignal(this));

    // The order matters: each handler takes references to those built above it.
    m_auth = std::make_unique<AuthHandler>(m_seams.makeAuthClient(), m_seams.keychain);
    m_api = std::make_unique<AccountApiFactory>(*m_auth, m_snapshot, *m_seams.clock, m_seams.makeApiSession);
    Clock* clock = m_seams.clock;
    // Registration gets a function rather than the backup handler itself, because that handler is
    // created on demand and creating it opens the databases.
    m_registration = std::make_unique<RegistrationHandler>(
        *m_auth, m_snapshot, *m_api, m_seams.makeRegistrationActor,
        [clock](std::chrono::nanoseconds duration, CancellationToken token) { return clock->sleep(duration, token); },
        [this] { return backupHandler(); });
    m_policy = std::make_unique<PolicyHandler>(*m_auth, *m_api, m_seams.homeFolder);
    m_webUrls = std::make_unique<WebUrlsHandler>(*m_auth, *m_api);
    m_browser = std::make_unique<BackupBrowser>(*m_api);
    m_network = std::make_unique<NetworkMonitor>(*m_seams.networkPath, *m_seams.clock);
}

EngineServices::~EngineServices() {
    // Stops network reports before the handlers they lead to are destroyed. If the constructor
    // threw, this destructor does not run, so the monitor exists here.
    m_network->stop();
}

// Returns null unless both databases are open. With the state database open but no resume
// database, the first call logs an error and returns null; later calls return null without trying
// or logging again. The pointer is to a member, so callers must not keep it beyond this object.
SharedDatabases* EngineServices::openSharedDatabases() {
    if (!m_databasesAttempted) {
        m_databasesAttempted = true;
        m_databases = m_seams.openDatabases();
        if (m_databases.state && !m_databases.resume) {
            m_log.error("Failed to open shared databases: %1", {log::pub(QStringLiteral("resume database unavailable"))});
        }
    }
    if (!m_databases.state || !m_databases.resume) {
        return nullptr;
    }
    return &m_databases;
}

BackupHandling* EngineServices::backupHandler() {
    if (!m_backupAttempted) {
        // Set before the work starts, so a failure is not retried, and a factory that asks for the
        // handler while building it gets null instead of starting over.
        m_backupAttempted = true;
        SharedDatabases* databases = openSharedDatabases();
        if (!databases) {
            m_log.error("Failed to create BackupHandler (DB init)");
        } else if (m_seams.makeBackupHandler) {
            m_backup = m_seams.makeBackupHandler(*this, *databases);
            if (m_backup) {
                wireBackupHandler(*m_backup);
            }
        }
    }
    return m_backup.get();
}

RestoreHandling* EngineServices::restoreHandler() {
    if (!m_restoreAttempted) {
        m_restoreAttempted = true;
        // Shares the single attempt with backupHandler: if the databases failed there, they count
        // as failed here too.
        SharedDatabases* databases = openSharedDatabases();
        if (!databases) {
            m_log.error("Failed to create RestoreHandler (DB init)");
        } else if (m_seams.makeRestoreHandler) {
            m_restore = m_seams.makeRestoreHandler(*this, *databases);
            if (m_restore) {
                wireRestoreHandler(*m_restore);
            }
        }
    }
    return m_restore.get();
}

// Wired at creation, so a run the schedule starts before the application's
// first backup command still reports its state.
void EngineServices::wireBackupHandler(BackupHandling& handler) {
    QPointer<EngineServices> self(this);
    BackupHandling::Callbacks callbacks;
    callbacks.stateChanged = [self](const BackupRunStateDTO& state) {
        if (self) {
            self->emitToActive(event::BackupStateChanged{state});
        }
    };
    callbacks.selectionsChanged = [self](const QList<SelectionDTO>& selections) {
        if (self) {
            self->emitToActive(event::SelectionsChanged{selections});
        }
    };
    callbacks.selectionsNeedReauthorization = [self](const QStringList& paths, bool replace) {
        if (self) {
            self->emitToActive(event::SelectionsNeedReauthorization{.localPaths = paths, .replace = replace});
        }
    };
    callbacks.photosStateChanged = [self](const PhotosBackupStateDTO& state) {
        if (self) {
            self->emitToActive(event::PhotosBackupStateChanged{state});
        }
    };
    callbacks.photosRestoreStateChanged = [self](const PhotosRestoreStateDTO& state) {
        if (self) {
            self->emitToActive(event::PhotosRestoreStateChanged{state});
        }
    };
    handler.setCallbacks(std::move(callbacks));
    // Registration may already be ready when the handler is made, so the last ready state is
    // passed on now instead of at the next change.
    if (const auto& ready = m_registration->lastReadyState()) {
        handler.cacheRegistrationInfo(ready->id, ready->folderId, ready->name);
    }
}

void EngineServices::wireRestoreHandler(RestoreHandling& handler) {
    QPointer<EngineServices> self(this);
    handler.setStateChangedHandler([self](const RestoreRunStateDTO& state) {
        if (self) {
            self->emitToActive(event::RestoreStateChanged{state});
        }
    });
    handler.setDeferredCatchupHandler([self] {
        if (!self) {
            return;
        }
        // The backup handler is looked up when the call comes, not when it is wired, so wiring a
        // restore does not by itself create one.
        if (BackupHandling* backup = self->backupHandler()) {
            fireAndForget(backup->runDeferredCatchup(), self->m_log, QStringLiteral("deferred catch-up"));
        }
    });
}

void EngineServices::startBootstrap() {
    // The zero timer starts the bootstrap from the event loop, after the caller has returned.
    QTimer::singleShot(0, this, [this] { fireAndForget(bootstrap(), m_log, QStringLiteral("bootstrap")); });
}

// Errors are logged and not passed on: the flag and the signal follow in either case, since
// otherwise every waiting command would hang after a failed start. `self` is checked after each
// wait because the object may have been destroyed meanwhile.
QCoro::Task<void> EngineServices::bootstrap() {
    QPointer<EngineServices> self(this);
    try {
        setUpSharedServices();
        // Wired before the sign-in state is restored, so the changes this reports already reach
        // registration, backup and the application.
        wireStateHandlers();
        co_await m_auth->bootstrapIfNeeded();
        if (self) {
            if (BackupHandling* backup = backupHandler()) {
                co_await backup->loadPersistedUserSettings();
            }
        }
    } catch (const std::exception& error) {
        if (self) {
            m_log.error("Bootstrap failed: %1", {log::pub(QString::fromUtf8(error.what()))});
        }
    }
    if (self) {
        // Set before the signal, so code that runs because of the signal and calls
        // waitForBootstrap returns at once.
        m_bootstrapped = true;
        emit bootstrapFinished();
    }
}

QCoro::Task<void> EngineServices::waitForBootstrap() const {
    if (m_bootstrapped) {
        co_return;
    }
    // The local copy keeps the shared task alive in this coroutine across the wait.
    const SharedTask<void> latch = m_bootstrapLatch;
    CancellationToken noCancel;
    co_await latch.result(noCancel);
}

void EngineServices::setUpSharedServices() {
    if (m_setUpDone) {
        return;
    }
    m_setUpDone = true;
    m_auth->setSharedSnapshot(&m_snapshot);
    QPointer<EngineServices> self(this);
    m_network->start([self](bool connected) {
        // Reactions run as a task of their own, after the monitor's report.
        QTimer::singleShot(0, self.data(), [self, connected] {
            if (self) {
                fireAndForget(self->networkChanged(connected), self->m_log, QStringLiteral("network change"));
            }
        });
    });
}

void EngineServices::wireStateHandlers() {
    if (m_stateHandlersWired) {
        return;
    }
    m_stateHandlersWired = true;
    // Plain `this` is enough in these two handlers, because the objects that hold them are owned
    // here.
    m_auth->stateChangedHandler = [this](const AuthStateDTO& state) { onAuthStateChanged(state); };
    m_registration->stateChangedHandler = [this](const RegistrationStateDTO& state) {
        onRegistrationStateChanged(state);
    };
}

EngineService* EngineServices::activeService() const {
    return m_activeService.data();
}

void EngineServices::setActiveService(EngineService* service) {
    m_activeService = service;
}

// With no active service the event is dropped, not kept for a later one.
void EngineServices::emitToActive(const EngineEvent& event) {
    if (EngineService* service = m_activeService.data()) {
        service->emitEvent(event);
    }
}

QCoro::Task<void> EngineServices::networkChanged(bool connected) {
    QPointer<EngineServices> self(this);
    // Backup hears of both directions at once. On a reconnect, registration finishes its own work
    // before the application is told; on a loss nothing is awaited and the event goes out straight
    // away.
    if (BackupHandling* backup = backupHandler()) {
        backup->handleNetworkChange(connected);
    }
    if (connected) {
        co_await m_registration->onNetworkReconnected();
        if (!self) {
            co_return;
        }
    }
    emitToActive(event::NetworkChanged{.connected = connected});
}

void EngineServices::onAuthStateChanged(const AuthStateDTO& state) {
    emitToActive(event::AuthStateChanged{state});
    // Only these two kinds clear the policy timestamp; any other kind leaves it alone.
    if (state.kind == AuthStateDTO::Kind::signedOut || state.kind == AuthStateDTO::Kind::signedIn) {
        m_policy->clearCacheTimestamp();
    }
    m_registration->onAuthStateChanged(state);
    // The handler is requested whatever the kind, so any sign-in change can create it and open the
    // databases; only signing out tears it down.
    if (BackupHandling* backup = backupHandler(); backup && state.kind == AuthStateDTO::Kind::signedOut) {
        backup->tearDown();
    }
    if (RestoreHandling* restore = restoreHandler()) {
        restore->onAuthStateChanged(state);
    }
}

void EngineServices::onRegistrationStateChanged(const RegistrationStateDTO& state) {
    emitToActive(event::RegistrationStateChanged{state});
    BackupHandling* backup = backupHandler();
    if (!backup) {
        return;
    }
    // Ready without an active client keeps what was cached before. Every other kind ends in the
    // tearDown below.
    if (state.kind == RegistrationStateDTO::Kind::ready) {
        if (state.activeClient) {
            backup->cacheRegistrationInfo(state.activeClient->id, state.activeClient->folderId,
                                          state.activeClient->name);
        }
        return;
    }
    backup->tearDown();
}

}  // namespace quillborn
