// A service that went away: the screens are told, and it is brought back by
// whoever started it (this application, or the user service manager), a few
// times a minute at most. The connection re-subscribes on its own; once it
// has, runs a process that died left unfinished are forgotten, and
// serviceReturned tells the shell to run the signed-in follow-ups.

#include "app/daemon_manager.h"
#include "core/on_worker.h"

namespace quillborn::app {

void DaemonManager::followServiceReachability(bool reachable) {
    activity_->setServiceReachable(reachable);
    if (reachable) {
        log_.info(QStringLiteral("Daemon answers again"));
    } else {
        log_.error(QStringLiteral("Daemon unreachable — re-subscribing until it answers"));
    }
}

QCoro::Task<void> DaemonManager::reviveService(QString reason) {
    QPointer<DaemonManager> self(this);
    ProcessRunner* runner = options_.processRunner;
    if (serviceStarter_ == ServiceStarter::none || !runner || connection_->updateShutdownInProgress()) {
        co_return;
    }
    const std::chrono::nanoseconds now = options_.clock->monotonic();
    serviceStarts_.removeIf([now](std::chrono::nanoseconds at) { return now - at >= kServiceStartWindow; });
    if (serviceStarts_.size() >= kServiceStartsPerWindow) {
        log_.error(
            QStringLiteral("Daemon lost (%1) — not started again: %2 starts within %3 s already"),
            {log::pub(reason), log::pub(qint64(serviceStarts_.size())), log::pub(qint64(kServiceStartWindow.count()))});
        co_return;
    }
    struct Outcome {
        bool listening = false;  // something answers on the socket: nothing to start
        QString failure;
    };
    const bool byApplication = serviceStarter_ == ServiceStarter::application;
    auto start = [runner, byApplication, directory = options_.unitDirectory, program = options_.serviceProgram,
                  arguments = options_.serviceArguments,
                  socket = options_.connection.socketPath](const std::atomic<bool>&) {
        Outcome outcome;
        // A service that closed only our connection, or a socket the user
        // service manager holds, needs no start.
        if (AgentRegistration::socketAcceptsConnections(socket)) {
            outcome.listening = true;
            return outcome;
        }
        AgentRegistration registration(*runner, directory);
        outcome.failure = byApplication ? registration.startDirectly(program, arguments, socket, kDirectStartWait)
                                        : registration.startUnits();
        return outcome;
    };
    const CancellationToken never = CancellationToken::none();
    const Outcome outcome = co_await onWorker(workers_, start, never);
    if (!self || outcome.listening) {
        co_return;
    }
    serviceStarts_.append(now);
    const QString how = byApplication ? QStringLiteral("started it again")
                                      : QStringLiteral("asked the user service manager to start it");
    if (outcome.failure.isEmpty()) {
        log_.notice(QStringLiteral("Daemon lost (%1) — %2 (start %3 of at most %4 within %5 s)"),
                    {log::pub(reason), log::pub(how), log::pub(qint64(serviceStarts_.size())),
                     log::pub(qint64(kServiceStartsPerWindow)), log::pub(qint64(kServiceStartWindow.count()))});
    } else {
        log_.error(QStringLiteral("Daemon lost (%1) — could not bring it back: %2"),
                   {log::pub(reason), log::pub(outcome.failure)});
    }
}

QCoro::Task<void> DaemonManager::greetReturnedService() {
    QPointer<DaemonManager> self(this);
    const std::optional<qint64> before = daemonPid_;
    co_await ping();
    if (!self) {
        co_return;
    }
    if (before && daemonPid_ && *before != *daemonPid_) {
        forgetRunsOfLostService();
    }
    emit serviceReturned();
}

void DaemonManager::forgetRunsOfLostService() {
    // No event will end them: the process that ran them is gone. Nothing is
    // known of a run until the new process reports one; no history entry or
    // notification is made for them.
    bool forgot = false;
    if (activity_->backupRun().isRunning()) {
        activity_->setBackupState(std::nullopt);
        meterStops(backupMeter_);
        forgot = true;
    }
    if (activity_->restoreRun().isMoving() || activity_->restoreRun().phase == RestoreRun::Phase::Paused) {
        activity_->setRestoreState(std::nullopt);
        meterStops(restoreMeter_);
        forgot = true;
    }
    if (activity_->photosBackupRun().isRunning()) {
        activity_->setPhotosState(std::nullopt);
        meterStops(photosMeter_);
        forgot = true;
    }
    if (activity_->photosRestoreRun().isMoving()) {
        activity_->setPhotosRestoreState(std::nullopt);
        forgot = true;
    }
    if (forgot) {
        log_.notice(QStringLiteral("Daemon restarted — the runs it last reported are forgotten"));
        // An update held back for a restore that died goes ahead.
        resumePostponedInstall();
    }
}

}  // namespace quillborn::app
