#pragma once

// The service's end of one accepted connection: decodes each command, waits
// for the start-up bootstrap, has the dispatcher run it on the main thread
// and sends the encoded response back under the command's call id. Commands
// are not serialised: replies leave in the order the commands finish.
//
// A connection that subscribes becomes the process's event receiver (the
// last subscriber wins) and first receives the current network state, before
// the reply to its subscribe.

#include "contract/engine_command.h"
#include "contract/engine_event.h"
#include "contract/engine_protocol.h"
#include "contract/engine_response.h"
#include "core/log.h"
#include "ipc/ipc_server.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>

namespace quillborn {

class CommandDispatcher;
class EngineServices;

class EngineService : public QObject, public EngineProtocol {
    Q_OBJECT
public:
    // Lives as long as the connection (it is the connection's child).
    EngineService(EngineServices& services, CommandDispatcher& dispatcher, ipc::IpcServerConnection* connection);

    void executeWithCommandJSON(QByteArray commandJSON, ReplyHandler reply) override;
    void subscribeToEventsWithReply(SubscribeReplyHandler reply) override;

    // Sends the event to this connection's application, when it subscribed.
    void emitEvent(const EngineEvent& event);

    static void encodeAndReply(const EngineResponse& response, const ReplyHandler& reply, const log::Logger& logger);

private:
    static QCoro::Task<void> runCommand(EngineServices* services, CommandDispatcher* dispatcher, EngineCommand command,
                                        ReplyHandler reply, log::Logger logger);

    EngineServices& services_;
    CommandDispatcher& dispatcher_;
    QPointer<ipc::IpcServerConnection> connection_;
    bool subscribed_ = false;  // the application's event sink is this connection
    log::Logger log_;
};

}  // namespace quillborn
