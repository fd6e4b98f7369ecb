#include "service/network_monitor.h"

#include "core/cancellation.h"
#include "service/service_log.h"

#include <QPointer>

namespace quillborn {

NetworkMonitor::NetworkMonitor(platform::NetworkPathSource& path, Clock& clock, QObject* parent)
    : QObject(parent), m_log(serviceLogger("NetworkMonitor")), m_path(path), m_clock(clock) {}

NetworkMonitor::~NetworkMonitor() {
    stop();
}

void NetworkMonitor::start(std::function<void(bool)> onChange) {
    m_onChange = std::move(onChange);
    QObject::disconnect(m_pathConnection);
    m_pathConnection = connect(&m_path, &platform::NetworkPathSource::pathChanged, this,
                               [this](bool satisfied) { update(satisfied, QStringLiteral("pathUpdateHandler")); });
    m_path.start();
    m_log.info("Network monitor started");
    poll();
}

void NetworkMonitor::update(bool connected, const QString& source) {
    if (m_connected.exchange(connected) == connected) {
        return;
    }
    m_log.info("Network status changed: %1 (source: %2)",
               {log::pub(connected ? QStringLiteral("connected") : QStringLiteral("disconnected")), log::pub(source)});
    if (m_onChange) {
        m_onChange(connected);
    }
}

void NetworkMonitor::poll() {
    m_pollTask.cancel();
    QPointer<NetworkMonitor> self(this);
    Clock* clock = &m_clock;
    m_pollTask = SharedTask<void>::start([self, clock](CancellationToken token) { return pollLoop(self, clock, token); });
}

QCoro::Task<void> NetworkMonitor::pollLoop(QPointer<NetworkMonitor> self, Clock* clock, CancellationToken token) {
    const std::chrono::nanoseconds interval = kPollInterval;
    while (!token.isCancelled()) {
        try {
            co_await clock->sleep(interval, token);
        } catch (const CancelledError&) {
            co_return;
        }
        if (!self) {
            co_return;
        }
        const bool satisfied = self->m_path.isSatisfied();
        if (satisfied != self->isConnected()) {
            self->update(satisfied, QStringLiteral("poll"));
        }
    }
}

void NetworkMonitor::stop() {
    m_pollTask.cancel();
    m_pollTask = SharedTask<void>();
    QObject::disconnect(m_pathConnection);
    m_path.stop();
}

}  // namespace quillborn
