/*
 * Builds the service's parts from the given seams and carries state changes between them and the
 * application. The databases and the backup and restore handlers are created at first demand, with
 * one attempt each. The bootstrap restores the session, loads the settings and clears interrupted
 * unpacks, then emits bootstrapFinished, on which waiting commands depend. State changes reach the
 * one active sink, and authentication and registration changes also drive the handlers. stopRuns
 * ends work in flight and is to be awaited before the object goes.
 */
#include "service/service_root.h"

#include "core/freed_memory.h"
#include "restore/interrupted_unpacks.h"
#include "service/service_log.h"

#include <qcoro/qcorosignal.h>

#include <QTimer>
#include <stdexcept>

namespace quillborn {

namespace {

// How long the service stays without a run before it gives freed memory
// back: long enough that a run's last events and a follow-up command or run
// never meet the trim, short enough that the memory is back within seconds.
constexpr std::chrono::milliseconds kQuietBeforeMemoryRelease{1000};

template <class T>
void require(const T& seam, const char* name) {
    if (!seam) {
        throw std::invalid_argument(std::string("ServiceRoot: missing seam ") + name);
    }
}

QCoro::Task<void> untilSignal(ServiceRoot* services) {
    co_await qCoro(services, &ServiceRoot::bootstrapFinished);
}

}  // namespace

ServiceRoot::ServiceRoot(ServiceRootSeams seams, QObject* parent)
    : QObject(parent), log_(serviceLogger("EngineService")), seams_(std::move(seams)) {
    // The checks come before anything is built, as the clock is dereferenced just below.
    // makeBackupHandler and makeRestoreHandler are not demanded here; without them the matching
    // handler stays null.
    require(seams_.clock, "clock");
    require(seams_.makeAuthClient, "makeAuthClient");
    require(seams_.keychain, "keychain");
    require(seams_.makeApiSession, "makeApiSession");
    require(seams_.makeRegistrationActor, "makeRegistrationActor");
    require(seams_.openDatabases, "openDatabases");
    require(seams_.networkPath, "networkPath");
    require(seams_.exitProcess, "exitProcess");
    // A finished run's tables, listings and buffers were freed, but the heap
    // keeps them unless told to give them back; the databases' page caches,
    // full after a large run, go first.
    memoryRelease_ = std::make_unique<IdleMemoryRelease>(*seams_.clock, kQuietBeforeMemoryRelease, [this] {
        // Read when the release runs, so databases opened after construction are included. The
        // weak pointers keep the release from holding a database open: one that has gone by then
        // is skipped.
        const std::weak_ptr<StateDB> state = databases_.state;
        const std::weak_ptr<ResumeDB> resume = databases_.resume;
        releaseFreedMemory([state, resume] {
            if (const std::shared_ptr<StateDB> open = state.lock()) {
                open->dbPool().releaseCaches();
            }
            if (const std::shared_ptr<ResumeDB> open = resume.lock()) {
                open->dbPool().releaseCaches();
            }
        });
    });
    runArbiter_.setOnIdle([this] { memoryRelease_->runsEnded(); });
    runArbiter_.setOnBusy([this] { memoryRelease_->runStarted(); });

    // The latch first: a command may arrive as soon as the listener runs.
    bootstrapLatch_ = SharedTask<void>(untilSignal(this));

    // The order follows the references: the API factory takes auth_, and the handlers after it
    // take auth_, api_ or both. A part must not be built ahead of one it refers to.
    auth_ = std::make_unique<AuthHandler>(seams_.makeAuthClient(), seams_.keychain);
    api_ = std::make_unique<AccountApiFactory>(*auth_, snapshot_, *seams_.clock, seams_.makeApiSession);
    Clock* clock = seams_.clock;
    // The backup handler is passed as a function and looked up when needed, so building this
    // handler does not open the databases.
    registration_ = std::make_unique<RegistrationHandler>(
        *auth_, snapshot_, *api_, seams_.makeRegistrationActor,
        [clock](std::chrono::nanoseconds duration, CancellationToken token) { return clock->sleep(duration, token); },
        [this] { return backupHandler(); });
    policy_ = std::make_unique<PolicyHandler>(*auth_, *api_, seams_.homeFolder);
    webUrls_ = std::make_unique<WebUrlsHandler>(*auth_, *api_);
    browser_ = std::make_unique<BackupBrowser>(*api_);
    network_ = std::make_unique<NetworkMonitor>(*seams_.networkPath, *seams_.clock);
}

ServiceRoot::~ServiceRoot() {
    network_->stop();
}

// Opens the databases on the first call and remembers a failure, so later calls do not retry. Both
// are needed: with the state database open and the resume database missing, the result is null.
SharedDatabases* ServiceRoot::openSharedDatabases() {
    if (!databasesAttempted_) {
        databasesAttempted_ = true;
        databases_ = seams_.openDatabases();
        if (databases_.state && !databases_.resume) {
            log_.error("Failed to open shared databases: %1",
                       {log::pub(QStringLiteral("resume database unavailable"))});
        }
    }
    if (!databases_.state || !databases_.resume) {
        return nullptr;
    }
    return &databases_;
}

// The flag is set before the factory runs, so a nested call from the factory gets null instead of
// building a second handler. After a failure it stays null for the life of this object. Callers
// must check the result.
BackupHandling* ServiceRoot::backupHandler() {
    if (!backupAttempted_) {
        backupAttempted_ = true;
        SharedDatabases* databases = openSharedDatabases();
        if (!databases) {
            log_.error("Failed to create BackupHandler (DB init)");
        } else if (seams_.makeBackupHandler) {
            backup_ = seams_.makeBackupHandler(*this, *databases);
            if (backup_) {
                wireBackupHandler(*backup_);
            }
        }
    }
    return backup_.get();
}

// Has its own flag but shares the one attempt at the databases: if the backup handler already
// found them unusable, this logs its own error without opening them again.
RestoreHandling* ServiceRoot::restoreHandler() {
    if (!restoreAttempted_) {
        restoreAttempted_ = true;
        SharedDatabases* databases = openSharedDatabases();
        if (!databases) {
            log_.error("Failed to create RestoreHandler (DB init)");
        } else if (seams_.makeRestoreHandler) {
            restore_ = seams_.makeRestoreHandler(*this, *databases);
            if (restore_) {
                wireRestoreHandler(*restore_);
            }
        }
    }
    return restore_.get();
}

// Wired at creation, so a run the schedule starts before the application's
// first backup command still reports its state.
void ServiceRoot::wireBackupHandler(BackupHandling& handler) {
    // A handler is shared and can outlive this object, for example while stopRuns holds it. The
    // guarded pointer turns its late callbacks into no-ops.
    QPointer<ServiceRoot> self(this);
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
    // Registration may have become ready before this handler existed. The last ready state is
    // handed over here, since the change itself is not announced again.
    if (const auto& ready = registration_->lastReadyState()) {
        handler.cacheRegistrationInfo(ready->id, ready->folderId, ready->name);
    }
}

void ServiceRoot::wireRestoreHandler(RestoreHandling& handler) {
    QPointer<ServiceRoot> self(this);
    handler.setStateChangedHandler([self](const RestoreRunStateDTO& state) {
        if (self) {
            self->emitToActive(event::RestoreStateChanged{state});
        }
    });
    handler.setDeferredCatchupHandler([self] {
        if (!self) {
            return;
        }
        // Looked up when the catch-up is due, so wiring the restore handler does not create the
        // backup handler.
        if (BackupHandling* backup = self->backupHandler()) {
            fireAndForget(backup->runDeferredCatchup(), self->log_, QStringLiteral("deferred catch-up"));
        }
    });
}

void ServiceRoot::startBootstrap() {
    // Returns at once and runs the bootstrap from the event loop. The timer is bound to this
    // object, so nothing runs if it goes first.
    QTimer::singleShot(0, this, [this] { fireAndForget(bootstrap(), log_, QStringLiteral("bootstrap")); });
}

QCoro::Task<void> ServiceRoot::bootstrap() {
    // Each wait below may outlast this object, so `self` is checked before members are used again.
    QPointer<ServiceRoot> self(this);
    try {
        // Both calls come before the first wait: the state handlers must be in place when the
        // stored session is restored, or its state change would reach nobody.
        setUpSharedServices();
        wireStateHandlers();
        co_await auth_->bootstrapIfNeeded();
        if (self) {
            if (BackupHandling* backup = backupHandler()) {
                co_await backup->loadPersistedUserSettings();
            }
        }
        // Before any command can start a restore.
        if (SharedDatabases* databases = self ? openSharedDatabases() : nullptr) {
            // The local copy keeps the resume database alive through the wait.
            const std::shared_ptr<ResumeDB> resume = databases->resume;
            co_await interrupted_unpacks::removeRecorded(resume, log_);
        }
    } catch (const std::exception& error) {
        if (self) {
            log_.error("Bootstrap failed: %1", {log::pub(QString::fromUtf8(error.what()))});
        }
    }
    // Reached after a caught failure too, so that waiting commands go on instead of hanging. The
    // flag is set before the signal, so a command that arrives during the signal does not wait for
    // it.
    if (self) {
        bootstrapped_ = true;
        emit bootstrapFinished();
    }
}

QCoro::Task<void> ServiceRoot::waitForBootstrap() const {
    if (bootstrapped_) {
        co_return;
    }
    // The copy belongs to this coroutine, so the wait does not lean on the member. The token is
    // never cancelled: only the bootstrap's end lets the caller go on.
    const SharedTask<void> latch = bootstrapLatch_;
    CancellationToken noCancel;
    co_await latch.result(noCancel);
}

QCoro::Task<void> ServiceRoot::stopRuns() {
    // Held here: the handlers must not go while they are being stopped.
    const std::shared_ptr<BackupHandling> backup = backup_;
    const std::shared_ptr<RestoreHandling> restore = restore_;
    if (backup) {
        co_await backup->checkpointForUpdate();
    }
    // Runs stop one after the other, backup first, and a restore is cancelled only if its handler
    // has an engine. The handlers are read as they are, so stopping never creates one.
    if (restore && restore->hasEngine()) {
        co_await restore->cancelRestore();
    }
    network_->stop();
}

void ServiceRoot::setUpSharedServices() {
    if (setUpDone_) {
        return;
    }
    setUpDone_ = true;
    auth_->setSharedSnapshot(&snapshot_);
    QPointer<ServiceRoot> self(this);
    network_->start([self](bool connected) {
        // Reactions run as a task of their own, after the monitor's report.
        QTimer::singleShot(0, self.data(), [self, connected] {
            // A second check is needed, because the object may go between the timer's start and
            // its firing.
            if (self) {
                fireAndForget(self->networkChanged(connected), self->log_, QStringLiteral("network change"));
            }
        });
    });
}

// Called from both the bootstrap and subscribe; whichever comes first sets the handlers, and the
// flag makes the other call do nothing.
void ServiceRoot::wireStateHandlers() {
    if (stateHandlersWired_) {
        return;
    }
    stateHandlersWired_ = true;
    auth_->stateChangedHandler = [this](const AuthStateDTO& state) { onAuthStateChanged(state); };
    registration_->stateChangedHandler = [this](const RegistrationStateDTO& state) {
        onRegistrationStateChanged(state);
    };
}

void ServiceRoot::subscribe(EventSink& sink) {
    // A new subscriber replaces the former one, which gets no further events. The sink is not
    // owned; once it is gone, events are dropped, not queued.
    activeSink_ = &sink;
    wireStateHandlers();
}

void ServiceRoot::emitToActive(const EngineEvent& event) {
    if (EventSink* sink = activeSink_.data()) {
        sink->emitEvent(event);
    }
}

QCoro::Task<void> ServiceRoot::networkChanged(bool connected) {
    QPointer<ServiceRoot> self(this);
    if (BackupHandling* backup = backupHandler()) {
        backup->handleNetworkChange(connected);
    }
    if (connected) {
        // Registration reacts before the event is emitted, so any state it publishes while
        // reconnecting reaches the application ahead of NetworkChanged. A lost connection skips
        // this wait.
        co_await registration_->onNetworkReconnected();
        if (!self) {
            co_return;
        }
    }
    emitToActive(event::NetworkChanged{.connected = connected});
}

void ServiceRoot::onAuthStateChanged(const AuthStateDTO& state) {
    emitToActive(event::AuthStateChanged{state});
    // Only the two settled states clear the timestamp; an intermediate one leaves it alone.
    if (state.kind == AuthStateDTO::Kind::signedOut || state.kind == AuthStateDTO::Kind::signedIn) {
        policy_->clearCacheTimestamp();
    }
    registration_->onAuthStateChanged(state);
    // Registration hears of the sign-out first. If it then leaves the ready state,
    // onRegistrationStateChanged tears the backup down as well, so tearDown must bear being called
    // twice for one sign-out.
    if (BackupHandling* backup = backupHandler(); backup && state.kind == AuthStateDTO::Kind::signedOut) {
        backup->tearDown();
    }
    if (RestoreHandling* restore = restoreHandler()) {
        restore->onAuthStateChanged(state);
    }
}

void ServiceRoot::onRegistrationStateChanged(const RegistrationStateDTO& state) {
    emitToActive(event::RegistrationStateChanged{state});
    BackupHandling* backup = backupHandler();
    if (!backup) {
        return;
    }
    // Ready with an active client caches its identifiers, and ready without one leaves the handler
    // as it was. Any other kind, such as the idle state after a sign-out, falls through to
    // tearDown.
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
