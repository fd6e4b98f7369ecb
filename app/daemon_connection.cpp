/*
 * Carries commands and the event subscription over one lazily made IPC client, which send and
 * subscribeToEvents share and replace between attempts. What an exchange learns goes through
 * setReachable and setSubscribed, which signal changes and announce the service's return once
 * events flow again. A lost connection arrives as a queued handler call and starts a single
 * background task that waits, runs the reviver if the service is gone, and subscribes. This object
 * can be destroyed during a wait, so the coroutines check a QPointer before they touch members
 * again.
 */
#include "app/daemon_connection.h"

#include "core/json.h"

#include <QFileInfo>
#include <QMetaObject>
#include <algorithm>
#include <array>

namespace quillborn::app {

using namespace std::chrono;

namespace {

// Waits before the attempts of a re-subscription: quick for a service that
// restarts at once, then backing off for one that is down for a while. The
// last one repeats for as long as the application runs: a service back after
// an hour is found within a minute, and at once when its socket appears.
constexpr std::array<seconds, 5> kResubscribeWaits{seconds(1), seconds(5), seconds(15), seconds(30), seconds(60)};
constexpr qsizetype kReplyPreviewBytes = 300;

// Gives the log the first 300 bytes of a reply, or, when those are not valid UTF-8, the size of
// the whole reply: "<non-utf8 5000 bytes>" for 5000 bytes of binary data.
QString replyPreview(const QByteArray& bytes) {
    const QByteArray head = bytes.left(kReplyPreviewBytes);
    if (!isValidUtf8(head)) {
        return QStringLiteral("<non-utf8 %1 bytes>").arg(bytes.size());
    }
    return QString::fromUtf8(head);
}

QString commandName(const EngineCommand& command) {
    return QString::fromUtf8(EngineCommand::caseNames[command.caseIndex()].data(),
                             qsizetype(EngineCommand::caseNames[command.caseIndex()].size()));
}

}  // namespace

DaemonConnection::DaemonConnection(DaemonConnectionOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), log_(log::kLibrarySubsystem, QStringLiteral("DaemonManager")) {
    connect(&socketFolder_, &QFileSystemWatcher::directoryChanged, this, &DaemonConnection::socketFolderChanged);
}

DaemonConnection::~DaemonConnection() {
    if (resubscribe_) {
        resubscribe_->cancel();
    }
}

void DaemonConnection::setEventHandler(QObject* owner, std::function<void(const EngineEvent&)> handler) {
    receiver_.setHandler(owner, std::move(handler));
}

void DaemonConnection::setReviver(QObject* owner, Reviver reviver) {
    reviverOwner_ = owner;
    reviver_ = std::move(reviver);
}

void DaemonConnection::setReachable(bool reachable) {
    if (reachable_ != reachable) {
        reachable_ = reachable;
        // A later setReachable(true) leaves this set; only setSubscribed(true) clears it. So one
        // outage gives one serviceReturned, even if commands succeed before the events are back.
        returnPending_ = returnPending_ || !reachable;
        emit serviceReachableChanged(reachable);
    }
}

void DaemonConnection::noteFailure(const ipc::IpcError& error) {
    // A time-out says the service is slow, not gone; a connection closed by
    // us (invalidated) says nothing about it.
    switch (error.kind()) {
    case ipc::IpcError::Case::connectionRefused:
    case ipc::IpcError::Case::peerRefused:
    case ipc::IpcError::Case::interrupted:
        setReachable(false);
        break;
    case ipc::IpcError::Case::invalidated:
    case ipc::IpcError::Case::timedOut:
    case ipc::IpcError::Case::protocolError:
        break;
    }
}

// Makes a client on first use and again whenever client_ was cleared by a drop or an invalidation.
// Fetch it anew for each attempt: an earlier reference may belong to a dropped client.
ipc::IpcClient& DaemonConnection::connection() {
    if (client_) {
        return *client_;
    }
    auto* client = new ipc::IpcClient(
        {.socketPath = options_.socketPath, .servicePolicy = options_.servicePolicy, .clock = options_.clock}, this);
    connect(client, &ipc::IpcClient::eventReceived, this,
            [this](QByteArray eventJSON) { receiver_.receiveEvent(eventJSON); });
    // Handled in a task of their own, as the connection's callbacks would be:
    // the client is in the middle of failing its calls when it emits.
    QPointer<ipc::IpcClient> weakClient(client);
    connect(
        client, &ipc::IpcClient::invalidated, this, [this, client] { handleConnectionInvalidated(client); },
        Qt::QueuedConnection);
    connect(
        client, &ipc::IpcClient::interrupted, this, [this, client] { handleConnectionInterrupted(client); },
        Qt::QueuedConnection);
    client_ = client;
    return *client;
}

void DaemonConnection::dropConnection() {
    // client_ is cleared before invalidate(), so code that runs during that call finds no current
    // connection. deleteLater keeps the object alive until the event loop runs again, as its own
    // code may still be on the stack.
    if (ipc::IpcClient* client = std::exchange(client_, nullptr)) {
        client->invalidate();
        client->deleteLater();
    }
}

// One attempt without retries: encodes, waits up to 30 s, decodes, and turns a failure into a
// DaemonClientError whose kind decides whether send tries again.
QCoro::Task<EngineResponse> DaemonConnection::sendOnce(EngineCommand command) {
    QByteArray bytes;
    try {
        bytes = command.encodeJson();
    } catch (const std::exception& error) {
        throw DaemonClientError::encodeFailed(QString::fromUtf8(error.what()));
    }
    ipc::IpcClient& client = connection();
    // The connection may be gone when the call ends (its client finishes
    // every pending call as it goes): nothing of it is used after the wait.
    const log::Logger log = log_;
    QPointer<DaemonConnection> self(this);
    ipc::CallResult result;
    try {
        result = co_await client.execute(bytes, kCommandTimeout);
    } catch (const ipc::IpcError& error) {
        if (self) {
            noteFailure(error);
        }
        if (error.kind() == ipc::IpcError::Case::timedOut) {
            throw DaemonClientError::transportError(QStringLiteral("XPC timeout after 30s"));
        }
        log.error(QStringLiteral("XPC transport error: %1"), {error.description()});
        throw DaemonClientError::transportError(QStringLiteral("XPC transport: ") + error.description());
    }
    if (self) {
        // A reply proves the service is there even if it carries an error text or does not decode,
        // so this comes before the reply is looked at.
        setReachable(true);
    }
    if (result.errorText) {
        throw DaemonClientError::transportError(*result.errorText);
    }
    if (!result.responseJSON) {
        throw DaemonClientError::transportError(QStringLiteral("Empty response with no error"));
    }
    const QByteArray& reply = *result.responseJSON;
    std::optional<EngineResponse> response;
    try {
        response = EngineResponse::decodeJson(reply);
    } catch (const json::DecodeError& error) {
        log.error(QStringLiteral("XPC decode failed (cmd=%1, bytes=%2, preview=%3): %4"),
                  {log::pub(commandName(command)), log::pub(reply.size()), log::pub(replyPreview(reply)),
                   error.description()});
        throw DaemonClientError::decodeFailed(error.description());
    }
    if (const auto* failure = response->getIf<response::Failure>()) {
        const std::optional<EngineErrorCode> code = failure->errorCode();
        // Only these two codes survive into the error, which lets a caller tell a run already in
        // progress from other failures. Neither kind is retried by send.
        if (code && (*code == EngineErrorCode::backupInProgress || *code == EngineErrorCode::restoreInProgress)) {
            throw DaemonClientError::commandRejected(*code, failure->message);
        }
        throw DaemonClientError::commandFailed(failure->message);
    }
    co_return *response;
}

QCoro::Task<void> DaemonConnection::pause() {
    // A cancelled pause ends early; the retry goes on all the same.
    try {
        const CancellationToken never;
        co_await options_.clock->sleep(kRetryPause, never);
    } catch (const CancelledError&) {
    }
}

QCoro::Task<EngineResponse> DaemonConnection::send(EngineCommand command) {
    if (updateShutdown_) {
        if (command.kind() == EngineCommand::Kind::prepareForUpdate) {
            EngineResponse response = co_await sendOnce(command);
            co_return response;
        }
        throw DaemonClientError::transportError(QStringLiteral("XPC disabled — update shutdown in progress"));
    }
    QPointer<DaemonConnection> self(this);
    // attempt counts from 0: a retryable failure at 0 or 1 leads to another try, one at 2 is
    // thrown. With three time-outs the caller waits 3 x 30 s plus 2 x 0.5 s, so 91 s.
    for (int attempt = 0;; ++attempt) {
        std::optional<DaemonClientError> failure;
        try {
            EngineResponse response = co_await sendOnce(command);
            co_return response;
        } catch (const DaemonClientError& error) {
            if (!error.isRetryable() || attempt >= kSendAttempts - 1 || !self) {
                throw;
            }
            // Copied out of the handler because C++ does not allow co_await inside a catch block,
            // and the pause has to come after it.
            failure = error;
        }
        if (failure->kind() == DaemonClientError::Case::transportError) {
            log_.error(QStringLiteral("XPC transport error (attempt %1/3): %2 — retrying after 500ms"),
                       {log::pub(attempt + 1), failure->message()});
        } else {
            log_.error(QStringLiteral("XPC proxy unavailable (attempt %1/3) — retrying after 500ms"),
                       {log::pub(attempt + 1)});
        }
        dropConnection();
        co_await pause();
        if (!self) {
            throw *failure;
        }
    }
}

QCoro::Task<bool> DaemonConnection::attemptSubscribe() {
    if (updateShutdown_) {
        co_return false;
    }
    ipc::IpcClient& client = connection();
    const log::Logger log = log_;
    QPointer<DaemonConnection> self(this);
    try {
        const bool accepted = co_await client.subscribe(kSubscribeTimeout);
        // A refusal is an answer too, so the service counts as reachable even when accepted is
        // false.
        if (self) {
            setReachable(true);
        }
        co_return accepted;
    } catch (const ipc::IpcError& error) {
        if (self) {
            noteFailure(error);
        }
        if (error.kind() != ipc::IpcError::Case::timedOut) {
            log.error(QStringLiteral("subscribeToEvents proxy error: %1"), {error.description()});
        }
        co_return false;
    }
}

void DaemonConnection::setSubscribed(bool subscribed) {
    if (subscribed_ != subscribed) {
        subscribed_ = subscribed;
        emit subscribedChanged(subscribed);
    }
    // Comes after subscribedChanged, so the subscription state is already announced when
    // serviceReturned goes out. The mark is cleared before the signal, so a slot that leads back
    // here does not cause a second one.
    if (subscribed && std::exchange(returnPending_, false)) {
        emit serviceReturned();
    }
}

QCoro::Task<bool> DaemonConnection::subscribeToEvents() {
    if (subscribed_) {
        co_return true;
    }
    if (updateShutdown_) {
        co_return false;
    }
    QPointer<DaemonConnection> self(this);
    // Refusals, time-outs and broken calls all count as failures. After the third one the method
    // returns without dropping the connection or pausing again.
    for (int failures = 0;;) {
        const bool accepted = co_await attemptSubscribe();
        if (!self) {
            co_return false;
        }
        if (accepted) {
            setSubscribed(true);
            if (failures == 0) {
                log_.info(QStringLiteral("Subscribed to daemon events"));
            } else {
                log_.info(QStringLiteral("Subscribed to daemon events (attempt %1/3)"), {log::pub(failures + 1)});
            }
            co_return true;
        }
        ++failures;
        if (failures >= kSubscribeAttempts) {
            log_.error(QStringLiteral(
                "subscribeToEvents failed after 3 attempts — daemon events will not be delivered until next call"));
            co_return false;
        }
        log_.error(QStringLiteral("subscribeToEvents failed (attempt %1/3) — disconnecting and retrying after 500ms"),
                   {log::pub(failures)});
        dropConnection();
        co_await pause();
        if (!self) {
            co_return false;
        }
    }
}

void DaemonConnection::handleConnectionInvalidated(ipc::IpcClient* client) {
    log_.error(QStringLiteral("XPC connection invalidated"));
    // A handler that runs late must not throw away a newer connection, nor
    // the subscription made on it.
    if (client_ == client) {
        client_ = nullptr;
        client->deleteLater();
    }
    // Without a current client there is nothing to hold a subscription. This also covers a client
    // given up by dropConnection, provided no newer one has been made by the time this runs.
    if (client_ == nullptr) {
        setSubscribed(false);
    }
    scheduleAutoResubscribe(QStringLiteral("invalidation"));
}

void DaemonConnection::handleConnectionInterrupted(ipc::IpcClient* client) {
    log_.error(QStringLiteral("XPC connection interrupted"));
    // A late call for an older client leaves the newer one's state alone. client_ itself stays
    // set: the next attempt uses it, and subscribeToEvents drops it if that attempt fails.
    if (client_ == client || client_ == nullptr) {
        setSubscribed(false);
        // The service died or closed on us; the re-subscription finds out
        // which, and an answer makes it reachable again.
        setReachable(false);
    }
    scheduleAutoResubscribe(QStringLiteral("interruption"));
}

void DaemonConnection::scheduleAutoResubscribe(QString reason) {
    // One task at a time: a second loss while it runs starts nothing, and the log keeps the first
    // reason.
    if (suppressResubscribe_ || updateShutdown_ || resubscribe_) {
        return;
    }
    resubscribe_ =
        SharedTask<void>::start([this, reason](CancellationToken token) { return runAutoResubscribe(reason, token); },
                                CancellationToken::none());
}

// Each round waits, revives the service if needed, then calls subscribeToEvents, which makes up to
// three tries of its own. Success, suppression, cancellation or the end of this object stops it.
QCoro::Task<void> DaemonConnection::runAutoResubscribe(QString reason, CancellationToken token) {
    QPointer<DaemonConnection> self(this);
    Clock* clock = options_.clock;
    watchSocketFolder(true);
    for (size_t round = 0;; ++round) {
        // Rounds 0 to 4 wait 1, 5, 15, 30 and 60 s. From round 5 on the index is held at 4, so the
        // wait stays 60 s.
        const seconds wait = kResubscribeWaits[std::min(round, kResubscribeWaits.size() - 1)];
        if (!std::exchange(socketAppeared_, false)) {
            // Linked, so the wait ends early through wake_ or through the task's own token. The
            // check after the wait looks at token alone: a wake-up goes on to an attempt, a
            // cancellation leaves the loop.
            wake_ = CancellationSource::linkedTo(token);
            try {
                const CancellationToken woken = wake_->token();
                co_await clock->sleep(wait, woken);
            } catch (const CancelledError&) {
            }
            if (!self) {
                co_return;
            }
            wake_.reset();
        }
        if (suppressResubscribe_ || token.isCancelled()) {
            break;
        }
        if (!reachable_ && reviver_ && reviverOwner_) {
            // Named first: the call copies the reason (g++ 12 and temporaries
            // inside a co_await expression).
            const Reviver revive = reviver_;
            QCoro::Task<void> revival = revive(reason);
            co_await revival;
            if (!self) {
                co_return;
            }
        }
        const bool subscribed = co_await subscribeToEvents();
        if (!self) {
            co_return;
        }
        if (subscribed) {
            log_.info(QStringLiteral("Re-subscribed to daemon events after %1"), {log::pub(reason)});
            break;
        }
        // True in the fifth round only, so a long outage logs this line once and not every minute.
        if (round + 1 == kResubscribeWaits.size()) {
            log_.error(QStringLiteral("Auto-resubscribe still failing after connection loss (%1) — "
                                      "trying again every %2 s"),
                       {log::pub(reason), log::pub(qint64(kResubscribeWaits.back().count()))});
        }
    }
    watchSocketFolder(false);
    resubscribe_.reset();
}

void DaemonConnection::watchSocketFolder(bool watch) {
    // Only while re-subscribing: the runtime folder changes whenever any
    // program makes a socket, and an idle application should not wake.
    const QString folder = QFileInfo(options_.socketPath).absolutePath();
    // Cleared at the start and at the end, so a sighting from an earlier run cannot skip the first
    // wait of the next.
    socketAppeared_ = false;
    if (watch && !socketFolder_.directories().contains(folder)) {
        socketFolder_.addPath(folder);
    } else if (!watch && !socketFolder_.directories().isEmpty()) {
        socketFolder_.removePaths(socketFolder_.directories());
    }
}

void DaemonConnection::socketFolderChanged() {
    // The folder also changes for other entries and when the socket is removed, hence the check
    // that it exists.
    if (!resubscribe_ || subscribed_ || !QFileInfo::exists(options_.socketPath)) {
        return;
    }
    if (wake_) {
        wake_->cancel();
    } else {
        socketAppeared_ = true;
    }
}

void DaemonConnection::beginUpdateShutdown() {
    // Both flags are set before the task is cancelled, so a loss handled from then on schedules
    // nothing. updateShutdown_ is not set back in this class, so lifting the suppression later
    // does not reopen the link.
    updateShutdown_ = true;
    suppressResubscribe_ = true;
    if (resubscribe_) {
        resubscribe_->cancel();
        resubscribe_.reset();
    }
}

}  // namespace quillborn::app
