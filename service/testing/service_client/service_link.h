#pragma once

// The command-line client's one connection to a running service, over the
// real socket with the same peer check the application uses:
//
//   ServiceLink link{{.socketPath = ..., .serviceProgram = ...}};
//   co_await link.subscribe();                          // events queue up from here
//   EngineResponse r = co_await link.send(command::Ping{});
//   std::optional<EngineEvent> e = co_await link.nextEvent(deadline);
//
// Transport failures and undecodable replies throw ToolError; a `failure`
// reply is returned like any other answer. Main thread only.

#include "contract/engine_command.h"
#include "contract/engine_event.h"
#include "contract/engine_response.h"
#include "core/clock.h"
#include "ipc/ipc_client.h"

#include <qcoro/qcorotask.h>

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <memory>
#include <optional>
#include <stdexcept>

namespace quillborn::tool {

// A step of the tool could not be done; the text says why, for the user.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

struct ServiceLinkOptions {
    QString socketPath;
    QString serviceProgram;  // the program the listener must be
};

class ServiceLink : public QObject {
    Q_OBJECT
public:
    explicit ServiceLink(ServiceLinkOptions options, QObject* parent = nullptr);
    ~ServiceLink() override;

    QCoro::Task<EngineResponse> send(EngineCommand command);
    // Sends and insists on a reply case; a failure or another case throws
    // with the reply's text.
    template <class Reply>
    QCoro::Task<Reply> sendExpecting(EngineCommand command);

    QCoro::Task<void> subscribe();
    // The oldest event not yet taken, waiting until `deadline` at most.
    QCoro::Task<std::optional<EngineEvent>> nextEvent(QDeadlineTimer deadline);

private:
    static QString describe(const EngineResponse& response);

    SystemClock clock_;
    std::unique_ptr<ipc::IpcClient> client_;
    QList<EngineEvent> events_;
    bool interrupted_ = false;
};

template <class Reply>
QCoro::Task<Reply> ServiceLink::sendExpecting(EngineCommand command) {
    const QString name = command.caseName();
    const EngineResponse response = co_await send(command);
    if (!response.is<Reply>()) {
        throw ToolError(name + QStringLiteral(": ") + describe(response));
    }
    Reply reply = response.as<Reply>();
    co_return reply;
}

}  // namespace quillborn::tool
