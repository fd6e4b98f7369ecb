// A service that went away: the screens are told, and it is brought back by
// whoever started it (this application, or the user service manager), a few
// times a minute at most. The connection re-subscribes on its own; once it
// has, serviceReturned tells the shell to run the signed-in follow-ups.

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
    const Outcome outcome = co_await onWorker(*workers_, start, never);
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

}  // namespace quillborn::app
