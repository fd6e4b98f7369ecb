/*
 * Runs programs given by absolute path, either waiting for the exit code and output or leaving
 * them detached. Input and error output go to the null device, and a failed run gives an empty
 * result.
 */
#include "app/process_runner.h"

#include <QDir>
#include <QProcess>

namespace quillborn::app {

ProcessResult SystemProcessRunner::run(const QString& program, const QStringList& arguments) {
    if (!QDir::isAbsolutePath(program)) {
        return {};
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(static_cast<int>(limit_.count()))) {
        return {};
    }
    // The limit applies to starting and finishing separately, so a run can take nearly twice
    // limit_, plus up to a second after the kill.
    if (!process.waitForFinished(static_cast<int>(limit_.count()))) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    // After a crash the exit code means nothing, so it is not passed on.
    if (process.exitStatus() != QProcess::NormalExit) {
        return {};
    }
    return {.exitStatus = process.exitCode(), .standardOutput = process.readAllStandardOutput()};
}

bool SystemProcessRunner::startDetached(const QString& program, const QStringList& arguments) {
    if (!QDir::isAbsolutePath(program)) {
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

}  // namespace quillborn::app
