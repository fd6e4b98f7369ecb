#include "ipc/ipc_server.h"

#include "ipc/socket_location.h"

#include <QFileInfo>

namespace quillborn::ipc {

IpcServerConnection::IpcServerConnection(QLocalSocket* socket, PeerIdentity peer, const log::Logger& logger,
                                         QObject* parent)
    : QObject(parent), socket_(socket), peer_(std::move(peer)), logger_(logger) {
    socket_->setParent(this);
    connect(socket_, &QLocalSocket::readyRead, this, &IpcServerConnection::readFrames);
    connect(socket_, &QLocalSocket::disconnected, this, [this] {
        emit disconnected();
        deleteLater();
    });
    // Bytes may already wait in the socket from before we connected.
    QMetaObject::invokeMethod(this, &IpcServerConnection::readFrames, Qt::QueuedConnection);
}

bool IpcServerConnection::isOpen() const {
    return socket_->state() == QLocalSocket::ConnectedState;
}

void IpcServerConnection::readFrames() {
    if (!isOpen()) {
        return;
    }
    reader_.append(socket_->readAll());
    try {
        QPointer<IpcServerConnection> self(this);
        while (auto frame = reader_.next()) {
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
        logger_.error("Closing connection of pid %1: %2", {peer_.pid, log::pub(QString::fromUtf8(error.what()))});
        close();
    }
}

void IpcServerConnection::send(const Frame& frame) {
    if (!isOpen()) {
        return;
    }
    try {
        socket_->write(encodeFrame(frame));
    } catch (const FrameError& error) {
        logger_.error("Cannot send to pid %1: %2", {peer_.pid, log::pub(QString::fromUtf8(error.what()))});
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
    socket_->abort();
}

IpcServer::IpcServer(PeerPolicy policy, log::Logger logger, QObject* parent)
    : QObject(parent), policy_(std::move(policy)), logger_(std::move(logger)) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &IpcServer::acceptPending);
}

bool IpcServer::listen(const QString& socketPath) {
    if (socketPath.isEmpty()) {
        error_ = QStringLiteral("no socket path (XDG_RUNTIME_DIR is not set)");
        return false;
    }
    if (!preparePrivateFolder(QFileInfo(socketPath).absolutePath(), &error_)) {
        return false;
    }
    if (QFileInfo::exists(socketPath)) {
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(1000)) {
            error_ = QStringLiteral("another process already serves %1").arg(socketPath);
            return false;
        }
        QLocalServer::removeServer(socketPath);
    }
    if (!server_.listen(socketPath)) {
        error_ = server_.errorString();
        return false;
    }
    return true;
}

bool IpcServer::listenOnDescriptor(qintptr descriptor) {
    if (!server_.listen(descriptor)) {
        error_ = server_.errorString();
        return false;
    }
    return true;
}

void IpcServer::acceptPending() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        const auto peer = identifyPeer(socket->socketDescriptor());
        if (const auto reason = refusalReason(peer, policy_)) {
            logger_.error("Refused connection: %1", {log::pub(*reason)});
            socket->abort();
            socket->deleteLater();
            continue;
        }
        emit connectionAccepted(new IpcServerConnection(socket, *peer, logger_, this));
    }
}

}  // namespace quillborn::ipc
