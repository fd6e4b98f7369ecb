/*
 * Listens on a Unix socket, checks each peer and turns its bytes into command and subscription
 * signals. The notifier wakes acceptPending(), which empties the queue; accept() turns away peers
 * past the cap or against the policy and wraps the others in an IpcServerConnection. That object
 * reads frame by frame and emits each request with its call id, which the receiver passes back
 * when it replies. The connections of one server share a ReadBudget, so large frames wait for each
 * other while small ones pass. Slots run inside the read loop and may delete the connection.
 */
#include "ipc/ipc_server.h"

#include "ipc/socket_location.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace quillborn::ipc {

namespace {

// Frames up to this size are read without asking the budget: pings and
// every ordinary command.
constexpr qint64 kUnbudgetedFrameBytes = 1024 * 1024;
// What a socket keeps read ahead of us. Small, so that a connection waiting
// for the budget leaves the rest of a large command in the kernel.
constexpr qint64 kSocketReadAheadBytes = 1024 * 1024;

}  // namespace

// Gives the connection a budget of its own, shared with no other.
IpcServerConnection::IpcServerConnection(QLocalSocket* socket, PeerIdentity peer, const log::Logger& logger,
                                         QObject* parent)
    : IpcServerConnection(socket, std::move(peer), logger, std::make_shared<ReadBudget>(kLargeFramesReadAtOnce),
                          parent) {}

// Takes ownership of the socket. It must be open already, because the writer is given its
// descriptor here.
IpcServerConnection::IpcServerConnection(QLocalSocket* socket, PeerIdentity peer, const log::Logger& logger,
                                         std::shared_ptr<ReadBudget> budget, QObject* parent)
    : QObject(parent),
      socket_(socket),
      peer_(std::move(peer)),
      logger_(logger),
      budget_(std::move(budget)),
      writer_(int(socket->socketDescriptor())) {
    socket_->setParent(this);
    socket_->setReadBufferSize(kSocketReadAheadBytes);
    connect(socket_, &QLocalSocket::readyRead, this, &IpcServerConnection::readFrames);
    // The budget goes back at once instead of in the destructor, since deleteLater() waits for the
    // event loop and other connections may be waiting for the share.
    connect(socket_, &QLocalSocket::disconnected, this, [this] {
        writer_.stop();
        giveBackBudget();
        emit disconnected();
        deleteLater();
    });
    // Queued: a connection giving back its share must hand its own frame on
    // before it (or anyone) reads the next one.
    connect(
        budget_.get(), &ReadBudget::freed, this,
        [this] {
            // Zero means between frames, perhaps turned down by the budget earlier. A connection
            // in the middle of a frame has its share and is driven by readyRead.
            if (frameLeft_ == 0) {
                readFrames();
            }
        },
        Qt::QueuedConnection);
    // Bytes may already wait in the socket from before we connected.
    QMetaObject::invokeMethod(this, &IpcServerConnection::readFrames, Qt::QueuedConnection);
}

IpcServerConnection::~IpcServerConnection() {
    // Covers deletion without a disconnect; otherwise the share would be lost to the other
    // connections.
    giveBackBudget();
}

bool IpcServerConnection::isOpen() const {
    return socket_->state() == QLocalSocket::ConnectedState;
}

void IpcServerConnection::giveBackBudget() {
    if (budgetHeld_ > 0) {
        // Zeroed before it is given, so the disconnect handler and the destructor can both come
        // here without returning a share twice.
        budget_->give(std::exchange(budgetHeld_, 0));
    }
}

// Decides whether the next frame may be read. False means wait for more bytes or for the budget,
// or that the connection was closed.
bool IpcServerConnection::startFrame() {
    if (socket_->bytesAvailable() < kLengthFieldBytes) {
        return false;
    }
    // Peeked, not read: the reader needs the field along with the rest, and a frame waiting for
    // the budget is looked at again later.
    const QByteArray lengthField = socket_->peek(kLengthFieldBytes);
    const qint64 length = qFromBigEndian<quint32>(lengthField.constData());
    // The length counts header and body but not its own field, so less than a header cannot be a
    // frame. It is widened to 64 bits first, so adding the field cannot overflow.
    if (length < kFrameHeaderBytes || length > kMaxCommandFrameBytes) {
        // Refused on its length alone: not one byte of it is taken in.
        logger_.error("Closing connection of pid %1: frame of %2 bytes, the limit is %3",
                      {peer_.pid, log::pub(length), log::pub(kMaxCommandFrameBytes)});
        close();
        return false;
    }
    const qint64 total = kLengthFieldBytes + length;
    // With the 4-byte field, a length of 1048572 makes exactly 1 MiB and passes without the
    // budget; 1048573 has to ask.
    if (total > kUnbudgetedFrameBytes) {
        if (!budget_->take(total)) {
            return false;  // freed() brings us back
        }
        budgetHeld_ = total;
    }
    frameLeft_ = total;
    return true;
}

void IpcServerConnection::readFrames() {
    // A slot may delete this connection during handOver(), so the loop checks self before it
    // touches a member again.
    const QPointer<IpcServerConnection> self(this);
    try {
        while (self && isOpen()) {
            if (frameLeft_ == 0 && !startFrame()) {
                return;
            }
            // What is there, not the whole rest: read() sizes its buffer by what it is asked for.
            const qint64 available = std::min(frameLeft_, socket_->bytesAvailable());
            // Nothing there yet; readyRead brings us back with frameLeft_ unchanged.
            if (available <= 0) {
                return;
            }
            const QByteArray piece = socket_->read(available);
            frameLeft_ -= piece.size();
            reader_.append(piece);
            if (frameLeft_ > 0) {
                continue;
            }
            // Reads stop at the end of the frame, so the reader holds just this one. The share
            // goes back before the hand-over because a slot may delete this object; frame is a
            // local and survives that.
            std::optional<Frame> frame = reader_.next();
            giveBackBudget();
            if (frame) {
                handOver(*frame);
            }
        }
    } catch (const FrameError& error) {
        // Still alive here: handOver() throws only for a kind for which it has emitted nothing.
        logger_.error("Closing connection of pid %1: %2", {peer_.pid, log::pub(QString::fromUtf8(error.what()))});
        close();
    }
}

void IpcServerConnection::handOver(const Frame& frame) {
    switch (frame.kind) {
    case FrameKind::execute:
        emit executeReceived(frame.callId, frame.body);
        break;
    case FrameKind::subscribe:
        emit subscribeReceived(frame.callId);
        break;
    default:
        // Ends in the catch of readFrames(), which closes the connection.
        throw FrameError("unexpected frame kind " + std::to_string(int(frame.kind)) + " from the client");
    }
}

void IpcServerConnection::send(const Frame& frame) {
    // A reply that comes after the client has gone is dropped quietly, so callers need not check
    // first.
    if (!isOpen()) {
        return;
    }
    try {
        writer_.write(encodeFrameHeader(frame), frame.body);
    } catch (const FrameError& error) {
        logger_.error("Cannot send to pid %1: %2", {peer_.pid, log::pub(QString::fromUtf8(error.what()))});
        // Only a reply has a caller waiting for its id. An error reply that fails is not tried
        // again, so this goes one level deep at most.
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
    // Events answer no call, hence id 0; the client numbers its calls from 1.
    send({FrameKind::event, 0, eventJSON});
}

void IpcServerConnection::close() {
    // The writer holds the socket's descriptor number, so it must stop before abort() closes it
    // and the number can go to another file.
    writer_.stop();
    socket_->abort();
}

namespace {

// Queue of connections not yet accepted.
constexpr int kListenBacklog = 64;
// After a failure that the spare descriptor cannot clear, accepting pauses
// this long instead of spinning on the socket that stays readable.
constexpr int kAcceptPauseMs = 200;

// Holds one descriptor in reserve. May return -1, which acceptPending() checks before relying on
// it.
int openSpare() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

// refusals_ is built from the member logger_, as the parameter has been moved from by then;
// logger_ must therefore be declared before it.
IpcServer::IpcServer(PeerPolicy policy, log::Logger logger, QObject* parent)
    : QObject(parent),
      policy_(std::move(policy)),
      logger_(std::move(logger)),
      readBudget_(std::make_shared<ReadBudget>(kLargeFramesReadAtOnce)),
      refusals_(logger_) {}

IpcServer::~IpcServer() {
    // Goes first, so that it never watches a closed descriptor.
    notifier_.reset();
    if (listener_ >= 0)
        ::close(listener_);
    if (spare_ >= 0)
        ::close(spare_);
    // Set only by listen(); the path of a descriptor handed in from outside is left in place.
    if (removePathOnClose_)
        ::unlink(QFile::encodeName(path_).constData());
}

bool IpcServer::listen(const QString& socketPath) {
    if (socketPath.isEmpty()) {
        error_ = QStringLiteral("no socket path (XDG_RUNTIME_DIR is not set)");
        return false;
    }
    if (!preparePrivateFolder(QFileInfo(socketPath).absolutePath(), &error_)) {
        return false;
    }
    const QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal is too long as well, because the terminating zero needs a byte: of 108 bytes on Linux,
    // 107 are usable.
    if (native.size() >= qsizetype(sizeof address.sun_path)) {
        error_ = QStringLiteral("socket path too long: %1").arg(socketPath);
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    // bind() fails on any existing path, even one left behind by a dead process. If somebody
    // answers the probe the path is in use and stays; otherwise it is removed.
    if (QFileInfo::exists(socketPath)) {
        QLocalSocket probe;
        probe.connectToServer(socketPath);
        if (probe.waitForConnected(1000)) {
            error_ = QStringLiteral("another process already serves %1").arg(socketPath);
            return false;
        }
        ::unlink(native.constData());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error_ = systemText(errno);
        return false;
    }
    // The folder is private already; the socket itself is for our user alone.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(native.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, kListenBacklog) != 0) {
        // Read before close(), which may overwrite errno.
        error_ = systemText(errno);
        ::close(fd);
        return false;
    }
    path_ = socketPath;
    // Set only after binding, so a failed listen() never makes the destructor remove another
    // server's socket.
    removePathOnClose_ = true;
    return serve(fd);
}

// Takes a descriptor that is already bound and listening. On success the server owns and closes
// it; after a failure it stays with the caller.
bool IpcServer::listenOnDescriptor(qintptr descriptor) {
    const int fd = int(descriptor);
    const int flags = ::fcntl(fd, F_GETFL);
    // acceptPending() loops until accept reports an empty queue; on a blocking descriptor it would
    // hang the event loop there.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        error_ = systemText(errno);
        return false;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    sockaddr_un address{};
    socklen_t length = sizeof address;
    // The first byte is zero for an unnamed or abstract socket, which has no file; path_ then
    // stays as it was.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sun_path[0] != '\0')
        path_ = QFile::decodeName(address.sun_path);
    return serve(fd);
}

bool IpcServer::serve(int descriptor) {
    listener_ = descriptor;
    // Opened now, while descriptors are still to be had.
    spare_ = openSpare();
    notifier_ = std::make_unique<QSocketNotifier>(listener_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &IpcServer::acceptPending);
    return true;
}

void IpcServer::noteAcceptFailure(int error) {
    // One line for a run of failures; the next ordinary accept starts a new run.
    if (acceptFailing_)
        return;
    acceptFailing_ = true;
    logger_.error("Accepting a connection failed: %1 — still listening", {log::pub(systemText(error))});
}

bool IpcServer::refuseWithSpareDescriptor() {
    ::close(spare_);
    // Closing the spare has just freed the one slot this accept needs. The client is closed at
    // once, and false tells the caller that nobody was taken from the queue.
    const int taken = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (taken >= 0)
        ::close(taken);
    spare_ = openSpare();
    return taken >= 0;
}

void IpcServer::acceptPending() {
    for (;;) {
        // Linux does not pass the listener's flags on to accepted sockets, so both are asked for
        // here.
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            acceptFailing_ = false;
            accept(fd);
            continue;
        }
        const int error = errno;
        // A signal or a client that gave up says nothing about the rest of the queue.
        if (error == EINTR || error == ECONNABORTED)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        noteAcceptFailure(error);
        // Linux reports a lack of descriptors before it looks at the queue:
        // stop once the spare finds nobody waiting.
        if ((error == EMFILE || error == ENFILE) && spare_ >= 0) {
            // More clients may be queued, so go round again.
            if (refuseWithSpareDescriptor())
                continue;
            return;
        }
        // Nothing to clear the queue with: look again shortly.
        notifier_->setEnabled(false);
        // Bound to this, so the timer lapses if the server is destroyed during the pause.
        QTimer::singleShot(kAcceptPauseMs, this, [this] {
            notifier_->setEnabled(true);
            acceptPending();
        });
        return;
    }
}

void IpcServer::accept(int descriptor) {
    if (connections_ >= maxConnections) {
        // Still our plain descriptor here, so the peer can be named in the log before it is
        // closed.
        refusals_.note(identifyPeer(descriptor), QStringLiteral("%1 connections are open already").arg(connections_));
        ::close(descriptor);
        return;
    }
    auto* socket = new QLocalSocket(this);
    // On success the socket owns the descriptor and closes it; on failure it is still ours to
    // close.
    if (!socket->setSocketDescriptor(descriptor, QLocalSocket::ConnectedState, QIODevice::ReadWrite)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    const auto peer = identifyPeer(descriptor);
    // Has to give a reason for an unidentified peer too, because *peer is read below.
    if (const auto reason = refusalReason(peer, policy_)) {
        refusals_.note(peer, *reason);
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++connections_;
    auto* connection = new IpcServerConnection(socket, *peer, logger_, readBudget_, this);
    // Counts the object and not the socket, so a closed connection holds its place until it is
    // deleted.
    connect(connection, &QObject::destroyed, this, [this] { --connections_; });
    // The connection's first read is queued, so slots attached during this signal miss nothing.
    emit connectionAccepted(connection);
}

}  // namespace quillborn::ipc
