#pragma once

// The service's end of one accepted connection: decodes each command, waits
// for the start-up bootstrap, has the router run it on the main thread
// and sends the encoded response back under the command's call id. Commands
// are not serialised: replies leave in the order the commands finish.
//
// A connection that subscribes becomes the process's event sink (the last
// subscriber wins) and first receives the current network state, before the
// reply to its subscribe.
//
// It reaches the process-wide services only through the router and the owner
// it is given; the owner knows it only as an EventSink.

#include "contract/engine_command.h"
#include "contract/engine_event.h"
#include "contract/engine_protocol.h"
#include "contract/engine_response.h"
#include "core/log.h"
#include "ipc/ipc_server.h"
#include "service/event_sink.h"

#include <qcoro/qcorotask.h>

#include <QPointer>

class QThreadPool;

namespace quillborn {

class CommandRouter;
class ServiceRoot;

class EngineService : public EventSink, public EngineProtocol {
    Q_OBJECT
public:
    // Lives as long as the connection (it is the connection's child). Large
    // commands are decoded on `largeCommandDecoder`, which outlives it.
    EngineService(ServiceRoot& root, CommandRouter& router, QThreadPool& largeCommandDecoder,
                  ipc::IpcServerConnection* connection);

    void executeWithCommandJSON(QByteArray commandJSON, ReplyHandler reply) override;
    void subscribeToEventsWithReply(SubscribeReplyHandler reply) override;

    void emitEvent(const EngineEvent& event) override;

    static void encodeAndReply(const EngineResponse& response, const ReplyHandler& reply, const log::Logger& logger);

private:
    static void replyDecodeError(const QString& error, const ReplyHandler& reply, const log::Logger& logger);
    static QCoro::Task<void> decodeOnWorkerAndRun(ServiceRoot* root, CommandRouter* router, QThreadPool* decoder,
                                                  QByteArray commandJSON, ReplyHandler reply, log::Logger logger);
    static QCoro::Task<void> runCommand(ServiceRoot* root, CommandRouter* router, EngineCommand command,
                                        ReplyHandler reply, log::Logger logger);

    ServiceRoot& root_;
    CommandRouter& router_;
    QThreadPool& largeCommandDecoder_;
    QPointer<ipc::IpcServerConnection> connection_;
    bool subscribed_ = false;  // the application's event sink is this connection
    log::Logger log_;
};

}  // namespace quillborn
