/*
 * Checks registration with two fake process runners, so no real systemctl is run. One plays a
 * working systemctl with a settable is-enabled answer; the other fails every command but can open
 * a real local socket when asked to start a program. Both record whole command lines with the
 * program at index 0, and the tests compare those records with the returned texts. Temporary
 * directories stand in for the unit directory and hold the socket.
 */
#include "app/agent_registration.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <memory>

namespace quillborn::app {
namespace agent_registration_test {

class ScriptedSystemctl final : public ProcessRunner {
public:
    // failLink fails only the command that contains `link`; an enable after it would still
    // succeed, so a failure from registerUnits can come only from the first step.
    ProcessResult run(const QString& program, const QStringList& arguments) override {
        runs.append(QStringList{program} + arguments);
        if (arguments.contains(QStringLiteral("is-enabled"))) {
            return {.exitStatus = 0, .standardOutput = isEnabled};
        }
        return {.exitStatus = failLink && arguments.contains(QStringLiteral("link")) ? 1 : 0, .standardOutput = {}};
    }
    QList<QStringList> runs;
    // Ends in a newline as systemctl's output does, so status() has to trim it before comparing.
    QByteArray isEnabled = "enabled\n";
    bool failLink = false;
};

TEST(AgentRegistrationTest, RegisteringLinksTheUnitsByAbsolutePathsAndEnablesTheSocket) {
    QTemporaryDir units;
    ScriptedSystemctl systemctl;
    AgentRegistration registration(systemctl, units.path());
    EXPECT_EQ(registration.registerUnits(), QString());
    ASSERT_EQ(systemctl.runs.size(), 2);
    EXPECT_EQ(systemctl.runs[0].mid(0, 3),
              (QStringList{QStringLiteral("/usr/bin/systemctl"), QStringLiteral("--user"), QStringLiteral("link")}));
    // Index 3 is the service file, after the program, `--user` and `link`.
    EXPECT_TRUE(QDir::isAbsolutePath(systemctl.runs[0][3]));
    EXPECT_EQ(systemctl.runs[1],
              (QStringList{QStringLiteral("/usr/bin/systemctl"), QStringLiteral("--user"), QStringLiteral("enable"),
                           QStringLiteral("--now"), AgentRegistration::socketUnit()}));
    systemctl.failLink = true;
    EXPECT_FALSE(registration.registerUnits().isEmpty());
}

TEST(AgentRegistrationTest, StatusFollowsIsEnabledAndAMissingUnitFile) {
    QTemporaryDir units;
    ScriptedSystemctl systemctl;
    AgentRegistration registration(systemctl, units.path());
    // The directory is still empty, so the error wins although the runner would answer enabled.
    EXPECT_EQ(registration.status().text(), QStringLiteral("error(\"Plist not found in app bundle\")"));
    QFile unit(QDir(units.path()).filePath(AgentRegistration::serviceUnit()));
    // An empty file is enough, because status() looks only at its existence.
    ASSERT_TRUE(unit.open(QIODevice::WriteOnly));
    unit.close();
    // The masked case stands for answers that status() does not name. not-found gives an error
    // even though the unit file now exists.
    const std::pair<QByteArray, RegistrationStatus::Kind> cases[] = {
        {"enabled\n", RegistrationStatus::Kind::enabled},
        {"disabled\n", RegistrationStatus::Kind::notRegistered},
        {"masked\n", RegistrationStatus::Kind::unknown},
        {"not-found\n", RegistrationStatus::Kind::error},
    };
    for (const auto& [answer, kind] : cases) {
        systemctl.isEnabled = answer;
        EXPECT_EQ(registration.status().kind, kind) << answer.toStdString();
    }
}

// No user service manager (a container, CI): the service program is started
// directly, unless one already listens on its socket.
class NoServiceManager final : public ProcessRunner {
public:
    ProcessResult run(const QString& program, const QStringList& arguments) override {
        runs.append(QStringList{program} + arguments);
        return {.exitStatus = 1, .standardOutput = {}};
    }
    // The socket listens before this returns, so the first probe in startDirectly succeeds without
    // a sleep. With listenOnStart off it still reports true, which plays a program that starts but
    // never becomes ready.
    bool startDetached(const QString& program, const QStringList& arguments) override {
        started.append(QStringList{program} + arguments);
        if (listenOnStart) {
            listener = std::make_unique<QLocalServer>();
            listener->listen(socketPath);
        }
        return true;
    }
    QList<QStringList> runs;
    QList<QStringList> started;
    bool listenOnStart = true;
    QString socketPath;
    std::unique_ptr<QLocalServer> listener;
};

TEST(AgentRegistrationTest, WithoutAServiceManagerTheProgramIsStartedDirectlyOnce) {
    QTemporaryDir dir;
    // The test's own binary is used because it surely exists and is executable, which
    // startDirectly demands. The fake runner records it without launching it.
    const QString program = QCoreApplication::applicationFilePath();
    NoServiceManager system;
    system.socketPath = dir.filePath(QStringLiteral("service.sock"));
    AgentRegistration registration(system, dir.path());
    EXPECT_FALSE(registration.userManagerReachable());
    EXPECT_EQ(system.runs.last().mid(1), (QStringList{QStringLiteral("--user"), QStringLiteral("show-environment")}));

    EXPECT_EQ(registration.startDirectly(program, {}, system.socketPath, std::chrono::seconds(5)), QString());
    ASSERT_EQ(system.started.size(), 1);
    EXPECT_EQ(system.started[0], QStringList{program});
    // It listens now: a second start does nothing.
    EXPECT_EQ(registration.startDirectly(program, {}, system.socketPath, std::chrono::seconds(5)), QString());
    EXPECT_EQ(system.started.size(), 1);

    // A program that never listens, or none at all, is a failure with a reason.
    system.listener.reset();
    // Dropping the listener above closed the socket; otherwise the next call would find it
    // answering and return success before starting anything.
    system.listenOnStart = false;
    EXPECT_FALSE(registration.startDirectly(program, {}, system.socketPath, std::chrono::milliseconds(100)).isEmpty());
    EXPECT_FALSE(registration
                     .startDirectly(dir.filePath(QStringLiteral("missing")), {}, system.socketPath,
                                    std::chrono::milliseconds(100))
                     .isEmpty());
    // The silent program raises the count from 1 to 2. The missing one adds nothing, since the
    // executable check returns before startDetached.
    EXPECT_EQ(system.started.size(), 2);
}

}  // namespace agent_registration_test
}  // namespace quillborn::app
