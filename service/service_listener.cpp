/*
 * Joins the socket server to the service: an accepted connection gets an EngineService that shares
 * the listener's router and its decoder pool.
 */
#include "service/service_listener.h"

#include "service/engine_service.h"
#include "service/service_log.h"
#include "service/service_root.h"

namespace quillborn {

ServiceListener::ServiceListener(ServiceRoot& root, ipc::PeerPolicy peers, QObject* parent)
    : QObject(parent), root_(root), router_(root), log_(serviceLogger("main")), server_(std::move(peers), log_) {
    largeCommandDecoder_.setMaxThreadCount(1);
    // The server runs on the same clock as the services, so a substituted clock governs both.
    server_.setClock(root.clock());
    connect(&server_, &ipc::IpcServer::connectionAccepted, this, &ServiceListener::accept);
}

bool ServiceListener::listen(const QString& socketPath, int activatedDescriptor) {
    // Descriptor 0 counts as given; only a negative value leads to binding the path.
    if (activatedDescriptor >= 0) {
        return server_.listenOnDescriptor(activatedDescriptor);
    }
    return server_.listen(socketPath);
}

void ServiceListener::accept(ipc::IpcServerConnection* connection) {
    log_.info("Accepting new XPC connection from pid %1", {connection->peer().pid});
    new EngineService(root_, router_, largeCommandDecoder_, connection);
    // The lambda captures a copy of the logger and so does not reach into the listener.
    const log::Logger logger = log_;
    connect(connection, &ipc::IpcServerConnection::disconnected, this,
            [logger] { logger.info("XPC connection invalidated"); });
}

}  // namespace quillborn
