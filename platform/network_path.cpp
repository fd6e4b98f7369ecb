/*
 * Answers whether a default route leads out by reading the kernel's two routing tables afresh on
 * each isSatisfied() call, then the flags file of the interface a matching route names. No answer
 * is cached. The netlink socket serves just as a wake-up: start() subscribes to it, and a socket
 * notifier runs drainNotifications(), which empties the socket, reads the tables again and emits
 * the result. stop() undoes start() and also runs from the destructor.
 */
#include "platform/network_path.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>

namespace quillborn::platform {

namespace {

constexpr unsigned kRouteUp = 0x0001;      // RTF_UP
constexpr unsigned kRouteReject = 0x0200;  // RTF_REJECT
constexpr unsigned kInterfaceUp = 0x1;     // IFF_UP
const QString kLoopback = QStringLiteral("lo");

// A file that cannot be opened gives no rows, which the callers take as no route. simplified()
// turns tabs and padding into single spaces, so column numbers stay fixed; the empty piece after
// the last newline has one column and is dropped.
QList<QByteArrayList> tableRows(const QString& path) {
    QFile file(path);
    QList<QByteArrayList> rows;
    if (!file.open(QIODevice::ReadOnly)) {
        return rows;
    }
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QByteArrayList columns = line.simplified().split(' ');
        if (columns.size() > 1) {
            rows.append(columns);
        }
    }
    return rows;
}

}  // namespace

RoutingTablePath::RoutingTablePath(QString procRoot, QString sysRoot, QObject* parent)
    : NetworkPathSource(parent), procRoot_(std::move(procRoot)), sysRoot_(std::move(sysRoot)) {}

RoutingTablePath::~RoutingTablePath() {
    stop();
}

bool RoutingTablePath::interfaceIsUp(const QString& name) const {
    // The name becomes part of a path below, so one with a slash could lead out of class/net.
    if (name.isEmpty() || name == kLoopback || name.contains(QLatin1Char('/'))) {
        return false;
    }
    QFile flags(sysRoot_ + QStringLiteral("/class/net/") + name + QStringLiteral("/flags"));
    if (!flags.open(QIODevice::ReadOnly)) {
        return false;
    }
    bool ok = false;
    // The text is hexadecimal and may carry a 0x prefix: "0x1003" has bit 0x1 set and counts as
    // up, "0x1002" does not.
    const unsigned value = flags.readAll().trimmed().toUInt(&ok, 16);
    return ok && (value & kInterfaceUp) != 0;
}

// /proc/net/route: Iface Destination Gateway Flags RefCnt Use Metric Mask ...
bool RoutingTablePath::hasIPv4DefaultRoute() const {
    const auto rows = tableRows(procRoot_ + QStringLiteral("/net/route"));
    for (const QByteArrayList& row : rows) {
        // Destination and mask must both be zero, since a zero destination with another mask
        // covers only part of the address space. The heading row fails this test too.
        if (row.size() < 8 || row[1] != "00000000" || row[7] != "00000000") {
            continue;
        }
        bool ok = false;
        const unsigned flags = row[3].toUInt(&ok, 16);
        if (ok && (flags & kRouteUp) && !(flags & kRouteReject) && interfaceIsUp(QString::fromLatin1(row[0]))) {
            return true;
        }
    }
    return false;
}

// /proc/net/ipv6_route: dest destLen src srcLen nextHop metric refCnt use flags iface
bool RoutingTablePath::hasIPv6DefaultRoute() const {
    const auto rows = tableRows(procRoot_ + QStringLiteral("/net/ipv6_route"));
    for (const QByteArrayList& row : rows) {
        // The address is 32 hex digits without colons, and the prefix length is hex as well.
        if (row.size() < 10 || row[0] != QByteArray(32, '0') || row[1] != "00") {
            continue;
        }
        bool ok = false;
        const unsigned flags = row[8].toUInt(&ok, 16);
        if (ok && (flags & kRouteUp) && !(flags & kRouteReject) && interfaceIsUp(QString::fromLatin1(row[9]))) {
            return true;
        }
    }
    return false;
}

bool RoutingTablePath::isSatisfied() const {
    return hasIPv4DefaultRoute() || hasIPv6DefaultRoute();
}

void RoutingTablePath::start() {
    if (socket_ >= 0) {
        return;
    }
    // Non-blocking, because drainNotifications() reads until nothing is left and would otherwise
    // hang the event loop on its last recv.
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket_ < 0) {
        return;  // no notifications; the caller's periodic check still sees changes
    }
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(socket_);
        socket_ = -1;
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &RoutingTablePath::drainNotifications);
}

void RoutingTablePath::drainNotifications() {
    char buffer[8192];
    // Emptying the queue first turns a burst of messages into one signal. A message cut off by the
    // buffer does no harm, as its content is not used.
    while (::recv(socket_, buffer, sizeof(buffer), 0) > 0) {
        // The messages only say that something changed; the tables say what.
    }
    emit pathChanged(isSatisfied());
}

void RoutingTablePath::stop() {
    // The notifier goes before the descriptor it watches, so it never watches a closed or reused
    // number.
    notifier_.reset();
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

}  // namespace quillborn::platform
