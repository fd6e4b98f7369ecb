/*
 * Posts desktop notifications over D-Bus and keeps quiet while nobody is there to show them. post
 * sends the call without blocking, and the answer is handled later in a lambda. Two pieces of
 * state link the calls: serverIds_ holds the server's number for each identifier, so a repeated
 * post replaces the earlier one, and serverMissing_ stops all posting after an answer that means
 * no server. The service watcher lifts that stop when a server registers.
 */
#include "app/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace quillborn::app {

namespace {
// Urgency levels of the notification specification.
constexpr uchar kUrgencyLow = 0;
constexpr uchar kUrgencyNormal = 1;
// A notification the server should remove on its own; 0 keeps it.
constexpr qint32 kExpireDefault = -1;
const QString kServer = QStringLiteral("org.freedesktop.Notifications");

// The bus's answers that mean nobody serves notifications (as opposed to a
// server that refused one).
bool meansNoServer(const QDBusError& error) {
    // Other errors count as a refusal of one notification: they are logged, and later ones are
    // still sent.
    return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoReply
           || error.type() == QDBusError::Disconnected || error.type() == QDBusError::TimedOut;
}
}  // namespace

// The two fragments match anywhere in the identifier and are case-sensitive, while "account-full"
// must match whole: "backup-failed" has sound, "account-full-2" has none.
bool notificationHasSound(const QString& identifier) {
    return identifier.contains(QLatin1String("failed")) || identifier.contains(QLatin1String("fel"))
           || identifier == QLatin1String("account-full");
}

// The parameter is moved into bus_, so the watcher is built from the member; bus_ must therefore
// stay declared before serverWatcher_.
DesktopNotifier::DesktopNotifier(QString appName, QDBusConnection bus, QObject* parent)
    : QObject(parent),
      appName_(std::move(appName)),
      bus_(std::move(bus)),
      log_(log::kLibrarySubsystem, QStringLiteral("DaemonManager")),
      serverWatcher_(kServer, bus_, QDBusServiceWatcher::WatchForRegistration) {
    connect(&serverWatcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] { serverMissing_ = false; });
}

// While no server is there, notifications are dropped, not queued for later.
void DesktopNotifier::post(const Notification& notification) {
    if (serverMissing_) {
        return;
    }
    QVariantMap hints;
    // The urgency has to travel as a D-Bus byte, which is why the constants are uchar; a plain int
    // would be sent as a 32-bit integer.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(notification.bannerInForeground ? kUrgencyNormal : kUrgencyLow));
    if (notification.sound) {
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("dialog-warning"));
    } else {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kServer, QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The order is fixed by the Notify method. The second argument names the notification to
    // replace, and 0 asks for a new one.
    call << appName_ << serverIds_.value(notification.identifier, 0) << QString() << notification.title
         << notification.body << QStringList() << hints << kExpireDefault;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // Copied for the lambda, since the notification is only a reference and may be gone when the
    // answer comes.
    const QString identifier = notification.identifier;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, identifier](QDBusPendingCallWatcher* done) {
        QDBusPendingReply<quint32> reply = *done;
        if (reply.isError()) {
            if (serverMissing_) {
                // Posted before the first failure came back: told already.
            } else if (meansNoServer(reply.error())) {
                serverMissing_ = true;
                log_.error(QStringLiteral("Failed to deliver notification: %1; no more are sent until a "
                                          "notification server appears"),
                           {reply.error().message()});
            } else {
                log_.error(QStringLiteral("Failed to deliver notification: %1"), {reply.error().message()});
            }
        } else {
            // If the server answers 7, the next post with this identifier sends 7 and replaces the
            // one on screen. Two posts made before the first answer both send 0 and appear
            // separately.
            serverIds_.insert(identifier, reply.value());
            emit delivered(identifier);
        }
        // Deleted later because the watcher is still emitting the signal that runs this lambda.
        done->deleteLater();
    });
}

}  // namespace quillborn::app
