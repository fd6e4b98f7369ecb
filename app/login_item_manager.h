#pragma once

// Whether the application opens at login: an autostart entry in
// $XDG_CONFIG_HOME/autostart that starts this program with --login-item.
// The service has its own user units and is not touched here.
//
// `status` mirrors the entry as last read (refreshStatus runs at creation and
// after every operation); `lastError` holds why the last change failed. The
// preference "loginItemAutoRegistered" makes the automatic registration a
// one-time affair: set after it registered (or found the entry on) and after
// every successful change by the user, removed when this computer stops
// being a backup client, never set to false.
//
// The automatic registration happens only for an installed program: one that
// runs from under a configured install prefix (a build folder or a copy
// somewhere else never registers itself). Main thread only; the entry is one
// small file written atomically.

#include "core/log.h"
#include "core/preferences.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <QStringList>

namespace quillborn::app {

struct LoginItemOptions {
    PreferencesStore* preferences = nullptr;  // the application's domain
    QString autostartDirectory;               // empty: $XDG_CONFIG_HOME/autostart
    QString programPath;                      // what the entry starts; empty: this program
    QStringList installPrefixes;              // where an installed program lives
};

class LoginItemManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    // Empty when the last change went through.
    Q_PROPERTY(QString lastError READ lastError NOTIFY lastErrorChanged)
public:
    // Enabled: the entry exists and is on. NotRegistered: no entry, or the
    // desktop's settings switched it off. NotFound: the entry starts a
    // program that is not there. RequiresApproval never occurs here; it is
    // kept so the screens read the same states everywhere. Unknown: not read
    // yet, or unreadable.
    enum class Status { Enabled, NotRegistered, RequiresApproval, NotFound, Unknown };
    Q_ENUM(Status)

    static inline const QString kAutoRegisteredKey = QStringLiteral("loginItemAutoRegistered");

    explicit LoginItemManager(LoginItemOptions options, QObject* parent = nullptr);

    Status status() const { return status_; }
    QString lastError() const { return lastError_; }
    QString entryPath() const;

    void refreshStatus();
    // The user's switch.
    QCoro::Task<void> setEnabled(bool enabled);
    // Once per installation, after the first completed set-up.
    void autoRegisterIfNeeded();
    // After this computer was unregistered as a backup client.
    QCoro::Task<void> unregisterAfterClientRemoval();

signals:
    void statusChanged();
    void lastErrorChanged();

private:
    // Empty on success, else why not (for lastError).
    QString writeEntry();
    QString removeEntry();
    void setStatus(Status status);
    void setLastError(QString text);
    bool isInstalled() const;

    LoginItemOptions options_;
    log::Logger log_;
    Status status_ = Status::Unknown;
    QString lastError_;
};

}  // namespace quillborn::app
