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
// re-subscription runs with waits of 1, 5, 15, 30 and 60 s, unless suppressed.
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

    QCoro::Task<EngineResponse> send(EngineCommand command);
    QCoro::Task<bool> subscribeToEvents();

    bool hasConnection() const { return client_ != nullptr; }
    bool subscribedToEvents() const { return subscribed_; }
    bool updateShutdownInProgress() const { return updateShutdown_; }
    bool suppressAutoResubscribe() const { return suppressResubscribe_; }
    bool resubscribeRunning() const { return resubscribe_.has_value(); }
    void setSuppressAutoResubscribe(bool suppress) { suppressResubscribe_ = suppress; }

    // From here on send refuses everything but prepareForUpdate and nothing
    // subscribes; a running re-subscription is cancelled.
    void beginUpdateShutdown();
    // Invalidates the current connection, if any.
    void dropConnection();

    const log::Logger& logger() const { return log_; }

signals:
    void subscribedChanged(bool subscribed);

private:
    ipc::IpcClient& connection();
    QCoro::Task<EngineResponse> sendOnce(EngineCommand command);
    QCoro::Task<bool> attemptSubscribe();
    QCoro::Task<void> pause();
    void setSubscribed(bool subscribed);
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
    std::optional<SharedTask<void>> resubscribe_;
};

}  // namespace quillborn::app
