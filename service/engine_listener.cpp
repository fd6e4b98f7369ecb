/*
 * Connects the IPC server to the engine: peers are admitted by the policy given at construction,
 * and each accepted connection gets an EngineService of its own, all working on the same services
 * and dispatcher.
 */
#include "service/engine_listener.h"

#include "service/engine_service.h"
#include "service/engine_services.h"
#include "service/service_log.h"

namespace quillborn {

EngineListener::EngineListener(EngineServices& services, ipc::PeerPolicy peers, QObject* parent)
    : QObject(parent),
      services_(services),
      dispatcher_(services),
      log_(serviceLogger("main")),
      server_(std::move(peers), log_) {
    connect(&server_, &ipc::IpcServer::connectionAccepted, this, &EngineListener::accept);
}

bool EngineListener::listen(const QString& socketPath, int activatedDescriptor) {
    // A negative descriptor means no socket was handed over, so the path is used; 0 already counts
    // as a descriptor.
    if (activatedDescriptor >= 0) {
        return server_.listenOnDescriptor(activatedDescriptor);
    }
    return server_.listen(socketPath);
}

void EngineListener::accept(ipc::IpcServerConnection* connection) {
    log_.info("Accepting new XPC connection from pid %1", {connection->peer().pid});
    new EngineService(services_, dispatcher_, connection);
    // The lambda holds its own copy of the logger and needs nothing from the listener.
    const log::Logger logger = log_;
    connect(connection, &ipc::IpcServerConnection::disconnected, this,
            [logger] { logger.info("XPC connection invalidated"); });
}

}  // namespace quillborn
