/*
 * Carries each command from a connection's bytes to exactly one reply, and events back to a
 * connection that has subscribed. The command coroutines are static and receive the root, the
 * router and a logger instead of the service, so a command still running when its connection
 * closes can finish without touching a deleted object. Decode and encode errors travel to the
 * caller as text.
 */
#include "service/engine_service.h"

#include "core/json.h"
#include "core/on_worker.h"
#include "core/shared_task.h"
#include "service/command_router.h"
#include "service/service_log.h"
#include "service/service_root.h"

#include <QThreadPool>
#include <variant>

namespace quillborn {

namespace {

// Commands up to this size are decoded at once on the main thread (a ping
// takes microseconds). A larger one (a restore of many chosen items decodes
// for a good part of a second) is decoded on the listener's decoder thread,
// so that no other connection's command waits behind it, and large ones one
// at a time, so that two at once do not cost twice the memory.
constexpr qsizetype kDecodeOnMainThreadBytes = 256 * 1024;

using DecodedCommand = std::variant<EngineCommand, QString>;  // the command, or the decoder's error text

// Turns a decode failure into a value, so the main thread and the worker path handle it alike. It
// uses nothing but its argument, which is what lets it run on another thread.
DecodedCommand decodeCommand(const QByteArray& commandJSON) {
    try {
        return EngineCommand::decodeJson(commandJSON);
    } catch (const json::DecodeError& error) {
        return error.description();
    }
}

}  // namespace

EngineService::EngineService(ServiceRoot& root, CommandRouter& router, QThreadPool& largeCommandDecoder,
                             ipc::IpcServerConnection* connection)
    : EventSink(connection),
      root_(root),
      router_(router),
      largeCommandDecoder_(largeCommandDecoder),
      connection_(connection),
      log_(serviceLogger("EngineService")) {
    connect(connection, &ipc::IpcServerConnection::executeReceived, this, [this](quint64 id, QByteArray body) {
        // The reply may come long after the connection has gone, so the closure holds a guarded
        // pointer and the call id, not the service. The id lets replies leave in another order
        // than the commands came.
        QPointer<ipc::IpcServerConnection> target = connection_;
        executeWithCommandJSON(std::move(body), [target, id](ExecuteReply reply) {
            if (!target) {
                return;  // the application went away; nobody waits for this reply
            }
            if (reply.responseJSON) {
                target->sendReply(id, *reply.responseJSON);
            } else {
                target->sendErrorReply(id, reply.errorText.value_or(QString()));
            }
        });
    });
    connect(connection, &ipc::IpcServerConnection::subscribeReceived, this, [this](quint64 id) {
        QPointer<ipc::IpcServerConnection> target = connection_;
        subscribeToEventsWithReply([target, id](bool subscribed) {
            if (target) {
                target->sendSubscribeReply(id, subscribed);
            }
        });
    });
}

void EngineService::executeWithCommandJSON(QByteArray commandJSON, ReplyHandler reply) {
    // Exactly 262144 bytes are still decoded here; one byte more goes to the worker.
    if (commandJSON.size() > kDecodeOnMainThreadBytes) {
        fireAndForget(decodeOnWorkerAndRun(&root_, &router_, &largeCommandDecoder_, std::move(commandJSON),
                                           std::move(reply), log_),
                      log_, QStringLiteral("a large command"));
        return;
    }
    DecodedCommand decoded = decodeCommand(commandJSON);
    if (const QString* error = std::get_if<QString>(&decoded)) {
        replyDecodeError(*error, reply, log_);
        return;
    }
    const EngineCommand& command = std::get<EngineCommand>(decoded);
    // `command` refers to a local, but runCommand takes its command by value, so the coroutine
    // owns a copy once this function has returned.
    fireAndForget(runCommand(&root_, &router_, command, std::move(reply), log_), log_,
                  QStringLiteral("command ") + command.caseName());
}

void EngineService::replyDecodeError(const QString& error, const ReplyHandler& reply, const log::Logger& logger) {
    logger.error("Failed to decode EngineCommand: %1", {error});
    reply(ExecuteReply{.errorText = QStringLiteral("Decode error: ") + error});
}

QCoro::Task<void> EngineService::decodeOnWorkerAndRun(ServiceRoot* root, CommandRouter* router, QThreadPool* decoder,
                                                      QByteArray commandJSON, ReplyHandler reply, log::Logger logger) {
    // The bytes are moved into the job, so they live as long as the decoding needs them and a
    // large command is not copied.
    auto decode = [json = std::move(commandJSON)](const std::atomic<bool>&) { return decodeCommand(json); };
    const CancellationToken noCancel = CancellationToken::none();
    DecodedCommand decoded = co_await onWorker(*decoder, std::move(decode), noCancel);
    if (const QString* error = std::get_if<QString>(&decoded)) {
        replyDecodeError(*error, reply, logger);
        co_return;
    }
    const EngineCommand command = std::get<EngineCommand>(std::move(decoded));
    co_await runCommand(root, router, command, reply, logger);
}

// Everything needed after a suspension is a parameter held by value, or a pointer to an object
// that must outlive the command.
QCoro::Task<void> EngineService::runCommand(ServiceRoot* root, CommandRouter* router, EngineCommand command,
                                            ReplyHandler reply, log::Logger logger) {
    // A command that arrives during start-up waits here, so handlers never see half-restored
    // state.
    co_await root->waitForBootstrap();
    // For some commands the router hands back finished JSON, which is sent as it is and skips
    // encodeAndReply.
    if (CommandRouter::repliesEncoded(command)) {
        const QByteArray bytes = co_await router->handleEncoded(command);
        reply(ExecuteReply{.responseJSON = bytes});
        co_return;
    }
    const EngineResponse response = co_await router->handle(command);
    encodeAndReply(response, reply, logger);
}

void EngineService::encodeAndReply(const EngineResponse& response, const ReplyHandler& reply,
                                   const log::Logger& logger) {
    QByteArray bytes;
    try {
        bytes = response.encodeJson();
    } catch (const json::EncodeError& error) {
        logger.error("Failed to encode EngineResponse: %1", {error.description()});
        reply(ExecuteReply{.errorText = QStringLiteral("Encode error: ") + error.description()});
        // Without this return the caller would get a second reply, with empty bytes.
        return;
    }
    reply(ExecuteReply{.responseJSON = bytes});
}

void EngineService::subscribeToEventsWithReply(SubscribeReplyHandler reply) {
    // A closed connection is told no and never reaches the root, so the current event sink stays
    // in place.
    if (!connection_ || !connection_->isOpen()) {
        reply(false);
        return;
    }
    // Must be set before the network event below, because emitEvent drops everything while it is
    // false.
    subscribed_ = true;
    log_.info("GUI subscribed to events");
    root_.subscribe(*this);
    emitEvent(event::NetworkChanged{.connected = root_.networkMonitor().isConnected()});
    reply(true);
}

void EngineService::emitEvent(const EngineEvent& event) {
    // Events are not queued: one that comes before the subscription or after the connection has
    // gone is logged and lost. One that cannot be encoded is dropped the same way, and the
    // subscription goes on.
    if (!subscribed_ || !connection_) {
        log_.error("emit: no observer for event %1", {event.caseName()});
        return;
    }
    QByteArray bytes;
    try {
        bytes = event.encodeJson();
    } catch (const json::EncodeError& error) {
        log_.error("Failed to encode event: %1", {error.description()});
        return;
    }
    log_.debug("emit: %1 bytes", {log::pub(qint64(bytes.size()))});
    connection_->sendEvent(bytes);
}

}  // namespace quillborn
