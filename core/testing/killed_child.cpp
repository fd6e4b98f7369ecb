/*
 * Starts the running test program a second time with a brief in its environment and judges how
 * that process ended. The parent side writes the brief as compact JSON and childBrief() parses it
 * back in the child, so both must be given the same variable name.
 */
#include "core/testing/killed_child.h"

#include "core/testing/async_test.h"

#include <signal.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

namespace quillborn::testing {

std::optional<QJsonObject> childBrief(const char* variable) {
    const QByteArray text = qgetenv(variable);
    if (text.isEmpty())
        return std::nullopt;
    // Text that is not a JSON object still marks a child, with an empty brief.
    return QJsonDocument::fromJson(text).object();
}

::testing::AssertionResult runChildUntilKilled(const char* variable, const QJsonObject& brief,
                                               const QString& gtestFilter) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Goes into a copy of the environment, so the parent does not take itself for a child.
    environment.insert(QString::fromLatin1(variable),
                       QString::fromUtf8(QJsonDocument(brief).toJson(QJsonDocument::Compact)));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + gtestFilter, QStringLiteral("--gtest_brief=1")});
    if (!child.waitForStarted(30'000))
        return ::testing::AssertionFailure() << "the child did not start: " << child.errorString().toStdString();
    if (!child.waitForFinished(int(std::chrono::milliseconds(kHangWatchdog).count()))) {
        child.kill();
        // Waits again so the killed process is gone before the QProcess is destroyed.
        child.waitForFinished();
        return ::testing::AssertionFailure() << "the child did not end before the watchdog";
    }
    const std::string output = QString::fromUtf8(child.readAll()).toStdString();
    // On Unix, Qt gives the signal number as the exit code of a crashed process. Both checks are
    // needed: a child that simply returned 9 would match SIGKILL by code alone.
    if (child.exitStatus() != QProcess::CrashExit || child.exitCode() != SIGKILL)
        return ::testing::AssertionFailure() << "the child ended with status " << int(child.exitStatus()) << ", code "
                                             << child.exitCode() << " instead of SIGKILL:\n"
                                             << output;
    return ::testing::AssertionSuccess();
}

}  // namespace quillborn::testing
