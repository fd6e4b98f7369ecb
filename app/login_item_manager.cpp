/*
 * Keeps one autostart file in step with the user's choice and reports what the file says. Status
 * comes from the file alone: after a write or removal refreshStatus reads it back, so a write that
 * worked can still show NotFound. The preference key is separate and means that the question is
 * settled, not that the entry is on. writeEntry and removeEntry return an error text, empty on
 * success, and their callers decide where it goes.
 */
#include "app/login_item_manager.h"

#include "app/autostart_entry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace quillborn::app {

LoginItemManager::LoginItemManager(LoginItemOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), log_(log::kLibrarySubsystem, QStringLiteral("LoginItem")) {
    Q_ASSERT(options_.preferences);
    // Both defaults must be in place before refreshStatus, which builds the entry's path from the
    // folder.
    if (options_.autostartDirectory.isEmpty()) {
        options_.autostartDirectory =
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("autostart");
    }
    if (options_.programPath.isEmpty()) {
        options_.programPath = QCoreApplication::applicationFilePath();
    }
    refreshStatus();
}

QString LoginItemManager::entryPath() const {
    return QDir(options_.autostartDirectory).filePath(AutostartEntry::fileName());
}

void LoginItemManager::refreshStatus() {
    QFile file(entryPath());
    if (!file.exists()) {
        setStatus(Status::NotRegistered);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setStatus(Status::Unknown);
        return;
    }
    const std::optional<AutostartEntry::Parsed> entry = AutostartEntry::parse(QString::fromUtf8(file.readAll()));
    if (!entry) {
        setStatus(Status::Unknown);
    } else if (!entry->enabled) {
        // Checked before the program, so an entry that is off counts as NotRegistered even when
        // its program is gone.
        setStatus(Status::NotRegistered);
    } else if (entry->program.isEmpty() || !QFileInfo(entry->program).isExecutable()) {
        setStatus(Status::NotFound);
    } else {
        setStatus(Status::Enabled);
    }
}

QCoro::Task<void> LoginItemManager::setEnabled(bool enabled) {
    // Clearing first makes a repeated failure visible: setLastError stays silent on an equal text,
    // so the same reason twice would otherwise emit nothing.
    setLastError({});
    const QString failure = enabled ? writeEntry() : removeEntry();
    const char* action = enabled ? "register" : "unregister";
    if (failure.isEmpty()) {
        log_.notice(enabled ? QStringLiteral("Login item registered (user)")
                            : QStringLiteral("Login item unregistered (user)"));
        // Also set after switching off, which is what keeps autoRegisterIfNeeded from switching
        // the entry on again.
        options_.preferences->setBoolean(kAutoRegisteredKey, true);
    } else {
        log_.error(QStringLiteral("Login item %1 failed: %2"), {QString::fromLatin1(action), failure});
        setLastError(failure);
    }
    refreshStatus();
    co_return;
}

void LoginItemManager::autoRegisterIfNeeded() {
    if (options_.preferences->boolean(kAutoRegisteredKey).value_or(false)) {
        return;
    }
    // The key stays unset on this way out, so an installed program started later still gets its
    // one registration.
    if (!isInstalled()) {
        log_.notice(QStringLiteral("Skipping login-item auto-registration: program outside the install prefix (%1)"),
                    {log::pub(options_.programPath)});
        return;
    }
    refreshStatus();
    // An entry that is already on is left as it is, even if it starts another executable than
    // programPath.
    if (status_ == Status::Enabled) {
        options_.preferences->setBoolean(kAutoRegisteredKey, true);
        return;
    }
    const QString failure = writeEntry();
    if (failure.isEmpty()) {
        options_.preferences->setBoolean(kAutoRegisteredKey, true);
        log_.notice(QStringLiteral("Login item registered (auto)"));
    } else {
        log_.error(QStringLiteral("Login item auto-registration failed: %1"), {failure});
        setLastError(failure);
    }
    refreshStatus();
}

QCoro::Task<void> LoginItemManager::unregisterAfterClientRemoval() {
    // Dropped before the early return, so a later set-up may register again even when there was no
    // entry to remove.
    options_.preferences->remove(kAutoRegisteredKey);
    refreshStatus();
    if (status_ != Status::Enabled && status_ != Status::RequiresApproval) {
        co_return;
    }
    const QString failure = removeEntry();
    if (failure.isEmpty()) {
        log_.notice(QStringLiteral("Login item unregistered (client removed)"));
    } else {
        log_.error(QStringLiteral("Login item unregister after client removal failed: %1"), {failure});
    }
    refreshStatus();
}

QString LoginItemManager::writeEntry() {
    // Gives nothing for a path that cannot be quoted, such as one with a line break; asked first,
    // so a refused path leaves the disk untouched.
    const std::optional<QString> text = AutostartEntry::contents(options_.programPath);
    if (!text) {
        return QStringLiteral("Programmets sökväg kan inte skrivas i en startfil: %1").arg(options_.programPath);
    }
    if (!QDir().mkpath(options_.autostartDirectory)) {
        return QStringLiteral("Mappen %1 kunde inte skapas.").arg(options_.autostartDirectory);
    }
    // Written whole or not at all: a half-written entry would start nothing.
    QSaveFile file(entryPath());
    // The checks run left to right, so commit, which replaces the old entry, is reached only after
    // a good open and write. Otherwise the old file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(text->toUtf8()) < 0 || !file.commit()) {
        return QStringLiteral("Startfilen %1 kunde inte skrivas: %2").arg(entryPath(), file.errorString());
    }
    return {};
}

QString LoginItemManager::removeEntry() {
    QFile file(entryPath());
    // A file already gone counts as removed, so switching off twice succeeds.
    if (!file.exists() || file.remove()) {
        return {};
    }
    return QStringLiteral("Startfilen %1 kunde inte tas bort: %2").arg(entryPath(), file.errorString());
}

bool LoginItemManager::isInstalled() const {
    for (const QString& prefix : options_.installPrefixes) {
        if (AutostartEntry::isUnder(options_.programPath, prefix)) {
            return true;
        }
    }
    return false;
}

void LoginItemManager::setStatus(Status status) {
    if (status_ == status) {
        return;
    }
    status_ = status;
    emit statusChanged();
}

void LoginItemManager::setLastError(QString text) {
    if (lastError_ == text) {
        return;
    }
    lastError_ = std::move(text);
    emit lastErrorChanged();
}

}  // namespace quillborn::app
