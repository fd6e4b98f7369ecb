#include "upload/bundle_archiver.h"

#include "files/local_file_error.h"
#include "files/private_cache.h"

#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <cstring>

namespace quillborn {

namespace {

// Launching is local and quick; a start that takes longer has gone wrong.
constexpr std::chrono::seconds kStartLimit{30};

// zip would read a name starting with "-" as an option.
QString safeMemberName(const QString& name) {
    return name.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + name : name;
}

}  // namespace

QCoro::Task<QString> BundleArchiver::createBundleArchive(QString bundlePath, CancellationToken cancel,
                                                         BundleArchiveOptions options) {
    cancel.throwIfCancelled();
    QString trimmed = bundlePath;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QFileInfo bundle(trimmed);
    const QString name = bundle.fileName();
    const QString parent = bundle.absolutePath();

    const QString workDir = PrivateCache::makeWorkDirectory(QStringLiteral("bundle-"), options.workRoot);
    const QString archivePath = workDir + QLatin1Char('/')
                                + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QLatin1Char('-') + name
                                + QStringLiteral(".zip");
    auto discard = [&] { PrivateCache::removeWorkDirectory(workDir); };

    if (cancel.isCancelled()) {
        discard();
        throw CancelledError();
    }

    QProcess process;
    process.setProgram(options.zipProgram);
    process.setArguments({QStringLiteral("-y"), QStringLiteral("-r"), QStringLiteral("-X"), QStringLiteral("-q"),
                          archivePath, safeMemberName(name)});
    process.setWorkingDirectory(parent);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());

    // Registered before the launch: a cancellation arriving while zip starts
    // finds the process and terminates it.
    const CancellationRegistration onCancel = cancel.onCancel([&process] {
        if (process.state() != QProcess::NotRunning)
            process.terminate();
    });

    // A program that cannot run is reported at once instead of through a
    // start that never signals.
    const QFileInfo program(options.zipProgram);
    if (!program.isFile() || !program.isExecutable()) {
        discard();
        throw LocalFileError::failed(
            bundlePath, QStringLiteral("Failed to run %1 for bundle %2: %3")
                            .arg(options.zipProgram, bundlePath, QStringLiteral("no executable program at that path")));
    }
    process.start(QIODevice::ReadOnly);
    bool started = process.state() == QProcess::Running;
    if (process.state() == QProcess::Starting)
        started = co_await qCoro(process).waitForStarted(kStartLimit);
    if (!started) {
        process.kill();
        const QString reason = process.errorString();
        discard();
        if (cancel.isCancelled())
            throw CancelledError();
        throw LocalFileError::failed(
            bundlePath,
            QStringLiteral("Failed to run %1 for bundle %2: %3").arg(options.zipProgram, bundlePath, reason));
    }
    if (cancel.isCancelled())
        process.terminate();  // cancelled while it was starting
    // No time limit: a big bundle takes as long as it takes; cancellation ends it.
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);

    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        QFile::setPermissions(archivePath, QFile::ReadOwner | QFile::WriteOwner);
        co_return archivePath;
    }
    discard();
    // Once we asked zip to stop, any failing end is that request's outcome.
    if (cancel.isCancelled())
        throw CancelledError();
    if (process.exitStatus() == QProcess::CrashExit) {
        // For a process ended by a signal, QProcess reports the signal number as the exit code.
        const int signalNumber = process.exitCode();
        const char* abbreviation = ::sigabbrev_np(signalNumber);
        const QString name =
            abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation) : QStringLiteral("unknown signal");
        throw LocalFileError::failed(
            bundlePath,
            QStringLiteral("zip was ended by signal %1 (%2) for bundle %3").arg(signalNumber).arg(name, bundlePath));
    }
    throw LocalFileError::failed(
        bundlePath, QStringLiteral("zip exited with status %1 for bundle %2").arg(process.exitCode()).arg(bundlePath));
}

void BundleArchiver::removeArchive(const QString& archivePath) {
    if (archivePath.isEmpty())
        return;
    QFile::remove(archivePath);
    const QString folder = QFileInfo(archivePath).absolutePath();
    if (QFileInfo(folder).fileName().startsWith(QLatin1String("bundle-")))
        PrivateCache::removeWorkDirectory(folder);
}

}  // namespace quillborn
