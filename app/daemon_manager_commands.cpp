// The shapes every command operation shares: one command through send, the
// failure logged, and for a start command the refusal worded for the user.

#include "app/daemon_manager.h"
#include "app/engine_error_text.h"

namespace quillborn::app {

namespace {

// A start refused without a code (such as "Restore already running") is a
// refusal all the same: the caller gets the service's words, not silence.
std::optional<QString> startRefusal(const DaemonClientError& error) {
    if (error.kind() == DaemonClientError::Case::commandRejected) {
        return localizedEngineErrorMessage(*error.rejectionCode());
    }
    if (error.kind() == DaemonClientError::Case::commandFailed) {
        return error.message();
    }
    return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<EngineResponse>> DaemonManager::sendLogged(EngineCommand command, const char* failureFormat) {
    // The logger is copied: the manager may be gone when the answer comes.
    const log::Logger log = log_;
    try {
        EngineResponse reply = co_await send(command);
        co_return reply;
    } catch (const DaemonClientError& error) {
        log.error(QString::fromUtf8(failureFormat), {error.description()});
    }
    co_return std::nullopt;
}

QCoro::Task<void> DaemonManager::sendAcknowledged(EngineCommand command, const char* failureFormat, QString doneLine) {
    const log::Logger log = log_;
    const std::optional<EngineResponse> reply = co_await sendLogged(command, failureFormat);
    if (reply) {
        log.info(doneLine);
    }
}

QCoro::Task<std::optional<QString>> DaemonManager::sendStart(EngineCommand command, const char* name,
                                                             const char* startedLine) {
    QPointer<DaemonManager> self(this);
    const log::Logger log = log_;
    // The run's progress comes as events; the start goes out even when the
    // subscription could not be made.
    co_await subscribeToEvents();
    if (!self) {
        co_return std::nullopt;
    }
    try {
        co_await send(command);
        log.info(QString::fromUtf8(startedLine));
        co_return std::nullopt;
    } catch (const DaemonClientError& error) {
        if (error.kind() == DaemonClientError::Case::commandRejected) {
            log.info(QStringLiteral("%1 rejected by daemon: %2"),
                     {log::pub(QString::fromUtf8(name)), log::pub(rawValue(*error.rejectionCode()))});
        } else {
            log.error(QStringLiteral("%1 failed: %2"),
                      {log::pub(QString::fromUtf8(name)), log::pub(error.description())});
        }
        std::optional<QString> refusal = startRefusal(error);
        co_return refusal;
    }
}

}  // namespace quillborn::app
