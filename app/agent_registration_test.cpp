#include "app/agent_registration.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quillborn::app {
namespace {

class ScriptedSystemctl final : public ProcessRunner {
public:
    ProcessResult run(const QString& program, const QStringList& arguments) override {
        runs.append(QStringList{program} + arguments);
        if (arguments.contains(QStringLiteral("is-enabled"))) {
            return {.exitStatus = 0, .standardOutput = isEnabled};
        }
        return {.exitStatus = failLink && arguments.contains(QStringLiteral("link")) ? 1 : 0, .standardOutput = {}};
    }
    QList<QStringList> runs;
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
    EXPECT_EQ(registration.status().text(), QStringLiteral("error(\"Plist not found in app bundle\")"));
    QFile unit(QDir(units.path()).filePath(AgentRegistration::serviceUnit()));
    ASSERT_TRUE(unit.open(QIODevice::WriteOnly));
    unit.close();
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

}  // namespace
}  // namespace quillborn::app
