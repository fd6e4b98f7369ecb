/*
 * Sets up the private cache folder and uniquely named work folders, all with mode 0700. Without a
 * root, makeWorkDirectory goes through directory(), which runs ensurePrivateDirectory each time,
 * so the folder is checked again before use. Failed system calls in these steps leave through
 * fail() as a LocalFileError.
 */
#include "files/private_cache.h"

#include "files/local_file_error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

namespace quillborn {

namespace {

[[noreturn]] void fail(const QString& what, const QString& path, int error) {
    throw LocalFileError::failed(
        path, what + QStringLiteral(" ") + path + QStringLiteral(": ") + LocalFileError::systemText(error), error);
}

}  // namespace

void PrivateCache::ensurePrivateDirectory(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no error yet: the checks below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        fail(QStringLiteral("Cannot create"), path, errno);
    struct stat info {};
    // With lstat a link in place of the folder is reported as a link and fails the S_ISDIR test;
    // stat would describe its target.
    if (::lstat(native.constData(), &info) != 0)
        fail(QStringLiteral("Cannot inspect"), path, errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw LocalFileError::failed(path, QStringLiteral("Cache folder is not a private directory: ") + path);
    if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        fail(QStringLiteral("Cannot restrict"), path, errno);
}

QString PrivateCache::directory() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (base.isEmpty())
        throw LocalFileError::failed({}, QStringLiteral("No cache folder is configured"));
    // The result is not needed: if `base` is still missing, the mkdir in ensurePrivateDirectory
    // fails and throws.
    QDir().mkpath(base);
    const QString path = base + QStringLiteral("/quillborn");
    ensurePrivateDirectory(path);
    return path;
}

QString PrivateCache::makeWorkDirectory(const QString& prefix, const QString& root) {
    const QString parent = root.isEmpty() ? directory() : root;
    // mkdtemp replaces the six X in place, so `pattern` holds the real name afterwards.
    QByteArray pattern = QFile::encodeName(parent + QLatin1Char('/') + prefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)  // mode 0700, a name nobody could predict
        fail(QStringLiteral("Cannot create a work folder in"), parent, errno);
    return QFile::decodeName(pattern);
}

void PrivateCache::removeWorkDirectory(const QString& path) {
    // QDir takes an empty path as the current directory, which must not be emptied.
    if (!path.isEmpty())
        QDir(path).removeRecursively();
}

}  // namespace quillborn
