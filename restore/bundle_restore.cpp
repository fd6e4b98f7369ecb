#include "restore/bundle_restore.h"

#include "api/download_error.h"
#include "core/log.h"
#include "core/uuid.h"
#include "files/bundle_util.h"
#include "restore/restore_file_ops.h"

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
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

// True when a link `depth` folders below the bundle's top, whose text is
// `target`, leads above the top by its text.
bool leavesBundle(const QString& target, int depth) {
    int level = depth;
    for (const QString& component : target.split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == QLatin1String("."))
            continue;
        level += component == QLatin1String("..") ? -1 : 1;
        if (level < 0)
            return true;
    }
    return false;
}

std::optional<QString> escapingLinkBelow(const OpenFolder& folder, const QString& relative, int depth) {
    for (const QString& name : folder.entries()) {
        const std::optional<struct stat> info = folder.statusOf(name);
        if (!info)
            continue;
        const QString path = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        if (S_ISLNK(info->st_mode)) {
            const std::optional<QString> target = folder.linkTarget(name);
            if (!target || target->startsWith(QLatin1Char('/')) || leavesBundle(*target, depth))
                return QStringLiteral("the symbolic link \"%1\" points outside the bundle (\"%2\")")
                    .arg(path, target.value_or(QString()));
        } else if (S_ISDIR(info->st_mode)) {
            if (auto found = escapingLinkBelow(folder.openFolder(name), path, depth + 1))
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

QCoro::Task<QList<ArchiveEntry>> listArchive(QString zipPath, QString unzipProgram, CancellationToken cancel) {
    const QString archive = safePathArgument(zipPath);
    const QStringList nameArguments{QStringLiteral("-Z1"), archive};
    const ChildOutcome names = co_await runChild(unzipProgram, nameArguments, true, cancel);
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
    return escapingLinkBelow(bundle, QString(), 0);
}

QCoro::Task<QString> finalizeBundle(OpenFolder folder, QString workName, QString target, QString serverFileId,
                                    QString site, QString unzipProgram, CancellationToken cancel) {
    const QString workPath = folder.pathOf(workName);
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
        const QList<ArchiveEntry> entries = co_await listArchive(workPath, unzipProgram, cancel);
        if (const std::optional<QString> reason = refusalReason(entries))
            throw refused(*reason);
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
    const QString bundleName = restore_files::lastComponent(target);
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
    co_return target;
}

}  // namespace quillborn::bundle_restore
