#include "ipc/socket_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillborn::ipc {

namespace {

// The first descriptor systemd hands over (SD_LISTEN_FDS_START).
constexpr int kFirstActivatedDescriptor = 3;

}  // namespace

QString socketPathInRuntimeDir(const QString& name) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        return {};
    }
    return QDir(QString::fromLocal8Bit(runtime)).filePath(name);
}

bool preparePrivateFolder(const QString& folder, QString* error) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        if (errno != ENOENT || !QDir().mkpath(folder) || ::chmod(path.constData(), 0700) != 0) {
            *error = QStringLiteral("cannot create %1: %2").arg(folder, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        return true;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) {
        *error = QStringLiteral("%1 is not a folder of ours").arg(folder);
        return false;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        *error = QStringLiteral("cannot make %1 private: %2").arg(folder, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    return true;
}

int takeActivatedSocket() {
    const QByteArray pid = qgetenv("LISTEN_PID");
    const QByteArray count = qgetenv("LISTEN_FDS");
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    bool pidOk = false;
    bool countOk = false;
    if (pid.toLongLong(&pidOk) != ::getpid() || !pidOk || count.toInt(&countOk) < 1 || !countOk) {
        return -1;
    }
    return kFirstActivatedDescriptor;
}

}  // namespace quillborn::ipc
