#pragma once

// The application's one link to the service: commands with retries, the event
// subscription, and getting the subscription back after the service went away.
//
//   DaemonConnection link{{.socketPath = ..., .servicePolicy = ..., .clock = &clock}};
//   link.setEventHandler(manager, [manager](EngineEvent e) { manager->handleEvent(e); });
//   EngineResponse r = co_await link.send(command::GetStorageInfo{});   // throws DaemonClientError
//   bool subscribed = co_await link.subscribeToEvents();                // never throws
//
// send: up to 3 attempts of 30 s; a transport failure or time-out drops the
// connection and tries again over a new one after 500 ms. A failure answer is
// thrown at once (commandRejected for the run-lock codes, else commandFailed).
// subscribeToEvents: up to 3 attempts of 10 s, the same way.
// After the connection is interrupted (service died) or invalidated, a
// re-subscription runs with waits of 1, 5, 15, 30 and then 60 s for as long
// as it takes, unless suppressed; it tries at once when the service's socket
// appears again in its folder. While the service is found gone (its
// connection broke, or nothing answers on its socket) serviceReachable() is
// false, and the reviver, when set, runs before each attempt.
// beginUpdateShutdown() closes the link for the rest of the process: only one
// prepareForUpdate attempt may still go out.
//
// Main thread only. Events are decoded where they arrive and applied in order
// through queued calls (EventReceiver).

#include "app/daemon_client_error.h"
#include "app/event_receiver.h"
#include "contract/engine_command.h"
#include "contract/engine_response.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/shared_task.h"
#include "ipc/ipc_client.h"
#include "ipc/peer_check.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

namespace quillborn::app {

struct DaemonConnectionOptions {
    QString socketPath;
    ipc::PeerPolicy servicePolicy;
    Clock* clock = nullptr;  // must outlive the connection
};

class DaemonConnection : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kCommandTimeout{30};
    static constexpr std::chrono::seconds kSubscribeTimeout{10};
    static constexpr int kSendAttempts = 3;
    static constexpr int kSubscribeAttempts = 3;
    static constexpr std::chrono::milliseconds kRetryPause{500};

    explicit DaemonConnection(DaemonConnectionOptions options, QObject* parent = nullptr);
    ~DaemonConnection() override;

    // Where decoded events go: `handler` runs on the main thread, in arrival
    // order, and not at all once `owner` is gone.
    void setEventHandler(QObject* owner, std::function<void(const EngineEvent&)> handler);
    // Brings a service that is gone back (starts it); awaited before each
    // re-subscription attempt while the service is unreachable, with the
    // re-subscription's reason. Not called once `owner` is gone.
    using Reviver = std::function<QCoro::Task<void>(QString reason)>;
    void setReviver(QObject* owner, Reviver reviver);

    QCoro::Task<EngineResponse> send(EngineCommand command);
    QCoro::Task<bool> subscribeToEvents();

    bool hasConnection() const { return client_ != nullptr; }
    bool subscribedToEvents() const { return subscribed_; }
    bool updateShutdownInProgress() const { return updateShutdown_; }
    bool suppressAutoResubscribe() const { return suppressResubscribe_; }
    bool resubscribeRunning() const { return resubscribe_.has_value(); }
    bool serviceReachable() const { return reachable_; }
    void setSuppressAutoResubscribe(bool suppress) { suppressResubscribe_ = suppress; }

    // From here on send refuses everything but prepareForUpdate and nothing
    // subscribes; a running re-subscription is cancelled.
    void beginUpdateShutdown();
    // Invalidates the current connection, if any.
    void dropConnection();

    const log::Logger& logger() const { return log_; }

signals:
    void subscribedChanged(bool subscribed);
    void serviceReachableChanged(bool reachable);
    // Events are subscribed to again after the service was found gone.
    void serviceReturned();

private:
    ipc::IpcClient& connection();
    QCoro::Task<EngineResponse> sendOnce(EngineCommand command);
    QCoro::Task<bool> attemptSubscribe();
    QCoro::Task<void> pause();
    void setSubscribed(bool subscribed);
    // From what one exchange with the service learned.
    void noteFailure(const ipc::IpcError& error);
    void setReachable(bool reachable);
    // Wakes a re-subscription that waits, when the socket is there again.
    void socketFolderChanged();
    void watchSocketFolder(bool watch);
    void handleConnectionInvalidated(ipc::IpcClient* client);
    void handleConnectionInterrupted(ipc::IpcClient* client);
    void scheduleAutoResubscribe(QString reason);
    QCoro::Task<void> runAutoResubscribe(QString reason, CancellationToken token);

    DaemonConnectionOptions options_;
    log::Logger log_;
    ipc::IpcClient* client_ = nullptr;
    EventReceiver receiver_;
    bool subscribed_ = false;
    bool suppressResubscribe_ = false;
    bool updateShutdown_ = false;
    bool reachable_ = true;
    // The service was found gone and has not been subscribed to since.
    bool returnPending_ = false;
    std::optional<SharedTask<void>> resubscribe_;
    // Cancelled to end the re-subscription's current wait early.
    std::optional<CancellationSource> wake_;
    // The socket came back while no wait was running: the next one is skipped.
    bool socketAppeared_ = false;
    QFileSystemWatcher socketFolder_;
    QPointer<QObject> reviverOwner_;
    Reviver reviver_;
};

}  // namespace quillborn::app
