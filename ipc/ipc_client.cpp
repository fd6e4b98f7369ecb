/*
 * Sends calls over a local socket and matches the answers to them by call id. call() connects when
 * needed, files a PendingCall, writes the frame and suspends; an answer, the time limit, a lost
 * connection or the destructor then ends the call through finish(), which queues the resumption.
 * After an interruption the next call connects again, while invalidation is final.
 */
#include "ipc/ipc_client.h"

#include "core/shared_task.h"

#include <QAbstractEventDispatcher>
#include <coroutine>

namespace quillborn::ipc {

namespace {

// Connecting to a local socket either succeeds or fails at once; only a
// listener whose backlog is full makes us wait, and not for long.
constexpr int kConnectWaitMs = 1000;

}  // namespace

// Shared by the map and the suspended call(), so it outlives the client if the client is deleted
// first. finish() sets done together with either a frame or an error.
struct IpcClient::PendingCall {
    bool done = false;
    std::optional<Frame> frame;
    std::optional<IpcError> error;
    std::coroutine_handle<> waiter;
    CancellationSource timeout;
};

// Has room for one waiting coroutine. If the call is already done, await_ready() skips the
// suspension; otherwise nothing would be left to resume it.
class IpcClient::PendingAwaiter {
public:
    explicit PendingAwaiter(std::shared_ptr<PendingCall> pending) : pending_(std::move(pending)) {}
    bool await_ready() const noexcept { return pending_->done; }
    void await_suspend(std::coroutine_handle<> handle) { pending_->waiter = handle; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<PendingCall> pending_;
};

IpcClient::IpcClient(ClientOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), logger_(log::kLibrarySubsystem, QStringLiteral("IpcClient")) {}

// The waiters resume after this object is gone, so call() checks its QPointer before touching
// members.
IpcClient::~IpcClient() {
    for (auto& [id, pending] : pending_) {
        finish(pending, std::nullopt, IpcError(IpcError::Case::invalidated));
    }
}

void IpcClient::finish(const std::shared_ptr<PendingCall>& pending, std::optional<Frame> frame,
                       std::optional<IpcError> error) {
    // The first outcome wins: an answer that comes after the time limit, before the caller has
    // resumed, changes nothing.
    if (pending->done) {
        return;
    }
    pending->done = true;
    pending->frame = std::move(frame);
    pending->error = std::move(error);
    pending->timeout.cancel();
    if (auto waiter = std::exchange(pending->waiter, {})) {
        // Resumed from the event loop, never from inside our own read loop or
        // invalidate(), so the caller may use the client again right away;
        // the loop of the client's own thread, where every call ends.
        QMetaObject::invokeMethod(
            QAbstractEventDispatcher::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

// Blocks the thread for up to kConnectWaitMs. A failure leaves state_ and socket_ as they were, so
// the next call tries again.
void IpcClient::ensureConnected() {
    if (state_ == State::invalidated) {
        throw IpcError(IpcError::Case::invalidated);
    }
    if (state_ == State::connected) {
        return;
    }
    auto* socket = new QLocalSocket(this);
    socket->connectToServer(options_.socketPath);
    if (!socket->waitForConnected(kConnectWaitMs)) {
        const QString reason = socket->errorString();
        socket->deleteLater();
        throw IpcError(IpcError::Case::connectionRefused, reason);
    }
    // The peer is checked before the socket is adopted or written to, so a refused service
    // receives no command.
    const auto peer = identifyPeer(socket->socketDescriptor());
    if (const auto refusal = refusalReason(peer, options_.servicePolicy)) {
        logger_.error("Refused the service at %1: %2", {options_.socketPath, log::pub(*refusal)});
        socket->abort();
        socket->deleteLater();
        throw IpcError(IpcError::Case::peerRefused, *refusal);
    }
    socket_ = socket;
    // A fresh reader, or half a frame left from the last connection would be taken as the start of
    // this stream.
    reader_ = FrameReader();
    state_ = State::connected;
    connect(socket, &QLocalSocket::readyRead, this, &IpcClient::readFrames);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (socket == socket_) {
            dropConnection(IpcError::Case::interrupted, {});
        }
    });
}

QCoro::Task<Frame> IpcClient::call(FrameKind kind, QByteArray body, std::chrono::nanoseconds timeout) {
    ensureConnected();
    QByteArray bytes;
    // Ids keep counting across reconnections, so a late answer cannot match a newer call.
    const quint64 id = nextCallId_++;
    try {
        // The service reads no larger frame: refused here, it never leaves.
        bytes = encodeFrame({kind, id, body}, kMaxCommandFrameBytes);
    } catch (const FrameError& error) {
        throw IpcError(IpcError::Case::protocolError, QString::fromUtf8(error.what()));
    }
    auto pending = std::make_shared<PendingCall>();
    pending_.emplace(id, pending);
    socket_->write(bytes);

    std::weak_ptr<PendingCall> weak = pending;
    CancellationToken stopTimer = pending->timeout.token();
    Clock* clock = options_.clock;
    // Everything is passed as a parameter and so lives in the timer's own coroutine frame.
    // Captures would live in the lambda, which goes away with call() while the timer may still be
    // ending. The weak pointer keeps the timer from holding a finished call.
    auto limit = [](Clock* clock, std::chrono::nanoseconds duration, std::weak_ptr<PendingCall> weak,
                    CancellationToken token) -> QCoro::Task<void> {
        try {
            co_await clock->sleep(duration, token);
        } catch (const CancelledError&) {
            co_return;
        }
        if (auto expired = weak.lock()) {
            finish(expired, std::nullopt, IpcError(IpcError::Case::timedOut));
        }
    };
    fireAndForget(limit(clock, timeout, weak, stopTimer), logger_, QStringLiteral("call time limit"));

    QPointer<IpcClient> self(this);
    PendingAwaiter answered(pending);
    co_await answered;
    // readFrames() and dropConnection() have already removed their entries; this removes the one a
    // time limit leaves behind.
    if (self) {
        pending_.erase(id);
    }
    if (pending->error) {
        throw *pending->error;
    }
    Frame frame = std::move(*pending->frame);
    co_return frame;
}

// An error reply is returned as errorText. Exceptions are for calls that got no usable answer,
// such as a timeout or a frame of another kind.
QCoro::Task<CallResult> IpcClient::execute(QByteArray commandJSON, std::chrono::nanoseconds timeout) {
    const Frame frame = co_await call(FrameKind::execute, std::move(commandJSON), timeout);
    CallResult result;
    if (frame.kind == FrameKind::reply) {
        result.responseJSON = frame.body;
    } else if (frame.kind == FrameKind::errorReply) {
        result.errorText = QString::fromUtf8(frame.body);
    } else {
        throw IpcError(IpcError::Case::protocolError, QStringLiteral("unexpected answer to execute"));
    }
    co_return result;
}

QCoro::Task<bool> IpcClient::subscribe(std::chrono::nanoseconds timeout) {
    const QByteArray noBody;
    const Frame frame = co_await call(FrameKind::subscribe, noBody, timeout);
    if (frame.kind != FrameKind::subscribeReply || frame.body.size() != 1) {
        throw IpcError(IpcError::Case::protocolError, QStringLiteral("unexpected answer to subscribe"));
    }
    co_return frame.body.at(0) == '\1';
}

void IpcClient::readFrames() {
    if (!socket_) {
        return;
    }
    // All frames are cut before any is delivered. If one is invalid, the good ones before it in
    // the same read are dropped as well, and their calls fail with protocolError.
    std::vector<Frame> frames;
    reader_.append(socket_->readAll());
    try {
        while (auto frame = reader_.next()) {
            frames.push_back(std::move(*frame));
        }
    } catch (const FrameError& error) {
        dropConnection(IpcError::Case::protocolError, QString::fromUtf8(error.what()));
        return;
    }
    QPointer<IpcClient> self(this);
    for (Frame& frame : frames) {
        if (frame.kind == FrameKind::event) {
            emit eventReceived(frame.body);
            // A slot may have deleted the client, and pending_ with it.
            if (!self) {
                return;
            }
            continue;
        }
        const auto it = pending_.find(frame.callId);
        if (it == pending_.end()) {
            continue;  // the answer to a call that already timed out
        }
        const auto pending = it->second;
        pending_.erase(it);
        finish(pending, std::move(frame), std::nullopt);
    }
}

void IpcClient::dropConnection(IpcError::Case reason, const QString& detail) {
    if (socket_) {
        // socket_ is cleared and the signals are cut before abort(), which could otherwise report
        // the disconnection and enter this method again.
        QLocalSocket* socket = std::exchange(socket_, nullptr);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // The map is emptied first, so no finished call stays filed. The signal comes last, once the
    // state is settled, because a slot may start a new call or delete the client.
    auto pending = std::exchange(pending_, {});
    for (auto& [id, call] : pending) {
        finish(call, std::nullopt, IpcError(reason, detail));
    }
    if (reason == IpcError::Case::invalidated) {
        state_ = State::invalidated;
        emit invalidated();
    } else {
        state_ = State::idle;
        emit interrupted();
    }
}

// Repeated calls do nothing, so invalidated() is emitted at most once.
void IpcClient::invalidate() {
    if (state_ != State::invalidated) {
        dropConnection(IpcError::Case::invalidated, {});
    }
}

}  // namespace quillborn::ipc
