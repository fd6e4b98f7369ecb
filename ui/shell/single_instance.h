#pragma once

// One program per user session. The first launch holds a lock file and
// listens on a local socket in the user's private runtime folder; a later
// launch finds the lock taken, hands its request over the socket ("reopen":
// show the window; "login-item": nothing to show) and exits.
//
//   SingleInstance instance(SingleInstance::defaultSocketPath());
//   if (instance.claim() == SingleInstance::Role::Secondary) {
//       return instance.handOff("reopen") ? 0 : 1;
//   }
//   connect(&instance, &SingleInstance::requestReceived, ...);
//
// Only a peer running as our user is heard (the folder is ours and 0700
// anyway); a request is one short line, answered "ok".

#include "core/log.h"

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace quillborn::ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { Primary, Secondary, Alone };

    static inline const QByteArray kReopen = QByteArrayLiteral("reopen");
    static inline const QByteArray kLoginItem = QByteArrayLiteral("login-item");
    // Long enough for a busy first instance to answer, short enough that a
    // hung one does not keep a second launch around.
    static constexpr std::chrono::milliseconds kHandOffLimit{3000};
    static constexpr qsizetype kMaxRequest = 64;

    // $XDG_RUNTIME_DIR/se.quillborn.QuillbornBackup.app; empty without one.
    static QString defaultSocketPath();

    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Primary: this process is the instance and listens. Secondary: another
    // one runs. Alone: no runtime folder or the socket could not be made;
    // this process runs on its own (logged).
    Role claim();
    // Sends `request` to the running instance and waits for its answer.
    bool handOff(const QByteArray& request);

signals:
    void requestReceived(const QByteArray& request);

private:
    void accept();
    void serve(QLocalSocket* socket);

    QString socketPath_;
    log::Logger log_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace quillborn::ui
