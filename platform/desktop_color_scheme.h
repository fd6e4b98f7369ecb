#pragma once

// Whether the desktop prefers dark colours, from the XDG desktop portal's
// setting org.freedesktop.appearance color-scheme (Qt 6.4 has no colour
// scheme hint of its own). Read once at start and followed through the
// portal's SettingChanged; no portal, or no preference, counts as light.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <optional>

namespace quillborn::platform {

// The portal's value (0 no preference, 1 dark, 2 light), as ReadOne gives
// it or wrapped in variants as the older Read does: true for dark, false
// for light or no preference, nothing for what is not such a value.
std::optional<bool> prefersDarkFromPortalValue(const QVariant& value);

class DesktopColorScheme final : public QObject {
    Q_OBJECT
public:
    explicit DesktopColorScheme(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool prefersDark() const { return prefersDark_; }
    // Asks the portal and starts following it; prefersDarkChanged() tells
    // of the answer when it differs from light.
    void start();

signals:
    void prefersDarkChanged(bool prefersDark);

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& method);
    void apply(bool prefersDark);

    QDBusConnection bus_;
    bool prefersDark_ = false;
};

}  // namespace quillborn::platform
