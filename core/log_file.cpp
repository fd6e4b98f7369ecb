/*
 * Decides whether the process needs a log file of its own and, if so, appends its lines there.
 * keepProgramLogUnlessJournaled compares standard error with the journal stream, makes the folder,
 * opens a sink in it and registers that sink, which the logger then drives. A step that fails
 * leaves the program without the file and reports nothing.
 */
#include "core/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cerrno>

namespace quillborn::log {

QString programLogFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative path counts as unset, or the folder would move with the working directory.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/quillborn/logs");
}

bool standardErrorIsJournal() {
    const QByteArray stream = qgetenv("JOURNAL_STREAM");
    const int colon = stream.indexOf(':');
    if (colon <= 0) {
        return false;
    }
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0) {
        return false;
    }
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = stream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = stream.mid(colon + 1).toULongLong(&inodeOk);
    // The variable is inherited, so a child with redirected standard error still sees it; only a
    // match of both numbers proves the stream is the journal.
    return deviceOk && inodeOk && device == info.st_dev && inode == info.st_ino;
}

FileSink::FileSink(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // lstat sees a link itself, so links are not rotated. The size is checked only here; the
    // rename replaces an earlier ".1".
    if (::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > kRotateBytes) {
        ::rename(native.constData(), (native + ".1").constData());
    }
    fd_ = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

FileSink::~FileSink() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void FileSink::write(const Line& line) {
    if (fd_ < 0 || line.level == Level::Debug) {
        return;
    }
    const QByteArray text = (QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
                             + levelName(line.level) + QLatin1Char(' ') + line.subsystem + QLatin1Char('.')
                             + line.category + QStringLiteral(": ") + line.text + QLatin1Char('\n'))
                                .toUtf8();
    // A short write goes on where it stopped: if 60 of 100 bytes were taken, the next call passes
    // the last 40.
    qsizetype written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd_, text.constData() + written, static_cast<size_t>(text.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;  // a full disk costs log lines, never the program
        }
        written += n;
    }
}

void keepProgramLogUnlessJournaled(const QString& programName) {
    if (standardErrorIsJournal()) {
        return;
    }
    const QString folder = programLogFolder();
    if (!QDir().mkpath(folder)) {
        return;
    }
    // mkpath also succeeds for an existing folder, so its permissions are narrowed on each start.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Lives as long as the process: threads may log until the very end, and
    // a sink must outlive every write.
    auto* sink = new FileSink(folder + QLatin1Char('/') + programName + QStringLiteral(".log"));
    if (sink->isOpen()) {
        addSink(sink);
    } else {
        delete sink;
    }
}

}  // namespace quillborn::log
