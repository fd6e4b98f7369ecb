// Registering the service where no user service manager runs, asking for its
// process, and the one-time wipe of the former layout's secrets.

#include "app/legacy_secrets.h"
#include "app/testing/app_test_bed.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace quillborn::app {
namespace service_start_and_secrets_test {

// A bare "systemctl" would not match: the program must be the absolute path in kSystemctl.
bool isSystemctl(const QString& program, const QStringList& arguments, const QString& verb) {
    return program == ServiceProcessControl::kSystemctl && arguments.contains(verb);
}

TEST(ServiceStartTest, WithoutAServiceManagerARunningServiceIsLeftAloneAndNoUnitIsTouched) {
    AppTestBed bed;
    bed.serviceProgram = QCoreApplication::applicationFilePath();
    // Exit status 1 from show-environment stands for a session without a user service manager.
    // Other commands get nullopt, that is, no scripted result.
    bed.process.scriptedRun = [](const QString& program, const QStringList& arguments) -> std::optional<ProcessResult> {
        if (isSystemctl(program, arguments, QStringLiteral("show-environment"))) {
            return ProcessResult{.exitStatus = 1, .standardOutput = {}};
        }
        return std::nullopt;
    };
    bed.finish(bed.manager().registerDaemon());
    // The scripted service listens on the manager's socket already.
    for (const QStringList& run : bed.process.runs()) {
        EXPECT_FALSE(run.contains(QStringLiteral("link")) || run.contains(QStringLiteral("enable")))
            << run.join(' ').toStdString();
        EXPECT_NE(run.first(), QStringLiteral("detached"));
    }
    // The unit counts as not registered even though the service itself is running.
    EXPECT_EQ(bed.manager().service().unitStatus(), ServiceState::UnitStatus::NotRegistered);

    // With a service manager the units are linked and enabled as before.
    bed.process.scriptedRun = nullptr;
    bed.finish(bed.manager().registerDaemon());
    // The loop above found no link, so one found now must come from the second registration, even
    // if the list still holds the first one's runs.
    bool linked = false;
    for (const QStringList& run : bed.process.runs()) {
        linked = linked || run.contains(QStringLiteral("link"));
    }
    EXPECT_TRUE(linked);
}

TEST(ServiceStartTest, TheServicePidComesFromSystemdOffTheMainThread) {
    AppTestBed bed;
    EXPECT_EQ(bed.finish(bed.manager().daemonPid()), 4711);
    // MainPID 0 has to come out as no process, not as a pid of 0.
    bed.process.setShowOutput("0\n");
    EXPECT_EQ(bed.finish(bed.manager().daemonPid()), std::nullopt);
}

TEST(LegacySecretsTest, TheFormerItemsAreWipedByExactNameOnceAndAFailureIsRetried) {
    AppTestBed bed;
    // The script captures this by reference, so setting it to 0 later changes what the next wipe
    // gets. The 3 only has to be a failure, that is, not zero.
    int status = 3;
    int wipes = 0;
    bed.process.scriptedRun = [&](const QString& program,
                                  const QStringList& arguments) -> std::optional<ProcessResult> {
        if (program != LegacySecrets::kSecretTool) {
            // Commands of other programs are neither counted nor checked.
            return std::nullopt;
        }
        ++wipes;
        // Exactly the application's own service: the service program's
        // items ("….daemon") are not matched.
        EXPECT_EQ(arguments,
                  (QStringList{QStringLiteral("clear"), QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain"),
                               QStringLiteral("server"), QStringLiteral("se.quillborn.QuillbornBackup")}));
        return ProcessResult{.exitStatus = status, .standardOutput = {}};
    };
    bed.finish(bed.manager().wipeLegacyKeychainItems());
    EXPECT_EQ(wipes, 1);
    // After a failure the key is not stored at all, not even as false, and the next call tries
    // again.
    EXPECT_FALSE(bed.preferences->contains(LegacySecrets::kCleanedUpKey));

    status = 0;
    bed.finish(bed.manager().wipeLegacyKeychainItems());
    EXPECT_EQ(wipes, 2);
    EXPECT_EQ(bed.preferences->boolean(LegacySecrets::kCleanedUpKey), true);

    // The count stays at 2: once the key is stored as true, a further call does not run the tool.
    bed.finish(bed.manager().wipeLegacyKeychainItems());
    EXPECT_EQ(wipes, 2);
}

}  // namespace service_start_and_secrets_test
}  // namespace quillborn::app
