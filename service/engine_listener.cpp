#include "service/engine_listener.h"

#include "service/engine_service.h"
#include "service/engine_services.h"
#include "service/service_log.h"

namespace quillborn {

EngineListener::EngineListener(EngineServices& services, ipc::PeerPolicy peers, QObject* parent)
    : QObject(parent), m_services(services), m_dispatcher(services), m_log(serviceLogger("main")),
      m_server(std::move(peers), m_log) {
    connect(&m_server, &ipc::IpcServer::connectionAccepted, this, &EngineListener::accept);
}

bool EngineListener::listen(const QString& socketPath, int activatedDescriptor) {
    if (activatedDescriptor >= 0) {
        return m_server.listenOnDescriptor(activatedDescriptor);
    }
    return m_server.listen(socketPath);
}

void EngineListener::accept(ipc::IpcServerConnection* connection) {
    m_log.info("Accepting new XPC connection from pid %1", {connection->peer().pid});
    new EngineService(m_services, m_dispatcher, connection);
    const log::Logger logger = m_log;
    connect(connection, &ipc::IpcServerConnection::disconnected, this,
            [logger] { logger.info("XPC connection invalidated"); });
}

}  // namespace quillborn
