// Registering the service's user units; stopping the service before an
// update is installed, and holding an update back while a restore runs.

#include "app/daemon_manager.h"
#include "core/on_worker.h"

namespace quillborn::app {

QCoro::Task<void> DaemonManager::registerDaemon() {
    QPointer<DaemonManager> self(this);
    ProcessRunner* runner = m_options.processRunner;
    if (!runner) {
        co_return;
    }
    struct Outcome {
        QString failure;
        RegistrationStatus status;
    };
    auto work = [runner, directory = m_options.unitDirectory](const std::atomic<bool>&) {
        AgentRegistration registration(*runner, directory);
        Outcome outcome;
        outcome.failure = registration.registerUnits();
        if (outcome.failure.isEmpty()) {
            outcome.status = registration.status();
        }
        return outcome;
    };
    const CancellationToken never = CancellationToken::none();
    const Outcome outcome = co_await onWorker(*m_workers, work, never);
    if (!self) {
        co_return;
    }
    if (!outcome.failure.isEmpty()) {
        m_log.error(QStringLiteral("Failed to register daemon: %1"), {outcome.failure});
        m_registrationStatus = {RegistrationStatus::Kind::error, outcome.failure};
        notify("registrationStatus");
        co_return;
    }
    m_log.info(QStringLiteral("Daemon registered with SMAppService"));
    m_connection->setSuppressAutoResubscribe(false);
    m_registrationStatus = outcome.status;
    notify("registrationStatus");
    m_log.info(QStringLiteral("Daemon registration status: %1"), {m_registrationStatus.text()});
}

bool DaemonManager::isRestoreInProgress() const {
    using R = RestoreRunStateDTO::Kind;
    using P = PhotosRestoreStateDTO::Kind;
    const bool fileRestore = m_restoreState && (m_restoreState->kind == R::fetchingFileList ||
                                                m_restoreState->kind == R::creatingFolders ||
                                                m_restoreState->kind == R::downloading);
    const bool photosRestore =
        m_photosRestoreState && (m_photosRestoreState->kind == P::fetchingManifest || m_photosRestoreState->kind == P::downloading);
    return fileRestore || photosRestore;
}

void DaemonManager::requestUpdateInstall(std::function<void()> install) {
    if (isRestoreInProgress()) {
        m_log.info(QStringLiteral("Postponing update relaunch — restore in progress"));
        m_pendingUpdateInstall = std::move(install);
        notify("pendingUpdateInstall");
        return;
    }
    m_log.info(QStringLiteral("Update relaunch imminent — shutting down daemon before bundle swap"));
    startDetached(shutdownDaemonThenInstall(std::move(install)), QStringLiteral("update installation"));
}

void DaemonManager::resumePostponedInstall() {
    if (!m_pendingUpdateInstall || isRestoreInProgress()) {
        return;
    }
    std::function<void()> install = std::exchange(m_pendingUpdateInstall, nullptr);
    notify("pendingUpdateInstall");
    m_log.info(QStringLiteral("Restore finished — resuming postponed update installation"));
    startDetached(shutdownDaemonThenInstall(std::move(install)), QStringLiteral("update installation"));
}

QCoro::Task<void> DaemonManager::shutdownDaemonThenInstall(std::function<void()> install) {
    QPointer<DaemonManager> self(this);
    co_await shutdownDaemonForUpdate();
    // The install runs whatever the shutdown reported.
    install();
}

QCoro::Task<void> DaemonManager::shutdownDaemonForUpdate() {
    QPointer<DaemonManager> self(this);
    m_connection->beginUpdateShutdown();
    m_log.notice(QStringLiteral("Update shutdown: begin — XPC disabled for the rest of this process"));

    // The acknowledgement is awaited for at most 3 s; a late outcome is still
    // logged when it comes.
    auto answered = std::make_shared<CancellationSource>();
    auto prepare = [](QPointer<DaemonManager> self, std::shared_ptr<CancellationSource> answered) -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        const log::Logger log = self->m_log;
        try {
            const EngineCommand prepareCommand = command::PrepareForUpdate{};
            co_await self->send(prepareCommand);
            log.notice(QStringLiteral("Update shutdown: prepareForUpdate acknowledged"));
        } catch (const DaemonClientError& error) {
            log.notice(QStringLiteral("Update shutdown: prepareForUpdate failed (%1) — SIGTERM fallback takes over"),
                       {log::pub(error.description())});
        }
        answered->cancel();
    };
    startDetached(prepare(self, answered), QStringLiteral("prepareForUpdate"));
    try {
        const CancellationToken wake = answered->token();
        co_await m_options.clock->sleep(kPrepareForUpdateWait, wake);
    } catch (const CancelledError&) {
    }
    if (!self) {
        co_return;
    }
    // Answered or not, the link closes and the service is stopped.
    m_connection->dropConnection();

    const log::Logger log = m_log;
    const QString outcome = co_await terminateDaemon();
    log.notice(QStringLiteral("Update shutdown: daemon %1"), {log::pub(outcome)});
}

QCoro::Task<QString> DaemonManager::terminateDaemon() {
    // Polling systemctl blocks for up to seven seconds: off the main thread.
    ProcessRunner* runner = m_options.processRunner;
    ProcessHost* host = m_options.processHost;
    if (!runner || !host) {
        m_log.error(QStringLiteral("Update shutdown: no process control configured"));
        co_return QStringLiteral("not stopped (no process control)");
    }
    auto terminate = [runner, host](const std::atomic<bool>&) {
        ServiceProcessControl control(*runner, *host);
        return control.terminateDaemon(kTermWait, kKillWait);
    };
    const CancellationToken never = CancellationToken::none();
    const QString outcome = co_await onWorker(*m_workers, terminate, never);
    co_return outcome;
}

}  // namespace quillborn::app
