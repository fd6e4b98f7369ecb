#include "app/support_archive.h"

#include "app/support_archive_files.h"
#include "contract/branding.h"
#include "core/log_file.h"
#include "files/local_file_error.h"
#include "files/private_cache.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>

namespace quillborn::app {

namespace {

using Kind = SupportArchiveOutcome::Kind;

// The service's data folder under the user's data folder.
const QString kServiceDataFolderName = QStringLiteral("Quillborn Backup");
const QString kLogEntryName = QStringLiteral("system_log.txt");

// What a tool's run came to.
struct ToolRun {
    enum class State { exited, notStarted, stopped };
    State state = State::notStarted;
    int exitStatus = 0;
};

struct ToolIo {
    QString workingDirectory;  // empty: ours
    QString appendOutputTo;    // empty: standard output is thrown away
    QByteArray input;          // written to standard input, which is then closed
    bool writesInput = false;
};

// The children get our environment without our own settings: the pass
// phrase may be one of them, and a child has no business with any.
QProcessEnvironment childEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("QUILLBORN_"))) {
            environment.remove(name);
        }
    }
    return environment;
}

// Runs `program` with an argument list (never through a shell) and waits
// for it, at most `limit` for each step.
ToolRun runTool(const QString& program, const QStringList& arguments, ToolIo io, std::chrono::milliseconds limit) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessEnvironment(childEnvironment());
    if (!io.workingDirectory.isEmpty()) {
        process.setWorkingDirectory(io.workingDirectory);
    }
    if (!io.writesInput) {
        process.setStandardInputFile(QProcess::nullDevice());
    }
    if (io.appendOutputTo.isEmpty()) {
        process.setStandardOutputFile(QProcess::nullDevice());
    } else {
        process.setStandardOutputFile(io.appendOutputTo, QIODevice::Append);
    }
    process.setStandardErrorFile(QProcess::nullDevice());
    const int waitMs = static_cast<int>(limit.count());
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(waitMs)) {
        return {ToolRun::State::notStarted, 0};
    }
    if (io.writesInput) {
        // A tool that stops reading early is its own failure, seen in its status.
        process.write(io.input);
        process.waitForBytesWritten(waitMs);
        process.closeWriteChannel();
        io.input.fill('\0');
    }
    if (!process.waitForFinished(waitMs)) {
        process.kill();
        process.waitForFinished(waitMs);
        return {ToolRun::State::stopped, 0};
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        return {ToolRun::State::stopped, 0};
    }
    return {ToolRun::State::exited, process.exitCode()};
}

// The outcome of a tool step that did not end with status 0; none when it did.
std::optional<SupportArchiveOutcome> toolFailure(const QString& program, const ToolRun& run) {
    SupportArchiveOutcome outcome;
    outcome.tool = QFileInfo(program).fileName();
    switch (run.state) {
    case ToolRun::State::notStarted:
        outcome.kind = Kind::toolNotStarted;
        return outcome;
    case ToolRun::State::stopped:
        outcome.kind = Kind::toolStopped;
        return outcome;
    case ToolRun::State::exited:
        if (run.exitStatus == 0) {
            return std::nullopt;
        }
        outcome.kind = Kind::toolFailed;
        outcome.exitStatus = run.exitStatus;
        return outcome;
    }
    return outcome;
}

SupportArchiveOutcome fileFailure(QString detail) {
    SupportArchiveOutcome outcome;
    outcome.kind = Kind::fileFailed;
    outcome.detail = std::move(detail);
    return outcome;
}

// The log export: both programs' journal entries, then the log files they
// keep where they have no journal. True when either could be read; the
// journal tool's own exit status does not count, whatever it wrote does.
bool exportLogs(const QString& logFile, const SupportArchiveRequest& request) {
    if (!createPrivateFile(logFile)) {
        return false;
    }
    QStringList arguments{QStringLiteral("--user"), QStringLiteral("--no-pager"), QStringLiteral("--output=short-iso")};
    for (const QString& identifier : supportLogIdentifiers()) {
        arguments << QStringLiteral("--identifier=") + identifier;
    }
    const ToolRun journal =
        runTool(request.tools.journalctl, arguments, {.appendOutputTo = logFile}, request.tools.limit);
    const bool journalRead = journal.state == ToolRun::State::exited;
    const bool filesRead = appendProgramLogs(logFile, request.places.programLogFolder);
    if (!journalRead && !filesRead) {
        QFile::remove(logFile);
        return false;
    }
    return true;
}

// Copies each source that exists into the staging folder under its entry
// path; a file that cannot be copied is left out, as a missing one is.
void stage(const QString& staging, const SupportArchivePlaces& places) {
    const QDir data(places.serviceDataFolder);
    for (const char* name : {"state.sqlite", "state.sqlite-wal", "state.sqlite-shm", "resume.sqlite",
                             "resume.sqlite-wal", "resume.sqlite-shm"}) {
        const QString fileName = QString::fromLatin1(name);
        copyIntoStaging(data.filePath(fileName), staging, QStringLiteral("db/") + fileName);
    }
    if (!places.preferencesFile.isEmpty()) {
        copyIntoStaging(places.preferencesFile, staging,
                        QStringLiteral("prefs/") + QFileInfo(places.preferencesFile).fileName());
    }
}

SupportArchiveOutcome runInWorkFolder(const QString& work, const SupportArchiveRequest& request,
                                      const QString& archiveName) {
    const QString staging = work + QStringLiteral("/staging");
    if (!QDir().mkdir(staging)) {
        return fileFailure(staging);
    }
    stage(staging, request.places);
    const QString logFolder = staging + QStringLiteral("/logs");
    if (QDir().mkdir(logFolder) && !exportLogs(logFolder + QLatin1Char('/') + kLogEntryName, request)) {
        QDir().rmdir(logFolder);
    }

    const QString zipPath = work + QStringLiteral("/archive.zip");
    const ToolRun zip = runTool(request.tools.zip, {QStringLiteral("-r"), zipPath, QStringLiteral(".")},
                                {.workingDirectory = staging}, request.tools.limit);
    if (std::optional<SupportArchiveOutcome> failed = toolFailure(request.tools.zip, zip)) {
        return *failed;
    }

    const QString encryptedPath = work + QStringLiteral("/archive.zip.enc");
    const QStringList encryptArguments{QStringLiteral("enc"),     QStringLiteral("-aes-256-cbc"),
                                       QStringLiteral("-pbkdf2"), QStringLiteral("-salt"),
                                       QStringLiteral("-in"),     zipPath,
                                       QStringLiteral("-out"),    encryptedPath,
                                       QStringLiteral("-pass"),   QStringLiteral("stdin")};
    const ToolRun encrypt =
        runTool(request.tools.openssl, encryptArguments,
                {.input = request.passphrase.toUtf8() + '\n', .writesInput = true}, request.tools.limit);
    if (std::optional<SupportArchiveOutcome> failed = toolFailure(request.tools.openssl, encrypt)) {
        return *failed;
    }

    if (!QDir().mkpath(request.places.desktopFolder)) {
        return fileFailure(request.places.desktopFolder);
    }
    const QString destination = QDir(request.places.desktopFolder).filePath(archiveName);
    if (!publishFile(encryptedPath, destination)) {
        return fileFailure(destination);
    }
    SupportArchiveOutcome saved;
    saved.kind = Kind::saved;
    saved.archiveName = archiveName;
    return saved;
}

}  // namespace

SupportArchivePlaces SupportArchivePlaces::forCurrentUser(QString preferencesFile) {
    SupportArchivePlaces places;
    places.serviceDataFolder =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(kServiceDataFolderName);
    places.preferencesFile = std::move(preferencesFile);
    places.programLogFolder = log::programLogFolder();
    places.desktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return places;
}

QString supportArchiveName(const std::optional<QString>& username, const QDateTime& localTime) {
    const QString user = username ? safeFileNameComponent(*username, kMaxUserNameBytes) : QStringLiteral("unknown");
    const QString stamp = QLocale::c().toString(localTime, QStringLiteral("yyyyMMddHHmm"));
    return Branding::productName() + QLatin1Char('.') + user + QLatin1Char('.') + stamp + QStringLiteral(".zip.enc");
}

QStringList supportLogIdentifiers() {
    return {QStringLiteral("QuillbornBackup"), QStringLiteral("QuillbornBackupDaemon")};
}

SupportArchiveOutcome createSupportArchive(const SupportArchiveRequest& request) {
    const QString archiveName = supportArchiveName(request.username, request.localTime);
    QString work;
    try {
        work = PrivateCache::makeWorkDirectory(QStringLiteral("support-archive-"), request.places.workRoot);
    } catch (const LocalFileError& error) {
        return fileFailure(error.path());
    }
    SupportArchiveOutcome outcome = runInWorkFolder(work, request, archiveName);
    PrivateCache::removeWorkDirectory(work);
    return outcome;
}

}  // namespace quillborn::app
