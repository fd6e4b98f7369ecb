#pragma once

// Tells the service whether the computer can reach a network. Follows the
// platform's path notifications and, because those can be missed, checks the
// path again every 30 s; whichever sees a change first reports it, once.
// The flag starts as connected: until told otherwise the service assumes the
// network is there.
//
// isConnected() may be read from any thread; everything else runs on the
// main thread.

#include "core/clock.h"
#include "core/log.h"
#include "core/shared_task.h"
#include "platform/network_path.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <chrono>
#include <functional>

namespace quillborn {

class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    // The backstop for missed notifications; also the longest an idle
    // service sleeps between timers.
    static constexpr std::chrono::seconds kPollInterval{30};

    NetworkMonitor(platform::NetworkPathSource& path, Clock& clock, QObject* parent = nullptr);
    ~NetworkMonitor() override;

    // Replaces any earlier handler; the handler is told of every change.
    void start(std::function<void(bool connected)> onChange);
    // No reports after this returns; isConnected() keeps its last value.
    void stop();
    bool isConnected() const { return connected_.load(); }
    // The one writer of the flag; `source` names where the reading came from.
    void update(bool connected, const QString& source);

private:
    void poll();
    static QCoro::Task<void> pollLoop(QPointer<NetworkMonitor> self, Clock* clock, CancellationToken token);

    log::Logger log_;
    platform::NetworkPathSource& path_;
    Clock& clock_;
    std::atomic<bool> connected_{true};
    std::function<void(bool)> onChange_;
    SharedTask<void> pollTask_;
    QMetaObject::Connection pathConnection_;
};

}  // namespace quillborn
