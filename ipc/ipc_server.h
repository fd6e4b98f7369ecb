#pragma once

// The service's end of the local socket: accepts connections, refuses peers
// that fail the peer check before reading a byte from them, and turns each
// accepted connection's byte stream into calls (IpcServerConnection).
//
//   IpcServer server{PeerPolicy::forPrograms({appPath}), logger};
//   connect(&server, &IpcServer::connectionAccepted, ..., [](IpcServerConnection* c) { ... });
//   server.listen(socketPathInRuntimeDir(name));   // or listenOnDescriptor(activated fd)
//
// Main thread only. Up to maxConnections connections at once; each may have
// any number of calls in flight, answered in any order by call id. Every
// refusal is logged with the peer's pid and program, at most once a minute
// per program (RefusalLog).
//
// The listening socket is our own (not QLocalServer's, which closes it for
// good when accept() fails): a failure to accept is logged once and the
// socket keeps listening. When the process is out of descriptors, a spare one
// is given up to take the waiting connection and close it at once, so the
// client hears a closed connection instead of waiting, and the next client
// is served as soon as descriptors are free again.

#include "core/log.h"
#include "ipc/frame.h"
#include "ipc/peer_check.h"
#include "ipc/read_budget.h"
#include "ipc/refusal_log.h"
#include "ipc/socket_writer.h"

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <memory>

namespace quillborn::ipc {

class IpcServerConnection : public QObject {
    Q_OBJECT
public:
    // Frames above kMaxCommandFrameBytes are refused, and large ones are read
    // only while `budget` (shared with the server's other connections) allows.
    IpcServerConnection(QLocalSocket* socket, PeerIdentity peer, const log::Logger& logger,
                        std::shared_ptr<ReadBudget> budget, QObject* parent);
    // With a budget of its own.
    IpcServerConnection(QLocalSocket* socket, PeerIdentity peer, const log::Logger& logger, QObject* parent);
    ~IpcServerConnection() override;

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
    // At a frame's start: checks its length and takes its share of the
    // budget. False when it has to wait (for bytes or budget) or was refused.
    bool startFrame();
    void handOver(const Frame& frame);
    void giveBackBudget();
    void send(const Frame& frame);

    QLocalSocket* socket_;
    PeerIdentity peer_;
    log::Logger logger_;
    FrameReader reader_{kMaxCommandFrameBytes};
    std::shared_ptr<ReadBudget> budget_;
    qint64 frameLeft_ = 0;  // bytes of the current frame not read yet (0: at a frame's start)
    qint64 budgetHeld_ = 0;
    // Frames leave through this, never through the socket's own buffer: a
    // reply of a hundred megabytes (a large file tree) is handed to the
    // kernel off this thread as the peer reads, and never copied.
    SocketWriter writer_;
};

class IpcServer : public QObject {
    Q_OBJECT
public:
    // One application holds a connection or two; a few dozen leave room for
    // reconnects while old connections wind down. A connection beyond this is
    // refused, so that no client can use up the service's descriptors.
    static constexpr int maxConnections = 32;

    IpcServer(PeerPolicy policy, log::Logger logger, QObject* parent = nullptr);
    ~IpcServer() override;

    // Binds the socket (its folder made private first). A stale socket file
    // is replaced; a socket another live process serves is not. False with
    // errorString() on failure.
    bool listen(const QString& socketPath);
    // Serves a socket that is already listening (systemd socket activation).
    bool listenOnDescriptor(qintptr descriptor);

    // Times the once-a-minute limit of refusal lines (RefusalLog).
    void setClock(const Clock& clock) { refusals_.setClock(clock); }

    QString errorString() const { return error_; }
    QString socketPath() const { return path_; }
    int connectionCount() const { return connections_; }

signals:
    // An accepted, checked connection. The server owns it; it is deleted
    // after its disconnected() signal.
    void connectionAccepted(quillborn::ipc::IpcServerConnection* connection);

private:
    bool serve(int descriptor);
    void acceptPending();
    // Takes a waiting connection with the spare descriptor and closes it;
    // false when nobody was waiting.
    bool refuseWithSpareDescriptor();
    void noteAcceptFailure(int error);
    void accept(int descriptor);

    PeerPolicy policy_;
    log::Logger logger_;
    std::shared_ptr<ReadBudget> readBudget_;
    QString error_;
    QString path_;
    bool removePathOnClose_ = false;
    int listener_ = -1;
    int spare_ = -1;  // kept open to be given up when descriptors run out
    std::unique_ptr<QSocketNotifier> notifier_;
    int connections_ = 0;
    bool acceptFailing_ = false;  // a failure was logged; cleared by the next accepted connection
    RefusalLog refusals_;
};

}  // namespace quillborn::ipc
