#include "ipc/ipc_client.h"

#include "core/shared_task.h"

#include <QCoreApplication>

#include <coroutine>

namespace quillborn::ipc {

namespace {

// Connecting to a local socket either succeeds or fails at once; only a
// listener whose backlog is full makes us wait, and not for long.
constexpr int kConnectWaitMs = 1000;

}  // namespace

struct IpcClient::PendingCall {
    bool done = false;
    std::optional<Frame> frame;
    std::optional<IpcError> error;
    std::coroutine_handle<> waiter;
    CancellationSource timeout;
};

class IpcClient::PendingAwaiter {
public:
    explicit PendingAwaiter(std::shared_ptr<PendingCall> pending) : m_pending(std::move(pending)) {}
    bool await_ready() const noexcept { return m_pending->done; }
    void await_suspend(std::coroutine_handle<> handle) { m_pending->waiter = handle; }
    void await_resume() const noexcept {}

private:
    std::shared_ptr<PendingCall> m_pending;
};

IpcClient::IpcClient(ClientOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_logger(log::kLibrarySubsystem, QStringLiteral("IpcClient")) {}

IpcClient::~IpcClient() {
    for (auto& [id, pending] : m_pending) {
        finish(pending, std::nullopt, IpcError(IpcError::Case::invalidated));
    }
}

void IpcClient::finish(const std::shared_ptr<PendingCall>& pending, std::optional<Frame> frame,
                       std::optional<IpcError> error) {
    if (pending->done) {
        return;
    }
    pending->done = true;
    pending->frame = std::move(frame);
    pending->error = std::move(error);
    pending->timeout.cancel();
    if (auto waiter = std::exchange(pending->waiter, {})) {
        // Resumed from the event loop, never from inside our own read loop or
        // invalidate(), so the caller may use the client again right away.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

void IpcClient::ensureConnected() {
    if (m_state == State::invalidated) {
        throw IpcError(IpcError::Case::invalidated);
    }
    if (m_state == State::connected) {
        return;
    }
    auto* socket = new QLocalSocket(this);
    socket->connectToServer(m_options.socketPath);
    if (!socket->waitForConnected(kConnectWaitMs)) {
        const QString reason = socket->errorString();
        socket->deleteLater();
        throw IpcError(IpcError::Case::connectionRefused, reason);
    }
    const auto peer = identifyPeer(socket->socketDescriptor());
    if (const auto refusal = refusalReason(peer, m_options.servicePolicy)) {
        m_logger.error("Refused the service at %1: %2", {m_options.socketPath, log::pub(*refusal)});
        socket->abort();
        socket->deleteLater();
        throw IpcError(IpcError::Case::peerRefused, *refusal);
    }
    m_socket = socket;
    m_reader = FrameReader();
    m_state = State::connected;
    connect(socket, &QLocalSocket::readyRead, this, &IpcClient::readFrames);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        if (socket == m_socket) {
            dropConnection(IpcError::Case::interrupted, {});
        }
    });
}

QCoro::Task<Frame> IpcClient::call(FrameKind kind, QByteArray body, std::chrono::nanoseconds timeout) {
    ensureConnected();
    QByteArray bytes;
    const quint64 id = m_nextCallId++;
    try {
        bytes = encodeFrame({kind, id, body});
    } catch (const FrameError& error) {
        throw IpcError(IpcError::Case::protocolError, QString::fromUtf8(error.what()));
    }
    auto pending = std::make_shared<PendingCall>();
    m_pending.emplace(id, pending);
    m_socket->write(bytes);

    std::weak_ptr<PendingCall> weak = pending;
    CancellationToken stopTimer = pending->timeout.token();
    Clock* clock = m_options.clock;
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
    fireAndForget(limit(clock, timeout, weak, stopTimer), m_logger, QStringLiteral("call time limit"));

    QPointer<IpcClient> self(this);
    PendingAwaiter answered(pending);
    co_await answered;
    if (self) {
        m_pending.erase(id);
    }
    if (pending->error) {
        throw *pending->error;
    }
    Frame frame = std::move(*pending->frame);
    co_return frame;
}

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
    if (!m_socket) {
        return;
    }
    std::vector<Frame> frames;
    m_reader.append(m_socket->readAll());
    try {
        while (auto frame = m_reader.next()) {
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
            if (!self) {
                return;
            }
            continue;
        }
        const auto it = m_pending.find(frame.callId);
        if (it == m_pending.end()) {
            continue;  // the answer to a call that already timed out
        }
        const auto pending = it->second;
        m_pending.erase(it);
        finish(pending, std::move(frame), std::nullopt);
    }
}

void IpcClient::dropConnection(IpcError::Case reason, const QString& detail) {
    if (m_socket) {
        QLocalSocket* socket = std::exchange(m_socket, nullptr);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    auto pending = std::exchange(m_pending, {});
    for (auto& [id, call] : pending) {
        finish(call, std::nullopt, IpcError(reason, detail));
    }
    if (reason == IpcError::Case::invalidated) {
        m_state = State::invalidated;
        emit invalidated();
    } else {
        m_state = State::idle;
        emit interrupted();
    }
}

void IpcClient::invalidate() {
    if (m_state != State::invalidated) {
        dropConnection(IpcError::Case::invalidated, {});
    }
}

}  // namespace quillborn::ipc
