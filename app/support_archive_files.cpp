/*
 * Works on raw descriptors so that refusing links and existing files is part of the open call
 * itself, with no gap between a check and the use. Sources are opened by openRegularFile, new
 * files by createExclusive or mkostemp, and copyContent moves the bytes between them. Results that
 * matter are reported only after close has succeeded. appendProgramLogs does not create its log
 * file, so createPrivateFile has to run first.
 */
#include "app/support_archive_files.h"

#include "files/owned_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <cerrno>
#include <cstdlib>

namespace quillborn::app {

namespace {

// Copies what `from` holds to `to`; false on a read or write failure.
bool copyContent(int from, int to) {
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
        const ssize_t n = ::read(from, buffer.data(), buffer.size());
        // A signal came before any byte was read, so nothing is lost by trying again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        if (!writeAll(to, buffer.data(), n)) {
            return false;
        }
    }
}

// A regular file opened for reading, never through a final link.
int openRegularFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    // The check is made on the open descriptor, not the path, so the file checked is the file
    // read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Opened without blocking so a FIFO put in a file's place cannot hang
    // the run; a regular file reads the same either way.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int createExclusive(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

bool createPrivateFile(const QString& path) {
    OwnedDescriptor file(createExclusive(path));
    return file.ok() && file.close();
}

bool copyIntoStaging(const QString& source, const QString& staging, const QString& entryPath) {
    // The source is opened before the entry's folder is made, so a missing source leaves no empty
    // folder in the archive.
    OwnedDescriptor from(openRegularFile(source));
    if (!from.ok()) {
        return false;
    }
    const QString target = staging + QLatin1Char('/') + entryPath;
    if (!QDir().mkpath(QFileInfo(target).path())) {
        return false;
    }
    OwnedDescriptor to(createExclusive(target));
    if (!to.ok()) {
        return false;
    }
    if (!copyContent(from.get(), to.get()) || !to.close()) {
        QFile::remove(target);
        return false;
    }
    return true;
}

bool appendProgramLogs(const QString& logFile, const QString& folder) {
    const QDir logs(folder);
    // An empty path makes QDir mean the current directory, which would exist, so it is ruled out
    // by itself.
    if (folder.isEmpty() || !logs.exists()) {
        return false;
    }
    OwnedDescriptor out(::open(QFile::encodeName(logFile).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!out.ok()) {
        return false;
    }
    QStringList names = logs.entryList({QStringLiteral("*.log"), QStringLiteral("*.log.1")}, QDir::Files, QDir::Name);
    // "x.log.1" sorts after "x.log" by name, but holds the older lines.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Without ".1" both files of a pair compare equal and stay together: a.log, a.log.1, b.log
        // becomes a.log.1, a.log, b.log.
        const QString baseA = a.endsWith(QLatin1String(".1")) ? a.chopped(2) : a;
        const QString baseB = b.endsWith(QLatin1String(".1")) ? b.chopped(2) : b;
        if (baseA != baseB) {
            return baseA < baseB;
        }
        return a.endsWith(QLatin1String(".1")) && !b.endsWith(QLatin1String(".1"));
    });
    for (const QString& name : names) {
        OwnedDescriptor in(openRegularFile(logs.filePath(name)));
        if (!in.ok()) {
            continue;
        }
        const QByteArray heading = "==> " + QFile::encodeName(name) + " <==\n";
        if (!writeAll(out.get(), heading.constData(), heading.size()) || !copyContent(in.get(), out.get())) {
            break;
        }
    }
    return out.close();
}

bool publishFile(const QString& source, const QString& destination) {
    OwnedDescriptor from(openRegularFile(source));
    if (!from.ok()) {
        return false;
    }
    const QFileInfo target(destination);
    // The copy sits in the destination's folder because rename cannot cross file systems. mkostemp
    // replaces the X's in place, so `pattern` then holds the real name for rename and unlink.
    QByteArray pattern = QFile::encodeName(target.path() + QStringLiteral("/.") + target.fileName()) + ".XXXXXX";
    // mkostemp creates the file with O_EXCL, mode 0600, under a name nobody
    // can guess: nothing already there is written through.
    OwnedDescriptor to(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!to.ok()) {
        return false;
    }
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    const bool written = copyContent(from.get(), to.get()) && ::fsync(to.get()) == 0;
    // close comes first so that it runs even after a failed write; rename is reached only when
    // both went well.
    if (!to.close() || !written || ::rename(pattern.constData(), QFile::encodeName(destination).constData()) != 0) {
        ::unlink(pattern.constData());
        return false;
    }
    return true;
}

QString safeFileNameComponent(const QString& text, qsizetype maxBytes) {
    QString safe;
    qsizetype bytes = 0;
    for (char32_t codePoint : text.toUcs4()) {
        const bool control = codePoint < 0x20 || (codePoint >= 0x7f && codePoint < 0xa0);
        if (codePoint == U'/' || control) {
            // Replaced before it is measured: U+0085 takes two bytes in UTF-8, but counts as the
            // one byte of "_".
            codePoint = U'_';
        }
        const qsizetype size = codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
        // Stops at the first character that does not fit, so the result is always a prefix: 63
        // bytes plus a two-byte letter stays at 63.
        if (bytes + size > maxBytes) {
            break;
        }
        bytes += size;
        safe.append(QString::fromUcs4(&codePoint, 1));
    }
    return safe;
}

}  // namespace quillborn::app
