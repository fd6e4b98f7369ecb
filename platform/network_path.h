#pragma once

// Whether this computer can reach a network: some interface other than
// loopback is up and there is a default route through it (IPv4 or IPv6).
// RoutingTablePath reads the kernel's routing tables and is told of link and
// route changes through an rtnetlink socket; AlwaysConnectedPath is the
// override for places with no default route that still reach what they need
// (containers talking to a local server).

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

namespace quillborn::platform {

class NetworkPathSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The state right now.
    virtual bool isSatisfied() const = 0;
    // From start() until stop(), pathChanged() follows changes (possibly
    // repeating the same value).
    virtual void start() = 0;
    virtual void stop() = 0;

signals:
    void pathChanged(bool satisfied);
};

class RoutingTablePath final : public NetworkPathSource {
    Q_OBJECT
public:
    // The roots replace /proc and /sys (tests point them at fixture files).
    explicit RoutingTablePath(QString procRoot = QStringLiteral("/proc"), QString sysRoot = QStringLiteral("/sys"),
                              QObject* parent = nullptr);
    ~RoutingTablePath() override;

    bool isSatisfied() const override;
    void start() override;
    void stop() override;

private:
    bool interfaceIsUp(const QString& name) const;
    bool hasIPv4DefaultRoute() const;
    bool hasIPv6DefaultRoute() const;
    void drainNotifications();

    QString procRoot_;
    QString sysRoot_;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

class AlwaysConnectedPath final : public NetworkPathSource {
    Q_OBJECT
public:
    using NetworkPathSource::NetworkPathSource;
    bool isSatisfied() const override { return true; }
    void start() override {}
    void stop() override {}
};

}  // namespace quillborn::platform
