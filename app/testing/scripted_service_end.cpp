/*
 * Runs a real IPC server inside the test and answers commands from a script. An incoming command
 * is decoded, recorded, and matched first against the answers per kind, then against the general
 * `answer` function. Without a response, its id is held until the test calls reply. Events go to
 * the connection that last subscribed successfully.
 */
#include "app/testing/scripted_service_end.h"

#include <QCoreApplication>

namespace quillborn::app {

ScriptedServiceEnd::ScriptedServiceEnd(QString socketPath) : socketPath_(std::move(socketPath)) {}

ScriptedServiceEnd::~ScriptedServiceEnd() {
    stop();
}

bool ScriptedServiceEnd::start() {
    server_ = std::make_unique<ipc::IpcServer>(ipc::PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()}),
                                               log::Logger(log::kDaemonSubsystem, QStringLiteral("test")));
    QObject::connect(server_.get(), &ipc::IpcServer::connectionAccepted, [this](ipc::IpcServerConnection* c) {
        ++connectionsAccepted;
        connections_.append(c);
        QObject::connect(c, &ipc::IpcServerConnection::executeReceived, [this, c](quint64 id, QByteArray body) {
            const EngineCommand command = EngineCommand::decodeJson(body);
            commands.append(command);
            const auto scripted = answersByKind_.find(command.kind());
            // An entry found with nullopt means silence; it does not fall back to `answer`.
            const std::optional<EngineResponse> response =
                scripted != answersByKind_.end() ? scripted->second : answer(command);
            if (!response) {
                heldCalls.append(id);
                return;
            }
            c->sendReply(id, response->encodeJson());
        });
        QObject::connect(c, &ipc::IpcServerConnection::subscribeReceived, [this, c](quint64 id) {
            ++subscriptions;
            if (acceptSubscriptions) {
                // A later accepted subscription replaces the earlier one, so just one connection
                // receives events.
                subscriber_ = c;
            }
            c->sendSubscribeReply(id, acceptSubscriptions);
        });
    });
    return server_->listen(socketPath_);
}

void ScriptedServiceEnd::stop() {
    // The list is emptied before closing, so code that runs during close() finds no old
    // connections. The pointers turn null when a connection has already been deleted.
    for (const QPointer<ipc::IpcServerConnection>& c : std::exchange(connections_, {})) {
        if (c) {
            c->close();
        }
    }
    server_.reset();
}

void ScriptedServiceEnd::answerFor(EngineCommand::Kind kind, std::optional<EngineResponse> response) {
    answersByKind_[kind] = std::move(response);
}

void ScriptedServiceEnd::sendEvent(const EngineEvent& event) {
    sendEventBytes(event.encodeJson());
}

void ScriptedServiceEnd::sendEventBytes(const QByteArray& bytes) {
    // Without a live subscriber the event is dropped silently, not queued for a later one.
    if (subscriber_) {
        subscriber_->sendEvent(bytes);
    }
}

void ScriptedServiceEnd::reply(quint64 callId, const EngineResponse& response) {
    // A held id does not say which connection it came from, so the reply goes out on every open
    // one. The id stays in heldCalls afterwards.
    for (const QPointer<ipc::IpcServerConnection>& c : connections_) {
        if (c && c->isOpen()) {
            c->sendReply(callId, response.encodeJson());
        }
    }
}

QList<EngineCommand::Kind> ScriptedServiceEnd::commandKinds() const {
    QList<EngineCommand::Kind> kinds;
    for (const EngineCommand& c : commands) {
        kinds.append(c.kind());
    }
    return kinds;
}

int ScriptedServiceEnd::count(EngineCommand::Kind kind) const {
    // Counts all commands since construction, as neither stop nor start clears the record.
    return static_cast<int>(commandKinds().count(kind));
}

}  // namespace quillborn::app
