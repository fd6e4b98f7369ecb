#include "platform/host_name.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QSysInfo>

namespace quillborn::platform {
namespace {

// hostnamed is started on demand and answers quickly; a system without it
// must not hold up registration for the default D-Bus timeout.
constexpr int hostnamedTimeoutMs = 2000;

QString prettyHostName() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return {};
    }
    QDBusInterface properties(QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
                              QStringLiteral("org.freedesktop.DBus.Properties"), bus);
    if (!properties.isValid()) {
        return {};
    }
    properties.setTimeout(hostnamedTimeoutMs);
    const QDBusReply<QDBusVariant> reply = properties.call(
        QStringLiteral("Get"), QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("PrettyHostname"));
    if (!reply.isValid()) {
        return {};
    }
    return reply.value().variant().toString();
}

}  // namespace

QString SystemHostName::computerName() const {
    const QString pretty = prettyHostName();
    if (!pretty.isEmpty()) {
        return pretty;
    }
    return QSysInfo::machineHostName();
}

}  // namespace quillborn::platform
