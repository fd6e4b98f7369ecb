/*
 * Creates, removes and sweeps the files that hold photo resources on disk. create() and
 * sweepLeftovers() rely on the same name prefix, which is how leftovers are told from other files
 * in the folder. Ownership of a new file and its open descriptor passes to the caller.
 */
#include "photos/photo_temporary_files.h"

#include "core/uuid.h"
#include "files/local_file_error.h"
#include "files/private_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

namespace quillborn {

QString PhotoTemporaryFiles::directory() {
    const QByteArray tmpdir = qgetenv("TMPDIR");
    if (tmpdir.isEmpty()) {
        return PrivateCache::directory();
    }
    // The effective user id in the name keeps users who share one TMPDIR in separate folders.
    const QString path = QFile::decodeName(tmpdir) + QStringLiteral("/quillborn-%1").arg(::geteuid());
    PrivateCache::ensurePrivateDirectory(path);
    return path;
}

PhotoTemporaryFiles::Created PhotoTemporaryFiles::create(const QString& directory) {
    const QString path = directory + QLatin1Char('/') + QLatin1String(prefix) + newUuidText();
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process executes.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw LocalFileError::openFailed(path, errno);
    }
    return {path, fd};
}

void PhotoTemporaryFiles::remove(const QString& path) {
    if (!path.isEmpty()) {
        ::unlink(QFile::encodeName(path).constData());
    }
}

int PhotoTemporaryFiles::sweepLeftovers(const QString& directory) {
    int removed = 0;
    const QStringList names = QDir(directory).entryList({QLatin1String(prefix) + QLatin1Char('*')},
                                                        QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        // A file that cannot be unlinked is left in place and not counted.
        if (::unlink(QFile::encodeName(directory + QLatin1Char('/') + name).constData()) == 0) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace quillborn
