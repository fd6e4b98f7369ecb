#include "restore/bundle_restore.h"

#include "api/download_error.h"
#include "core/log.h"
#include "core/uuid.h"
#include "files/bundle_util.h"
#include "restore/restore_file_ops.h"

#include <fcntl.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <climits>
#include <cstring>

namespace quillborn::bundle_restore {

namespace {

// Launching is local and quick; a start that takes longer has gone wrong.
constexpr std::chrono::seconds kStartLimit{30};

// The listing has two header lines and one line of totals around the entries.
constexpr qsizetype kListingHeaderLines = 2;
constexpr qsizetype kListingTrailerLines = 1;

struct ChildOutcome {
    bool cancelled = false;  // our cancellation ended or prevented it
    QString startError;      // not empty: it never ran
    bool signalled = false;
    int code = 0;  // exit status, or the signal number when signalled
    QByteArray output;
};

// A tool name would be read as an option when it starts with "-".
QString safePathArgument(const QString& path) {
    return path.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + path : path;
}

// Runs the program to its end. A cancellation terminates it; whether a signal
// came from us is known only through `cancelled`.
QCoro::Task<ChildOutcome> runChild(QString program, QStringList arguments, bool captureOutput,
                                   CancellationToken cancel) {
    ChildOutcome outcome;
    if (cancel.isCancelled()) {
        outcome.cancelled = true;
        co_return outcome;
    }
    const QFileInfo executable(program);
    if (!executable.isFile() || !executable.isExecutable()) {
        outcome.startError = QStringLiteral("no executable program at that path");
        co_return outcome;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (!captureOutput)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());

    bool cancelledByUs = false;
    // Registered before the launch, so a cancellation arriving while the tool
    // starts finds it and terminates it.
    const CancellationRegistration onCancel = cancel.onCancel([&process, &cancelledByUs] {
        cancelledByUs = true;
        if (process.state() != QProcess::NotRunning)
            process.terminate();
    });
    process.start(captureOutput ? QIODevice::ReadOnly : QIODevice::NotOpen);
    bool started = process.state() == QProcess::Running;
    if (process.state() == QProcess::Starting)
        started = co_await qCoro(process).waitForStarted(kStartLimit);
    if (!started) {
        process.kill();
        outcome.cancelled = cancelledByUs;
        outcome.startError = process.errorString();
        co_return outcome;
    }
    if (cancelledByUs)
        process.terminate();  // cancelled while it was starting
    QByteArray output;
    if (captureOutput) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                         [&process, &output] { output += process.readAllStandardOutput(); });
    }
    // No time limit: a big archive takes as long as it takes; cancellation ends it.
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
    if (captureOutput)
        output += process.readAllStandardOutput();
    outcome.cancelled = cancelledByUs;
    outcome.signalled = process.exitStatus() == QProcess::CrashExit;
    outcome.code = process.exitCode();  // the signal number after a crash exit
    outcome.output = std::move(output);
    co_return outcome;
}

QString signalText(int signal) {
    const char* name = ::strsignal(signal);
    return name ? QStringLiteral("%1 (%2)").arg(signal).arg(QString::fromLocal8Bit(name)) : QString::number(signal);
}

// Cancellation stays cancellation; every other way of not finishing with 0 is
// a local file error naming how the tool ended.
void judge(const ChildOutcome& outcome, const QString& program, const QString& what, const QString& zipPath) {
    if (outcome.cancelled)
        throw CancelledError();
    if (!outcome.startError.isEmpty())
        throw DownloadError::localFileError(
            QStringLiteral("Failed to run %1 for %2: %3").arg(program, zipPath, outcome.startError));
    if (outcome.signalled)
        throw DownloadError::localFileError(
            QStringLiteral("%1 was ended by signal %2 for archive %3").arg(what, signalText(outcome.code), zipPath));
    if (outcome.code != 0)
        throw ArchiveRejected(DownloadError::localFileError(
            QStringLiteral("%1 exited with status %2 for archive %3").arg(what).arg(outcome.code).arg(zipPath)));
}

QStringList outputLines(const QByteArray& output) {
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The entry's path as unzip writes it: "." and empty components dropped, so
// that "A.app/./link/f" and "A.app//link/f" are both "A.app/link/f".
QString normalised(const QString& name) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QStringList kept;
    for (const QString& component : name.split(separators)) {
        if (!component.isEmpty() && component != QLatin1String("."))
            kept.append(component);
    }
    return kept.join(QLatin1Char('/'));
}

// Links followed while one link is resolved, as the kernel allows
// (MAXSYMLINKS): a longer chain never resolves anywhere, so it leads nowhere.
constexpr int kMaxLinksFollowed = 40;

QStringList componentsOf(const QString& text) {
    return text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The item at `relative` below the top, never following a link: every folder
// on the way was resolved already, so none of them is a link.
std::optional<struct stat> itemAt(const OpenFolder& top, const QStringList& relative) {
    struct stat info {};
    const QByteArray path = QFile::encodeName(relative.join(QLatin1Char('/')));
    if (::fstatat(top.descriptor(), path.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return info;
}

std::optional<QString> linkTextAt(const OpenFolder& top, const QStringList& relative) {
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const QByteArray path = QFile::encodeName(relative.join(QLatin1Char('/')));
    const ssize_t length = ::readlinkat(top.descriptor(), path.constData(), buffer.data(), buffer.size());
    if (length < 0 || length >= buffer.size())
        return std::nullopt;
    buffer.truncate(length);
    return QFile::decodeName(buffer);
}

// True when the link in folder `at` (components below the top) whose text is
// `text` resolves outside the top, as the kernel would resolve it with the top
// as its root: every link met on the way is followed (so `d/up -> ..` counts
// as the folder above d), and a component that does not exist is passed by
// its text. An absolute text, or a link met on the way that is absolute,
// leaves. Judging by the text alone let `esc -> d/up/d/up/../../x` pass.
bool leavesTop(const OpenFolder& top, QStringList at, const QString& text) {
    if (text.startsWith(QLatin1Char('/')))
        return true;
    QStringList pending = componentsOf(text);
    int followed = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeFirst();
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            if (at.isEmpty())
                return true;
            at.removeLast();
            continue;
        }
        at.append(component);
        const std::optional<struct stat> info = itemAt(top, at);
        if (!info || !S_ISLNK(info->st_mode))
            continue;
        if (++followed > kMaxLinksFollowed)
            return false;
        const std::optional<QString> target = linkTextAt(top, at);
        if (!target || target->startsWith(QLatin1Char('/')))
            return true;
        at.removeLast();
        pending = componentsOf(*target) + pending;
    }
    return false;
}

std::optional<QString> escapingLinkBelow(const OpenFolder& top, const OpenFolder& folder, const QStringList& at) {
    for (const QString& name : folder.entries()) {
        const std::optional<struct stat> info = folder.statusOf(name);
        if (!info)
            continue;
        QStringList path = at;
        path.append(name);
        if (S_ISLNK(info->st_mode)) {
            const std::optional<QString> target = folder.linkTarget(name);
            if (!target || leavesTop(top, at, *target))
                return QStringLiteral("the symbolic link \"%1\" points outside the bundle (\"%2\")")
                    .arg(path.join(QLatin1Char('/')), target.value_or(QString()));
        } else if (S_ISDIR(info->st_mode)) {
            if (auto found = escapingLinkBelow(top, folder.openFolder(name), path))
                return found;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<QString> refusalReason(const QList<ArchiveEntry>& entries) {
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QSet<QString> links;
    for (const ArchiveEntry& entry : entries) {
        if (entry.isSymlink)
            links.insert(normalised(entry.name));
    }
    QSet<QString> linksSeen;
    for (const ArchiveEntry& entry : entries) {
        const QString quoted = QLatin1Char('"') + entry.name + QLatin1Char('"');
        if (entry.name.startsWith(QLatin1Char('/')) || entry.name.startsWith(QLatin1Char('\\')))
            return QStringLiteral("entry %1 has an absolute path").arg(quoted);
        if (entry.name.split(separators).contains(QStringLiteral("..")))
            return QStringLiteral("entry %1 has a \"..\" component").arg(quoted);
        const QString path = normalised(entry.name);
        if (entry.isSymlink) {
            // A second entry of the link's own name would be written through it.
            if (linksSeen.contains(path))
                return QStringLiteral("entry %1 repeats a symbolic link").arg(quoted);
            linksSeen.insert(path);
        } else if (links.contains(path)) {
            return QStringLiteral("entry %1 would be written through a symbolic link").arg(quoted);
        }
        for (qsizetype slash = path.indexOf(QLatin1Char('/')); slash > 0;
             slash = path.indexOf(QLatin1Char('/'), slash + 1)) {
            if (links.contains(path.left(slash)))
                return QStringLiteral("entry %1 lies under the symbolic link \"%2\"").arg(quoted, path.left(slash));
        }
    }
    return std::nullopt;
}

QString targetPath(const QString& archiveLocalPath) {
    return archiveLocalPath.chopped(BundleUtil::archiveSuffix().size());
}

QCoro::Task<std::optional<QList<ArchiveEntry>>> listArchive(QString zipPath, QString unzipProgram,
                                                            CancellationToken cancel) {
    const QString archive = safePathArgument(zipPath);
    const QStringList nameArguments{QStringLiteral("-Z1"), archive};
    const ChildOutcome names = co_await runChild(unzipProgram, nameArguments, true, cancel);
    if (names.startError.isEmpty() && !names.cancelled && !names.signalled && names.code != 0)
        co_return std::nullopt;
    judge(names, unzipProgram, QStringLiteral("unzip listing"), zipPath);
    const QStringList detailArguments{QStringLiteral("-Z"), QStringLiteral("-s"), archive};
    const ChildOutcome details = co_await runChild(unzipProgram, detailArguments, true, cancel);
    judge(details, unzipProgram, QStringLiteral("unzip listing"), zipPath);

    const QStringList nameLines = outputLines(names.output);
    const QStringList detailLines = outputLines(details.output);
    // One detail line per name, between the header and the totals; anything
    // else means the two listings cannot be matched up, and the archive is refused.
    if (detailLines.size() != nameLines.size() + kListingHeaderLines + kListingTrailerLines)
        throw DownloadError::localFileError(
            QStringLiteral("Refusing to unpack archive %1: its listing could not be read").arg(zipPath));
    QList<ArchiveEntry> entries;
    entries.reserve(nameLines.size());
    for (qsizetype i = 0; i < nameLines.size(); ++i) {
        const QString& detail = detailLines[kListingHeaderLines + i];
        entries.append({nameLines[i], detail.startsWith(QLatin1Char('l'))});
    }
    co_return entries;
}

QCoro::Task<void> unzipArchive(QString zipPath, QString intoDirectory, QString unzipProgram, CancellationToken cancel) {
    const QStringList arguments{QStringLiteral("-q"), QStringLiteral("-o"), safePathArgument(zipPath),
                                QStringLiteral("-d"), safePathArgument(intoDirectory)};
    const ChildOutcome outcome = co_await runChild(unzipProgram, arguments, false, cancel);
    judge(outcome, unzipProgram, QStringLiteral("unzip"), zipPath);
}

std::optional<QString> escapingLink(const OpenFolder& bundle) {
    return escapingLinkBelow(bundle, bundle, {});
}

bool holdsBundle(const QList<ArchiveEntry>& entries, const QString& bundleName) {
    return std::any_of(entries.begin(), entries.end(), [&bundleName](const ArchiveEntry& entry) {
        return normalised(entry.name).section(QLatin1Char('/'), 0, 0) == bundleName;
    });
}

QCoro::Task<std::optional<QString>> finalizeBundle(OpenFolder folder, QString workName, QString target,
                                                   QString serverFileId, QString site, QString unzipProgram,
                                                   CancellationToken cancel) {
    const QString workPath = folder.pathOf(workName);
    const QString bundleName = restore_files::lastComponent(target);
    const QString tempName = QStringLiteral(".qbrestore-") + newUuidText();
    OpenFolder temp;
    try {
        temp = folder.createFolder(tempName, 0700);
    } catch (const std::system_error& error) {
        throw DownloadError::localFileError(QStringLiteral("Could not create temporary folder %1: %2")
                                                .arg(folder.pathOf(tempName), beneathErrorText(error)));
    }
    struct TempGuard {
        OpenFolder folder;
        QString name;
        ~TempGuard() { folder.removeTreeQuietly(name); }
    } tempGuard{folder, tempName};
    const auto refused = [&workPath](const QString& reason) {
        return ArchiveRejected(
            DownloadError::localFileError(QStringLiteral("Refusing to unpack archive %1: %2").arg(workPath, reason)));
    };

    try {
        cancel.throwIfCancelled();
        const std::optional<QList<ArchiveEntry>> entries = co_await listArchive(workPath, unzipProgram, cancel);
        // A user's own file may carry the suffix: one that is no archive, or
        // that holds no item of the bundle's name, is the plain file it is.
        // Entries that could write outside are refused first, whatever else
        // the archive holds.
        if (!entries)
            co_return std::nullopt;
        if (const std::optional<QString> reason = refusalReason(*entries))
            throw refused(*reason);
        if (!holdsBundle(*entries, bundleName))
            co_return std::nullopt;
        // unzip reaches the temporary folder through our open descriptor, not
        // through the names above it.
        const QString into =
            QStringLiteral("/proc/%1/fd/%2").arg(QCoreApplication::applicationPid()).arg(temp.descriptor());
        co_await unzipArchive(workPath, into, unzipProgram, cancel);
    } catch (const ArchiveRejected&) {
        folder.removeFileQuietly(workName);
        throw;
    }
    cancel.throwIfCancelled();

    folder.removeFileQuietly(workName);
    const std::optional<struct stat> top = temp.statusOf(bundleName);
    if (!top)
        throw DownloadError::localFileError(
            QStringLiteral("unzip produced no %1 inside temp dir for %2 (%3)").arg(bundleName, serverFileId, site));
    if (!S_ISDIR(top->st_mode))
        throw refused(QStringLiteral("its top item \"%1\" is not a folder").arg(bundleName));
    if (const std::optional<QString> reason = escapingLink(temp.openFolder(bundleName)))
        throw refused(*reason);
    if (folder.holds(bundleName))
        throw DownloadError::localFileError(
            QStringLiteral("Bundle target appeared mid-restore (refusing to overwrite): %1 (%2)").arg(target, site));
    cancel.throwIfCancelled();
    try {
        temp.renameNoReplace(bundleName, folder, bundleName);
    } catch (const std::system_error& error) {
        throw DownloadError::localFileError(QStringLiteral("Could not move bundle %1 into place at %2: %3")
                                                .arg(bundleName, target, beneathErrorText(error)));
    }
    const std::optional<QString> placed = target;
    co_return placed;
}

}  // namespace quillborn::bundle_restore
