/*
 * Keeps one flag, dark or not, in step with the desktop portal over D-Bus. start() subscribes to
 * changes and sends an asynchronous read; the reply and later signals both go through
 * prefersDarkFromPortalValue() and end in apply(), which tells listeners of real changes only. A
 * missing bus connection, an error reply or an unusable value leaves the flag as it was.
 */
#include "platform/desktop_color_scheme.h"

#include "core/log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace quillborn::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");

// The portal answers at once or not at all; the window opens light meanwhile.
constexpr int kReadTimeoutMs = 2000;
// The portal's values of color-scheme.
constexpr uint kPrefersDark = 1;
// Read wraps its value in a variant once more than ReadOne; a few levels
// more would be a malformed answer.
constexpr int kMaxVariantDepth = 3;

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("Appearance")};
    return instance;
}

}  // namespace

// Peels off at most three variant layers, then insists on an exact uint. A uint 1 inside two
// variants gives true and a plain uint 2 gives false; a fourth layer or a signed int gives
// nothing.
std::optional<bool> prefersDarkFromPortalValue(const QVariant& value) {
    QVariant inner = value;
    for (int depth = 0; depth < kMaxVariantDepth && inner.canConvert<QDBusVariant>()
                        && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth) {
        inner = inner.value<QDBusVariant>().variant();
    }
    if (inner.metaType() != QMetaType::fromType<uint>()) {
        return std::nullopt;
    }
    return inner.toUInt() == kPrefersDark;
}

DesktopColorScheme::DesktopColorScheme(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

void DesktopColorScheme::start() {
    if (!bus_.isConnected()) {
        return;
    }
    // Subscribed before reading, so a change made while the read is under way is not missed.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

void DesktopColorScheme::read(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    call << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kReadTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher* done) {
        // Not a plain delete, because the watcher is still emitting finished().
        done->deleteLater();
        const QDBusMessage reply = done->reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Portals before version 2 of the interface have only Read.
            const bool unknownMethod = reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod");
            // The check on method ends the fallback after one step: if Read is unknown too, the
            // error is logged.
            if (method == QLatin1String("ReadOne") && unknownMethod) {
                read(QStringLiteral("Read"));
                return;
            }
            logger().info(QStringLiteral("No colour scheme from the desktop portal (%1); light colours"),
                          {log::pub(reply.errorName())});
            return;
        }
        if (!reply.arguments().isEmpty()) {
            if (const std::optional<bool> dark = prefersDarkFromPortalValue(reply.arguments().constFirst())) {
                apply(*dark);
            }
        }
    });
}

void DesktopColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    // The signal is shared with the portal's other settings.
    if (group != kGroup || key != kKey) {
        return;
    }
    // Wrapped in a QVariant so that the function used for replies can unpack it too.
    if (const std::optional<bool> dark = prefersDarkFromPortalValue(QVariant::fromValue(value))) {
        apply(*dark);
    }
}

void DesktopColorScheme::apply(bool prefersDark) {
    if (prefersDark == prefersDark_) {
        return;
    }
    // Stored before emitting, so a slot that calls prefersDark() sees the new value. From the
    // initial light, a value of 2 stays silent and a 1 emits true.
    prefersDark_ = prefersDark;
    emit prefersDarkChanged(prefersDark_);
}

}  // namespace quillborn::platform
