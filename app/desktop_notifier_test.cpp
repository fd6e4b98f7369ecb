// The desktop notifier against a notification server played by the test on
// a private message bus (its own dbus-daemon).

#include "app/desktop_notifier.h"

#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QVariantMap>

namespace quillborn::app {
namespace {

// Answers Notify with a fresh id unless the caller names one to replace.
class NotificationServer final : public QDBusVirtualObject {
public:
    // One received Notify call, reduced to the arguments the tests check. They sit at positions 1,
    // 3 and 6 of the argument list, in the order the desktop notification specification gives
    // them.
    struct Call {
        quint32 replacesId;
        QString summary;
        QVariantMap hints;
    };

    // Sees each message sent to the registered path. Returning false for anything but Notify tells
    // QtDBus that the message was not handled here, so a notifier that asks the server for more
    // than Notify gets no useful answer from this fake.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Notify")) {
            return false;
        }
        const QList<QVariant> args = message.arguments();
        const quint32 replaces = args.value(1).toUInt();
        calls.append({replaces, args.value(3).toString(), qdbus_cast<QVariantMap>(args.value(6))});
        // Zero means that nothing is replaced, so a new id is drawn: the first is 41, since lastId
        // starts at 40. A replacing call gets its own id back and does not advance lastId.
        const quint32 id = replaces != 0 ? replaces : ++lastId;
        // The quint32 goes out as an unsigned 32-bit D-Bus value, the type the specification gives
        // the reply of Notify.
        connection.send(message.createReply(QVariant::fromValue(id)));
        return true;
    }
    QString introspect(const QString&) const override { return {}; }

    QList<Call> calls;
    quint32 lastId = 40;
};

// Gives each test its own bus daemon with the fake server already registered on it. The
// application connection is opened by the tests themselves, under the name that TearDown closes.
class DesktopNotifierTest : public ::testing::Test {
protected:
    // The order matters: the daemon prints its address on standard output, and no connection can
    // be made before that line is read. With --nofork the daemon stays the direct child of the
    // QProcess, so kill() in TearDown reaches it.
    void SetUp() override {
        bus.start(QStringLiteral("/usr/bin/dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForReadyRead(10000));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        QDBusConnection server = QDBusConnection::connectToBus(address, QStringLiteral("notification-server"));
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
        ASSERT_TRUE(server.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), &handler));
    }

    // Connection names are shared by the whole process, and connectToBus returns the open
    // connection when the name is taken. Left open, these two would tie the next test to the
    // address of a daemon that is gone. Disconnecting here also comes before handler is destroyed,
    // while the bus connection still refers to it.
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("application"));
        bus.kill();
        bus.waitForFinished(5000);
    }

    // Until the notifier has heard back about `count` notifications.
    bool waitForDeliveries(DesktopNotifier& notifier, int count) {
        // Counts only the signals emitted after this point, so a second wait starts from zero
        // again. The result is false when 10 seconds pass first.
        int delivered = 0;
        QObject::connect(&notifier, &DesktopNotifier::delivered, [&] { ++delivered; });
        QElapsedTimer elapsed;
        elapsed.start();
        while (delivered < count && elapsed.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        // The lambda holds a reference to the local counter and must not outlive this function.
        // This drops every connection to the signal, not just the one made above.
        QObject::disconnect(&notifier, &DesktopNotifier::delivered, nullptr, nullptr);
        return delivered >= count;
    }

    QProcess bus;
    QString address;
    NotificationServer handler;
};

TEST_F(DesktopNotifierTest, SameIdentifierReplacesAndHintsFollowSoundAndBanner) {
    DesktopNotifier notifier(QStringLiteral("Quillborn Backup"),
                             QDBusConnection::connectToBus(address, QStringLiteral("application")));
    notifier.post({.title = QStringLiteral("Klar"),
                   .body = QString(),
                   .identifier = QStringLiteral("backup-done"),
                   .bannerInForeground = true,
                   .sound = false});
    // The id to replace arrives with the server's reply. Posting again before that reply would
    // send 0 and make a second notification instead of a replacement.
    ASSERT_TRUE(waitForDeliveries(notifier, 1));
    notifier.post({.title = QStringLiteral("Klar igen"),
                   .body = QString(),
                   .identifier = QStringLiteral("backup-done"),
                   .bannerInForeground = true,
                   .sound = false});
    notifier.post({.title = QStringLiteral("Fullt"),
                   .body = QString(),
                   .identifier = QStringLiteral("account-full"),
                   .bannerInForeground = false,
                   .sound = true});
    ASSERT_TRUE(waitForDeliveries(notifier, 2));
    // Stops the test here if a call is absent, as the indexing below needs all three.
    ASSERT_EQ(handler.calls.size(), 3);

    EXPECT_EQ(handler.calls[0].replacesId, 0u);
    EXPECT_EQ(handler.calls[1].replacesId, 41u);  // the id the server gave the first
    EXPECT_EQ(handler.calls[2].replacesId, 0u);   // another identifier
    EXPECT_EQ(handler.calls[0].hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_TRUE(handler.calls[0].hints.value(QStringLiteral("suppress-sound")).toBool());
    EXPECT_FALSE(handler.calls[0].hints.contains(QStringLiteral("sound-name")));
    EXPECT_EQ(handler.calls[2].hints.value(QStringLiteral("urgency")).toInt(), 0);  // list only
    EXPECT_TRUE(handler.calls[2].hints.contains(QStringLiteral("sound-name")));
}

// With nobody serving notifications, the first failure is logged and the
// notifications after it are not sent (nor logged) until a server comes.
TEST_F(DesktopNotifierTest, WithoutAServerOneFailureIsLoggedAndNothingIsRetriedUntilOneAppears) {
    // The name is already connected, so this is the connection from SetUp and not a new one. The
    // virtual object stays registered; only the service name goes away.
    QDBusConnection::connectToBus(address, QStringLiteral("notification-server"))
        .unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    LogCapture log;
    DesktopNotifier notifier(QStringLiteral("Quillborn Backup"),
                             QDBusConnection::connectToBus(address, QStringLiteral("application")));
    const Notification done{.title = QStringLiteral("Klar"),
                            .body = QString(),
                            .identifier = QStringLiteral("backup-done"),
                            .bannerInForeground = true,
                            .sound = false};
    notifier.post(done);
    QElapsedTimer elapsed;
    elapsed.start();
    // The failure comes back through the event loop, so post() alone does not set the flag.
    while (!notifier.serverMissing() && elapsed.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    ASSERT_TRUE(notifier.serverMissing());
    notifier.post(done);
    notifier.post(done);
    QCoreApplication::processEvents();
    // Reads the captured log afresh at each use, so the same count serves before and after the
    // server returns.
    const auto failures = [&log] {
        return log.texts().filter(QStringLiteral("Failed to deliver notification")).size();
    };
    EXPECT_EQ(failures(), 1);

    QDBusConnection server = QDBusConnection::connectToBus(address, QStringLiteral("notification-server"));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));
    elapsed.restart();
    // Posting before the notifier has noticed the new server would only drop the notification once
    // more.
    while (notifier.serverMissing() && elapsed.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    notifier.post(done);
    ASSERT_TRUE(waitForDeliveries(notifier, 1));
    // The three posts made without a server were dropped and not queued, so the fake sees just the
    // last one.
    EXPECT_EQ(handler.calls.size(), 1);
    EXPECT_EQ(failures(), 1);
}

// The identifier account-full-soon begins with account-full but must stay silent, so a prefix
// match would fail here.
TEST(NotificationSoundTest, OnlyFailuresAndAFullAccountPlayASound) {
    EXPECT_TRUE(notificationHasSound(QStringLiteral("backup-failed")));
    EXPECT_TRUE(notificationHasSound(QStringLiteral("restore-fel")));
    EXPECT_TRUE(notificationHasSound(QStringLiteral("account-full")));
    EXPECT_FALSE(notificationHasSound(QStringLiteral("account-full-soon")));
    EXPECT_FALSE(notificationHasSound(QStringLiteral("backup-done")));
}

}  // namespace
}  // namespace quillborn::app
