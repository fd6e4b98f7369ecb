/*
 * Merges path notifications and a timed poll into one connected flag. Both routes end in update(),
 * which swaps the flag and calls the handler when the value differs. start() connects the
 * notifications before it starts the source and the poll; stop() ends all three, and the
 * destructor calls it.
 */
#include "service/network_monitor.h"

#include "core/cancellation.h"
#include "service/service_log.h"

#include <QPointer>

namespace quillborn {

NetworkMonitor::NetworkMonitor(platform::NetworkPathSource& path, Clock& clock, QObject* parent)
    : QObject(parent), log_(serviceLogger("NetworkMonitor")), path_(path), clock_(clock) {}

NetworkMonitor::~NetworkMonitor() {
    stop();
}

void NetworkMonitor::start(std::function<void(bool)> onChange) {
    onChange_ = std::move(onChange);
    // Without this a second start() would leave two connections, each calling update() for the
    // same notification.
    QObject::disconnect(pathConnection_);
    pathConnection_ = connect(&path_, &platform::NetworkPathSource::pathChanged, this,
                              [this](bool satisfied) { update(satisfied, QStringLiteral("pathUpdateHandler")); });
    path_.start();
    log_.info("Network monitor started");
    poll();
}

void NetworkMonitor::update(bool connected, const QString& source) {
    // The exchange stores the new value before the handler runs, so a handler that reads
    // isConnected() sees it.
    if (connected_.exchange(connected) == connected) {
        return;
    }
    log_.info("Network status changed: %1 (source: %2)",
              {log::pub(connected ? QStringLiteral("connected") : QStringLiteral("disconnected")), log::pub(source)});
    if (onChange_) {
        onChange_(connected);
    }
}

void NetworkMonitor::poll() {
    pollTask_.cancel();
    QPointer<NetworkMonitor> self(this);
    Clock* clock = &clock_;
    pollTask_ = SharedTask<void>::start([self, clock](CancellationToken token) { return pollLoop(self, clock, token); },
                                        CancellationToken::none());
}

QCoro::Task<void> NetworkMonitor::pollLoop(QPointer<NetworkMonitor> self, Clock* clock, CancellationToken token) {
    const std::chrono::nanoseconds interval = kPollInterval;
    while (!token.isCancelled()) {
        try {
            co_await clock->sleep(interval, token);
        } catch (const CancelledError&) {
            co_return;
        }
        // The monitor may have been destroyed during the sleep, so this test must come before a
        // member is touched. The clock has no such guard and must outlive the loop.
        if (!self) {
            co_return;
        }
        const bool satisfied = self->path_.isSatisfied();
        if (satisfied != self->isConnected()) {
            self->update(satisfied, QStringLiteral("poll"));
        }
    }
}

void NetworkMonitor::stop() {
    pollTask_.cancel();
    pollTask_ = SharedTask<void>();
    QObject::disconnect(pathConnection_);
    path_.stop();
}

}  // namespace quillborn
