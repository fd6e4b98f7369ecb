#include "ipc/ipc_server.h"

#include "ipc/socket_location.h"

#include <QFileInfo>

namespace quillborn::ipc {

IpcServerConnection::IpcServerConnection(QLocalSocket* socket, PeerIdentity peer, const log::Logger& logger,
                                         QObject* parent)
    : QObject(parent), m_socket(socket), m_peer(std::move(peer)), m_logger(logger) {
    m_socket->setParent(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &IpcServerConnection::readFrames);
    connect(m_socket, &QLocalSocket::disconnected, this, [this] {
        emit disconnected();
        deleteLater();
    });
    // Bytes may already wait in the socket from before we connected.
    QMetaObject::invokeMethod(this, &IpcServerConnection::readFrames, Qt::QueuedConnection);
}

bool IpcServerConnection::isOpen() const {
    return m_socket->state() == QLocalSocket::ConnectedState;
}

void IpcServerConnection::readFrames() {
    if (!isOpen()) {
        return;
    }
    m_reader.append(m_socket->readAll());
    try {
        QPointer<IpcServerConnection> self(this);
        while (auto frame = m_reader.next()) {
            switch (frame->kind) {
            case FrameKind::execute:
                emit executeReceived(frame->callId, frame->body);
                break;
            case FrameKind::subscribe:
                emit subscribeReceived(frame->callId);
                break;
            default:
                throw FrameError("unexpected frame kind " + std::to_string(int(frame->kind)) + " from the client");
            }
            if (!self || !isOpen()) {
                return;
            }
        }
    } catch (const FrameError& error) {
        m_logger.error("Closing connection of pid %1: %2", {m_peer.pid, log::pub(QString::fromUtf8(error.what()))});
        close();
    }
}

void IpcServerConnection::send(const Frame& frame) {
    if (!isOpen()) {
        return;
    }
    try {
        m_socket->write(encodeFrame(frame));
    } catch (const FrameError& error) {
        m_logger.error("Cannot send to pid %1: %2", {m_peer.pid, log::pub(QString::fromUtf8(error.what()))});
        if (frame.kind == FrameKind::reply) {
            sendErrorReply(frame.callId, QStringLiteral("Encode error: ") + QString::fromUtf8(error.what()));
        }
    }
}

void IpcServerConnection::sendReply(quint64 callId, const QByteArray& responseJSON) {
    send({FrameKind::reply, callId, responseJSON});
}

void IpcServerConnection::sendErrorReply(quint64 callId, const QString& text) {
    send({FrameKind::errorReply, callId, text.toUtf8()});
}

void IpcServerConnection::sendSubscribeReply(quint64 callId, bool subscribed) {
    send({FrameKind::subscribeReply, callId, QByteArray(1, subscribed ? '\1' : '\0')});
}

void IpcServerConnection::sendEvent(const QByteArray& eventJSON) {
    send({FrameKind::event, 0, eventJSON});
}

void IpcServerConnection::close() {
    m_socket->abort();
}

IpcServer::IpcServer(PeerPolicy policy, log::Logger logger, QObject* parent)
    : QObject(parent), m_policy(std::move(policy)), m_logger(std::move(logger)) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &IpcServer::acceptPending);
}

bool IpcServer::listen(const QString& socketPath) {
    if (socketPath.isEmpty()) {
        m_error = QStringLiteral("no socket path (XDG_RUNTIME_DIR is not set)");
        return false;
    }
    if (!preparePrivateFolder(QFileInfo(socketPath).absolutePath(), &m_error)) {
        return false;
    }
    if (QFileInfo::exists(socketPath)) {
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(1000)) {
            m_error = QStringLiteral("another process already serves %1").arg(socketPath);
            return false;
        }
        QLocalServer::removeServer(socketPath);
    }
    if (!m_server.listen(socketPath)) {
        m_error = m_server.errorString();
        return false;
    }
    return true;
}

bool IpcServer::listenOnDescriptor(qintptr descriptor) {
    if (!m_server.listen(descriptor)) {
        m_error = m_server.errorString();
        return false;
    }
    return true;
}

void IpcServer::acceptPending() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        const auto peer = identifyPeer(socket->socketDescriptor());
        if (const auto reason = refusalReason(peer, m_policy)) {
            m_logger.error("Refused connection: %1", {log::pub(*reason)});
            socket->abort();
            socket->deleteLater();
            continue;
        }
        emit connectionAccepted(new IpcServerConnection(socket, *peer, m_logger, this));
    }
}

}  // namespace quillborn::ipc
