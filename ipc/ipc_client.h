#pragma once

// The application's end of the service connection.
//
//   IpcClient client{{.socketPath = socketPathInRuntimeDir(IPCConstants::machServiceName),
//                     .servicePolicy = PeerPolicy::forPrograms({servicePath}),
//                     .clock = &clock}};
//   connect(&client, &IpcClient::eventReceived, ..., [](QByteArray eventJSON) { ... });
//   CallResult r = co_await client.execute(commandJSON, 30s);   // throws IpcError
//   bool subscribed = co_await client.subscribe(10s);
//
// Connecting is lazy: the first call connects, and checks that the listener
// runs as our user and is the configured service program (the same peer
// check the service applies to us).
//
// Lifecycle:
//   idle --call--> connected --service dies--> idle   ("interrupted": every
//         pending call fails with IpcError interrupted, interrupted() is
//         emitted, and the next call connects anew; a subscription does not
//         survive this, so subscribe again after interrupted())
//   any --invalidate()--> invalidated   (for good: pending and later calls
//         fail with IpcError invalidated)
//
// Each call has its own time limit on the injected clock; a call that runs
// out fails with IpcError timedOut while the connection stays usable (a late
// reply is dropped). Calls may be in flight at once and are answered in any
// order. One thread: the one the client lives in (the main thread in the
// application).

#include "core/cancellation.h"
#include "core/clock.h"
#include "core/log.h"
#include "ipc/frame.h"
#include "ipc/ipc_error.h"
#include "ipc/peer_check.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <optional>

namespace quillborn::ipc {

// The answer to one execute call: exactly one of the two is present. The
// error text comes back when the service could not decode the command or
// encode its response.
struct CallResult {
    std::optional<QByteArray> responseJSON;
    std::optional<QString> errorText;
};

struct ClientOptions {
    QString socketPath;
    PeerPolicy servicePolicy;  // who may serve us
    Clock* clock = nullptr;    // the time limits run on it; must outlive the client
};

class IpcClient : public QObject {
    Q_OBJECT
public:
    enum class State { idle, connected, invalidated };

    explicit IpcClient(ClientOptions options, QObject* parent = nullptr);
    ~IpcClient() override;

    State state() const { return state_; }

    // Sends one command's JSON bytes. Throws IpcError.
    QCoro::Task<CallResult> execute(QByteArray commandJSON, std::chrono::nanoseconds timeout);
    // Asks for the service's events on this connection. Events may arrive
    // (eventReceived) before this returns. Throws IpcError.
    QCoro::Task<bool> subscribe(std::chrono::nanoseconds timeout);

    // Closes the connection for good.
    void invalidate();

signals:
    void eventReceived(QByteArray eventJSON);
    void interrupted();
    void invalidated();

private:
    struct PendingCall;
    class PendingAwaiter;

    void ensureConnected();
    QCoro::Task<Frame> call(FrameKind kind, QByteArray body, std::chrono::nanoseconds timeout);
    void readFrames();
    void dropConnection(IpcError::Case reason, const QString& detail);
    static void finish(const std::shared_ptr<PendingCall>& pending, std::optional<Frame> frame,
                       std::optional<IpcError> error);

    ClientOptions options_;
    log::Logger logger_;
    State state_ = State::idle;
    QLocalSocket* socket_ = nullptr;
    FrameReader reader_;
    quint64 nextCallId_ = 1;
    std::map<quint64, std::shared_ptr<PendingCall>> pending_;
};

}  // namespace quillborn::ipc
