/*
 * Lets one process own a lock file and a local socket, and lets later ones pass it a line of text.
 * claim() must come first: it takes the lock, and only the holder goes on to create the socket. In
 * the owner, accept() checks who connected and serve() reads the line, answers and emits
 * requestReceived. In the other process, handOff() writes the line and waits for that answer.
 */
#include "ui/shell/single_instance.h"

#include "contract/branding.h"
#include "ipc/peer_check.h"
#include "ipc/socket_location.h"

#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace quillborn::ui {

QString SingleInstance::defaultSocketPath() {
    return ipc::socketPathInRuntimeDir(Branding::bundleIdentifier() + QStringLiteral(".app"));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), log_(log::kLibrarySubsystem, QStringLiteral("Launch")) {}

SingleInstance::~SingleInstance() {
    if (server_) {
        // The socket has to close while lock_ is still held. Left to the QObject base, it would
        // close after the lock is gone and could remove a socket file that the next launch has
        // just made.
        server_->close();
    }
}

SingleInstance::Role SingleInstance::claim() {
    if (socketPath_.isEmpty()) {
        log_.error(QStringLiteral("No runtime folder: running without the single-instance check"));
        return Role::Alone;
    }
    QString why;
    if (!ipc::preparePrivateFolder(QFileInfo(socketPath_).path(), &why)) {
        log_.error(QStringLiteral("Single-instance folder unusable (%1): running alone"), {log::pub(why)});
        return Role::Alone;
    }
    // The lock decides who is first; the socket alone cannot (a stale one
    // from a crashed instance looks like a live one until connected to).
    lock_ = std::make_unique<QLockFile>(socketPath_ + QStringLiteral(".lock"));
    // Zero turns off staleness by age, so an instance that has run for days keeps its lock; one
    // left by a dead process can still be taken over.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return Role::Secondary;
    }
    // With the lock held, a socket file still here is a leftover, and listen() would fail on it.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        log_.error(QStringLiteral("Single-instance socket %1 failed: %2"),
                   {log::pub(socketPath_), log::pub(server_->errorString())});
        return Role::Alone;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return Role::Primary;
}

bool SingleInstance::handOff(const QByteArray& request) {
    const QDeadlineTimer deadline(kHandOffLimit);
    // The first instance may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketPath_);
        if (!socket.waitForConnected(int(deadline.remainingTime()))) {
            QThread::msleep(50);
            continue;
        }
        socket.write(request + '\n');
        if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) {
            return false;
        }
        while (!socket.canReadLine() && socket.waitForReadyRead(int(deadline.remainingTime()))) {
        }
        return socket.readLine().trimmed() == "ok";
    }
    return false;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Connected before the user check, so a refused socket is deleted too: abort() emits
        // disconnected.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const std::optional<ipc::PeerIdentity> peer = ipc::identifyPeer(socket->socketDescriptor());
        if (!peer || peer->uid != ::getuid()) {
            log_.error(QStringLiteral("Refused a launch request from another user"));
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
        // The line may have arrived before readyRead was connected, so look once right away.
        serve(socket);
    }
}

void SingleInstance::serve(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequest) {
            socket->abort();
        }
        return;
    }
    const QByteArray request = socket->readLine(kMaxRequest + 1).trimmed();
    socket->write("ok\n");
    // Bytes still waiting are written before the socket closes, so the answer gets out.
    socket->disconnectFromServer();
    emit requestReceived(request);
}

}  // namespace quillborn::ui
