#pragma once

// The service's end of the socket, played by a test: an IpcServer that
// records every command and subscription and answers as the test scripts it.
//
//   ScriptedServiceEnd service(dir.filePath("service.sock"));
//   service.answer = [](const EngineCommand& c) -> std::optional<EngineResponse> { return response::Ok{}; };
//   service.sendEvent(event::NetworkChanged{.connected = false});
//
// The test program itself is the trusted peer on both sides.

#include "contract/engine_command.h"
#include "contract/engine_event.h"
#include "contract/engine_response.h"
#include "core/log.h"
#include "ipc/ipc_server.h"

#include <QList>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace quillborn::app {

class ScriptedServiceEnd {
public:
    explicit ScriptedServiceEnd(QString socketPath);
    ~ScriptedServiceEnd();

    // nullopt: stay silent (the call runs into its time limit).
    std::function<std::optional<EngineResponse>(const EngineCommand&)> answer = [](const EngineCommand&) {
        return std::optional<EngineResponse>(response::Ok{});
    };
    bool acceptSubscriptions = true;
    // Answers every command of `kind` with `response` (nullopt: silence),
    // ahead of `answer`.
    void answerFor(EngineCommand::Kind kind, std::optional<EngineResponse> response);

    bool start();
    // Closes every connection and stops listening, as a dying service would.
    void stop();

    void sendEvent(const EngineEvent& event);
    void sendEventBytes(const QByteArray& bytes);
    // Answers a command that was held (answer returned nullopt) later.
    void reply(quint64 callId, const EngineResponse& response);

    const QString& socketPath() const { return socketPath_; }
    QList<EngineCommand::Kind> commandKinds() const;
    int count(EngineCommand::Kind kind) const;
    QList<EngineCommand> commands;
    QList<quint64> heldCalls;
    int subscriptions = 0;
    int connectionsAccepted = 0;

private:
    QString socketPath_;
    std::unique_ptr<ipc::IpcServer> server_;
    QList<QPointer<ipc::IpcServerConnection>> connections_;
    QPointer<ipc::IpcServerConnection> subscriber_;
    std::map<EngineCommand::Kind, std::optional<EngineResponse>> answersByKind_;
};

}  // namespace quillborn::app
