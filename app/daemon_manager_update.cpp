// Registering the service's user units (or starting it directly), asking
// for its process, wiping the former layout's secrets; stopping the service before an
// update is installed, and holding an update back while a restore runs.

#include "app/daemon_manager.h"
#include "app/legacy_secrets.h"
#include "core/on_worker.h"

namespace quillborn::app {

// The blocking work runs on a worker and only fills an Outcome; members are changed after the
// await, back in the coroutine. What it finds also decides who may restart the service later,
// since reviveService reads serviceStarter_.
QCoro::Task<void> DaemonManager::registerDaemon() {
    QPointer<DaemonManager> self(this);
    ProcessRunner* runner = options_.processRunner;
    // Without a process runner nothing is registered, and the registration status stays as it was.
    if (!runner) {
        co_return;
    }
    struct Outcome {
        QString failure;
        RegistrationStatus status;
        bool startedDirectly = false;
        bool managerReachable = false;
    };
    // The options are copied into the closure, so the worker does not reach into the manager,
    // which may be destroyed meanwhile. The runner is a plain pointer and has to outlive the work.
    auto work = [runner, directory = options_.unitDirectory, program = options_.serviceProgram,
                 arguments = options_.serviceArguments,
                 socket = options_.connection.socketPath](const std::atomic<bool>&) {
        AgentRegistration registration(*runner, directory);
        Outcome outcome;
        outcome.managerReachable = registration.userManagerReachable();
        // A direct start needs both an unreachable user manager and a configured program. With no
        // program the units are tried all the same, so that the failure, if any, comes from
        // registerUnits.
        if (!outcome.managerReachable && !program.isEmpty()) {
            outcome.startedDirectly = true;
            outcome.failure = registration.startDirectly(program, arguments, socket, kDirectStartWait);
            // A service started directly has no units, so it counts as not registered even when
            // the start succeeds.
            outcome.status = {RegistrationStatus::Kind::notRegistered, {}};
            return outcome;
        }
        outcome.failure = registration.registerUnits();
        // The status is asked for only after a success; on failure it stays default and is
        // replaced by an error status further down.
        if (outcome.failure.isEmpty()) {
            outcome.status = registration.status();
        }
        return outcome;
    };
    // The service may go and come back while its units are (re)installed;
    // that is no reason to start re-subscribing.
    connection_->setSuppressAutoResubscribe(true);
    // The work cannot be cancelled once begun, which is why the lambda ignores its flag.
    const CancellationToken never = CancellationToken::none();
    const Outcome outcome = co_await onWorker(workers_, work, never);
    if (!self) {
        co_return;
    }
    // Has to come before the failure branch returns, or automatic re-subscribing would stay off
    // after a failed registration.
    connection_->setSuppressAutoResubscribe(false);
    // Whoever was to start it now brings it back should it be lost, even
    // when this first start failed.
    serviceStarter_ = outcome.startedDirectly    ? ServiceStarter::application
                      : outcome.managerReachable ? ServiceStarter::userManager
                                                 : ServiceStarter::none;
    if (!outcome.failure.isEmpty()) {
        log_.error(QStringLiteral("Failed to register daemon: %1"), {outcome.failure});
        service_->setRegistrationStatus({RegistrationStatus::Kind::error, outcome.failure});
        co_return;
    }
    if (outcome.startedDirectly) {
        log_.notice(QStringLiteral("No user service manager — daemon started directly (%1)"),
                    {log::pub(options_.serviceProgram)});
    } else {
        log_.info(QStringLiteral("Daemon registered with SMAppService"));
    }
    service_->setRegistrationStatus(outcome.status);
    log_.info(QStringLiteral("Daemon registration status: %1"), {service_->registrationStatus().text()});
}

// Looks the process up on a worker. The result is empty when the runner or the host is not
// configured, and also when no process was found.
QCoro::Task<std::optional<qint64>> DaemonManager::daemonPid() {
    ProcessRunner* runner = options_.processRunner;
    ProcessHost* host = options_.processHost;
    if (!runner || !host) {
        co_return std::nullopt;
    }
    auto query = [runner, host](const std::atomic<bool>&) -> std::optional<qint64> {
        ServiceProcessControl control(*runner, *host);
        const std::optional<pid_t> pid = control.daemonPid();
        return pid ? std::optional<qint64>(*pid) : std::nullopt;
    };
    const CancellationToken never = CancellationToken::none();
    const std::optional<qint64> pid = co_await onWorker(workers_, query, never);
    co_return pid;
}

// Runs until it has succeeded once. A preference that was never written counts as not yet done.
QCoro::Task<void> DaemonManager::wipeLegacyKeychainItems() {
    QPointer<DaemonManager> self(this);
    ProcessRunner* runner = options_.processRunner;
    if (!runner || options_.preferences->boolean(LegacySecrets::kCleanedUpKey).value_or(false)) {
        co_return;
    }
    auto wipe = [runner](const std::atomic<bool>&) { return LegacySecrets::wipe(*runner); };
    const CancellationToken never = CancellationToken::none();
    const int status = co_await onWorker(workers_, wipe, never);
    if (!self) {
        co_return;
    }
    // The flag is written for status 0 only; with any other status it stays unset, and the next
    // call tries the wipe again.
    if (status == 0) {
        options_.preferences->setBoolean(LegacySecrets::kCleanedUpKey, true);
        log_.info(QStringLiteral("Legacy GUI keychain items cleared (status=%1)"), {log::pub(qint64(status))});
    } else {
        log_.error(QStringLiteral("Legacy keychain wipe returned status=%1; will retry next launch"),
                   {log::pub(qint64(status))});
    }
}

// Either holds the install back or starts the shutdown that ends in it. One install can wait at a
// time: a second request during the same restore replaces the first.
void DaemonManager::requestUpdateInstall(std::function<void()> install) {
    if (activity_->isRestoreInProgress()) {
        log_.info(QStringLiteral("Postponing update relaunch — restore in progress"));
        pendingUpdateInstall_ = std::move(install);
        service_->setUpdateInstallPostponed(true);
        return;
    }
    log_.info(QStringLiteral("Update relaunch imminent — shutting down daemon before bundle swap"));
    startDetached(shutdownDaemonThenInstall(std::move(install)), QStringLiteral("update installation"));
}

// Does nothing unless an install is waiting and no restore is in progress, so it can be called
// whenever a run may have ended, as forgetRunsOfLostService does.
void DaemonManager::resumePostponedInstall() {
    if (!pendingUpdateInstall_ || activity_->isRestoreInProgress()) {
        return;
    }
    // Empties the member before anything starts, so a second call finds nothing waiting and the
    // install is not started twice.
    std::function<void()> install = std::exchange(pendingUpdateInstall_, nullptr);
    service_->setUpdateInstallPostponed(false);
    log_.info(QStringLiteral("Restore finished — resuming postponed update installation"));
    startDetached(shutdownDaemonThenInstall(std::move(install)), QStringLiteral("update installation"));
}

QCoro::Task<void> DaemonManager::shutdownDaemonThenInstall(std::function<void()> install) {
    QPointer<DaemonManager> self(this);
    co_await shutdownDaemonForUpdate();
    // The install runs whatever the shutdown reported.
    install();
}

// The order matters. Ordinary commands are refused first, then the service is asked to prepare,
// then the link is dropped, and only then is the process stopped. The connection still lets
// prepareForUpdate through after beginUpdateShutdown.
QCoro::Task<void> DaemonManager::shutdownDaemonForUpdate() {
    QPointer<DaemonManager> self(this);
    connection_->beginUpdateShutdown();
    service_->setUpdateShutdownInProgress(true);
    log_.notice(QStringLiteral("Update shutdown: begin — XPC disabled for the rest of this process"));

    // The acknowledgement is awaited for at most 3 s; a late outcome is still
    // logged when it comes.
    auto answered = std::make_shared<CancellationSource>();
    // The lambda captures nothing and takes what it needs as parameters. Parameters are kept in
    // the coroutine's frame, whereas captures would live in the closure, which is gone when this
    // method ends while a late answer may still be pending.
    auto prepare = [](QPointer<DaemonManager> self, std::shared_ptr<CancellationSource> answered) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        // A copy, so that the outcome can be logged even if the manager is destroyed during the
        // send.
        const log::Logger log = self->log_;
        try {
            const EngineCommand prepareCommand = command::PrepareForUpdate{};
            co_await self->send(prepareCommand);
            log.notice(QStringLiteral("Update shutdown: prepareForUpdate acknowledged"));
        } catch (const DaemonClientError& error) {
            log.notice(QStringLiteral("Update shutdown: prepareForUpdate failed (%1) — SIGTERM fallback takes over"),
                       {log::pub(error.description())});
        }
        // Reached after an acknowledgement and after a DaemonClientError alike: either one ends
        // the wait below early.
        answered->cancel();
    };
    // Detached, so the wait can give up while the command itself goes on.
    startDetached(prepare(self, answered), QStringLiteral("prepareForUpdate"));
    try {
        const CancellationToken wake = answered->token();
        // Returns normally when the time is up and throws CancelledError when the answer came
        // first. Both lead on to the same steps, which is why the handler is empty.
        co_await options_.clock->sleep(kPrepareForUpdateWait, wake);
    } catch (const CancelledError&) {
    }
    if (!self) {
        co_return;
    }
    // Answered or not, the link closes and the service is stopped.
    connection_->dropConnection();

    // Copied because terminateDaemon suspends and the manager may be gone when the result is
    // logged.
    const log::Logger log = log_;
    const QString outcome = co_await terminateDaemon();
    log.notice(QStringLiteral("Update shutdown: daemon %1"), {log::pub(outcome)});
}

// The returned text completes the log line "Update shutdown: daemon %1"; no decision is taken on
// it, and the install follows in any case.
QCoro::Task<QString> DaemonManager::terminateDaemon() {
    // Polling systemctl blocks for up to seven seconds: off the main thread.
    ProcessRunner* runner = options_.processRunner;
    ProcessHost* host = options_.processHost;
    if (!runner || !host) {
        log_.error(QStringLiteral("Update shutdown: no process control configured"));
        co_return QStringLiteral("not stopped (no process control)");
    }
    // Captures only the two pointers, so the worker never touches the manager. kTermWait and
    // kKillWait bound the stopping.
    auto terminate = [runner, host](const std::atomic<bool>&) {
        ServiceProcessControl control(*runner, *host);
        return control.terminateDaemon(kTermWait, kKillWait);
    };
    const CancellationToken never = CancellationToken::none();
    const QString outcome = co_await onWorker(workers_, terminate, never);
    co_return outcome;
}

}  // namespace quillborn::app
