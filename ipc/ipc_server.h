#pragma once

// The service's end of the local socket: accepts connections, refuses peers
// that fail the peer check before reading a byte from them, and turns each
// accepted connection's byte stream into calls (IpcServerConnection).
//
//   IpcServer server{PeerPolicy::forPrograms({appPath}), logger};
//   connect(&server, &IpcServer::connectionAccepted, ..., [](IpcServerConnection* c) { ... });
//   server.listen(socketPathInRuntimeDir(name));   // or listenOnDescriptor(activated fd)
//
// Main thread only. Any number of connections at once; each may have any
// number of calls in flight, answered in any order by call id.

#include "core/log.h"
#include "ipc/frame.h"
#include "ipc/peer_check.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>

namespace quillborn::ipc {

class IpcServerConnection : public QObject {
    Q_OBJECT
public:
    IpcServerConnection(QLocalSocket* socket, PeerIdentity peer, const log::Logger& logger, QObject* parent);

    const PeerIdentity& peer() const { return peer_; }
    bool isOpen() const;

    // Each is a no-op once the connection is closed.
    void sendReply(quint64 callId, const QByteArray& responseJSON);
    void sendErrorReply(quint64 callId, const QString& text);
    void sendSubscribeReply(quint64 callId, bool subscribed);
    void sendEvent(const QByteArray& eventJSON);

    // Drops the connection; disconnected() follows.
    void close();

signals:
    void executeReceived(quint64 callId, QByteArray commandJSON);
    void subscribeReceived(quint64 callId);
    // The peer went away or the stream broke; the object is deleted later.
    void disconnected();

private:
    void readFrames();
    void send(const Frame& frame);

    QLocalSocket* socket_;
    PeerIdentity peer_;
    log::Logger logger_;
    FrameReader reader_;
};

class IpcServer : public QObject {
    Q_OBJECT
public:
    IpcServer(PeerPolicy policy, log::Logger logger, QObject* parent = nullptr);

    // Binds the socket (its folder made private first). A stale socket file
    // is replaced; a socket another live process serves is not. False with
    // errorString() on failure.
    bool listen(const QString& socketPath);
    // Serves a socket that is already listening (systemd socket activation).
    bool listenOnDescriptor(qintptr descriptor);

    QString errorString() const { return error_; }
    QString socketPath() const { return server_.fullServerName(); }

signals:
    // An accepted, checked connection. The server owns it; it is deleted
    // after its disconnected() signal.
    void connectionAccepted(quillborn::ipc::IpcServerConnection* connection);

private:
    void acceptPending();

    PeerPolicy policy_;
    log::Logger logger_;
    QLocalServer server_;
    QString error_;
};

}  // namespace quillborn::ipc
