#pragma once

// org.freedesktop.Notifications on the session bus. Each identifier keeps the
// id the server gave its last notification, passed as replaces_id so that a
// newer "backup-done" takes the place of the older one.
//
// Minimal desktops run no notification server: the first failure is logged
// and later notifications are dropped without a call (and without a log
// line each) until a server appears on the bus.

#include "app/notifier.h"
#include "core/log.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QHash>
#include <QObject>

namespace quillborn::app {

class DesktopNotifier final : public QObject, public Notifier {
    Q_OBJECT
public:
    explicit DesktopNotifier(QString appName, QDBusConnection bus = QDBusConnection::sessionBus(),
                             QObject* parent = nullptr);
    void post(const Notification& notification) override;
    // No server took the last notification: posts are dropped until one
    // registers.
    bool serverMissing() const { return serverMissing_; }

signals:
    // The server took the notification and gave it an id.
    void delivered(const QString& identifier);

private:
    QString appName_;
    QDBusConnection bus_;
    log::Logger log_;
    QHash<QString, quint32> serverIds_;
    QDBusServiceWatcher serverWatcher_;
    bool serverMissing_ = false;
};

}  // namespace quillborn::app
