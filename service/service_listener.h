#pragma once

// Accepts the application's connections on the service socket and gives
// each one an EngineService. Peers that fail the peer check are closed by
// the transport before any of their bytes is read.

#include "core/log.h"
#include "ipc/ipc_server.h"
#include "service/command_router.h"

#include <QObject>
#include <QThreadPool>

namespace quillborn {

class ServiceRoot;

class ServiceListener : public QObject {
    Q_OBJECT
public:
    ServiceListener(ServiceRoot& root, ipc::PeerPolicy peers, QObject* parent = nullptr);

    // Binds `socketPath`, or serves `activatedDescriptor` when it is >= 0.
    // False with errorString() on failure.
    bool listen(const QString& socketPath, int activatedDescriptor = -1);
    QString errorString() const { return server_.errorString(); }

private:
    void accept(ipc::IpcServerConnection* connection);

    ServiceRoot& root_;
    CommandRouter router_;
    QThreadPool largeCommandDecoder_;  // one thread: large commands decode one at a time
    log::Logger log_;
    ipc::IpcServer server_;
};

}  // namespace quillborn
