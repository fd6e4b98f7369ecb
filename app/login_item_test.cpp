// The login item: the autostart entry's Exec quoting, the install-prefix
// rule, the one-time registration and its removal with the backup client.

#include "app/autostart_entry.h"
#include "app/login_item_manager.h"
#include "app/testing/app_test_bed.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace quillborn::app {
namespace login_item_test {

TEST(AutostartEntryTest, ExecArgumentsAreQuotedAndReadBackExactly) {
    // Two escapes are stacked. Quoting puts a backslash before a quote, dollar sign, backtick or
    // backslash, and the desktop file's string rule then doubles that backslash. So a quote in the
    // path is held as two backslashes and a quote, and a single backslash becomes four. A percent
    // sign is doubled instead, since Exec reads it as the start of a field code.
    const struct {
        QString path;
        QString quoted;  // as the file holds it
    } cases[] = {
        {QStringLiteral("/usr/bin/QuillbornBackup"), QStringLiteral("\"/usr/bin/QuillbornBackup\"")},
        {QStringLiteral("/opt/My Apps/QB"), QStringLiteral("\"/opt/My Apps/QB\"")},
        {QStringLiteral("/opt/100%/QB"), QStringLiteral("\"/opt/100%%/QB\"")},
        {QStringLiteral("/opt/a\"b/QB"), QStringLiteral("\"/opt/a\\\\\"b/QB\"")},
        {QStringLiteral("/opt/$HOME/`x`"), QStringLiteral("\"/opt/\\\\$HOME/\\\\`x\\\\`\"")},
        {QStringLiteral("/opt/back\\slash/QB"), QStringLiteral("\"/opt/back\\\\\\\\slash/QB\"")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AutostartEntry::quotedExecArgument(c.path), c.quoted) << c.path.toStdString();
        const std::optional<QString> file = AutostartEntry::contents(c.path);
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->contains(QStringLiteral("\nExec=") + c.quoted + QStringLiteral(" --login-item\n")));
        const std::optional<AutostartEntry::Parsed> parsed = AutostartEntry::parse(*file);
        ASSERT_TRUE(parsed);
        // Reading back must undo both escapes and drop --login-item, as refreshStatus tests this
        // very path for an executable.
        EXPECT_EQ(parsed->program, c.path);
        EXPECT_TRUE(parsed->enabled);
    }
    // A line break would end the Exec line early: such a path is refused.
    EXPECT_FALSE(AutostartEntry::contents(QStringLiteral("/opt/a\nExec=/bin/evil")));
    EXPECT_FALSE(AutostartEntry::quotedExecArgument(QStringLiteral("/opt/\ttab")));
}

TEST(AutostartEntryTest, AnEntrySwitchedOffByTheDesktopIsNotEnabled) {
    const QString base = *AutostartEntry::contents(QStringLiteral("/usr/bin/QB"));
    EXPECT_FALSE(AutostartEntry::parse(base + QStringLiteral("Hidden=true\n"))->enabled);
    // The replacement only bites if contents() writes exactly this line; otherwise the text stays
    // enabled and the check fails.
    EXPECT_FALSE(AutostartEntry::parse(QString(base).replace(QStringLiteral("X-GNOME-Autostart-enabled=true"),
                                                             QStringLiteral("X-GNOME-Autostart-enabled=false")))
                     ->enabled);
    // Without a group header there is no entry at all, which refreshStatus reports as Unknown,
    // while the two above give NotRegistered.
    EXPECT_FALSE(AutostartEntry::parse(QStringLiteral("Exec=/usr/bin/QB\n")));
}

TEST(AutostartEntryTest, InstallPrefixesMatchWholePathComponents) {
    // /usr/localx shares the letters of /usr/local but not the folder, and
    // /opt/quillborn/../evil/QB really lies in /opt/evil. An empty prefix matches nothing, so a
    // blank setting cannot make a program count as installed, while / holds any absolute path.
    const struct {
        const char* path;
        const char* prefix;
        bool under;
    } cases[] = {
        {"/usr/local/bin/QB", "/usr/local", true},
        {"/usr/local", "/usr/local", true},
        {"/usr/local/", "/usr/local", true},
        {"/usr/localx/bin/QB", "/usr/local", false},
        {"/opt/quillborn-old/QB", "/opt/quillborn", false},
        {"/opt/quillborn/../evil/QB", "/opt/quillborn", false},
        {"/usr/local/bin/QB", "/usr/local/", true},
        {"relative/QB", "/usr/local", false},
        {"/usr/local/bin/QB", "", false},
        {"/anything", "/", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AutostartEntry::isUnder(QString::fromUtf8(c.path), QString::fromUtf8(c.prefix)), c.under)
            << c.path << " under " << c.prefix;
    }
}

// Keeps the autostart folder, the install prefix and the preferences in one temporary folder, so
// the tests stay out of the user's own configuration and managers made in one test share the same
// entry and key.
class LoginItemTest : public ::testing::Test {
protected:
    LoginItemOptions options(const QString& program) {
        return {.preferences = &preferences,
                .autostartDirectory = dir.filePath(QStringLiteral("autostart")),
                .programPath = program,
                .installPrefixes = {dir.filePath(QStringLiteral("prefix"))}};
    }
    // Makes an empty file with the execute bit; it is never run, but without the bit refreshStatus
    // would give NotFound instead of Enabled.
    QString installedProgram() {
        const QString program = dir.filePath(QStringLiteral("prefix/lib/quillborn-backup/QuillbornBackup"));
        QDir().mkpath(QFileInfo(program).path());
        QFile file(program);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return program;
    }

    // Declared before preferences, whose initializer needs its path, and so removed after it.
    QTemporaryDir dir;
    PreferencesStore preferences{QStringLiteral("se.quillborn.QuillbornBackup"),
                                 dir.filePath(QStringLiteral("config"))};
};

TEST_F(LoginItemTest, OnlyAnInstalledProgramRegistersItselfAndOnlyOnce) {
    // A build folder's program, or a copy beside the prefix, stays out.
    LoginItemManager build(options(dir.filePath(QStringLiteral("prefix-old/QuillbornBackup"))));
    EXPECT_EQ(build.status(), LoginItemManager::Status::NotRegistered);
    build.autoRegisterIfNeeded();
    EXPECT_FALSE(QFile::exists(build.entryPath()));
    // The skipped attempt must not use up the one registration: the installed program below shares
    // this store.
    EXPECT_FALSE(preferences.contains(LoginItemManager::kAutoRegisteredKey));

    LoginItemManager installed(options(installedProgram()));
    installed.autoRegisterIfNeeded();
    EXPECT_TRUE(QFile::exists(installed.entryPath()));
    EXPECT_EQ(installed.status(), LoginItemManager::Status::Enabled);
    EXPECT_EQ(preferences.boolean(LoginItemManager::kAutoRegisteredKey), true);

    // The user switched it off: the program never overrides that.
    QCoro::waitFor(installed.setEnabled(false));
    EXPECT_FALSE(QFile::exists(installed.entryPath()));
    // Returns at the first check, since switching off left the key true.
    installed.autoRegisterIfNeeded();
    EXPECT_FALSE(QFile::exists(installed.entryPath()));
    EXPECT_EQ(installed.status(), LoginItemManager::Status::NotRegistered);
}

TEST_F(LoginItemTest, AFailedChangeKeepsTheKeyAndTellsWhy) {
    // The autostart folder cannot be made: a file stands in its way.
    QFile blocker(dir.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LoginItemManager manager(options(installedProgram()));
    QCoro::waitFor(manager.setEnabled(true));
    EXPECT_FALSE(manager.lastError().isEmpty());
    EXPECT_FALSE(preferences.contains(LoginItemManager::kAutoRegisteredKey));
    // The unset key lets the automatic way try as well; it meets the same obstacle and must leave
    // the key unset.
    manager.autoRegisterIfNeeded();
    EXPECT_FALSE(preferences.contains(LoginItemManager::kAutoRegisteredKey));
    // The next change clears the old reason before it tries.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    QCoro::waitFor(manager.setEnabled(true));
    EXPECT_TRUE(manager.lastError().isEmpty());
    EXPECT_EQ(manager.status(), LoginItemManager::Status::Enabled);
}

TEST_F(LoginItemTest, AnEntryForAMissingProgramIsNotFound) {
    LoginItemManager manager(options(dir.filePath(QStringLiteral("prefix/gone/QuillbornBackup"))));
    // Writing does not look for the program, so the change succeeds and only the read-back finds
    // it missing.
    QCoro::waitFor(manager.setEnabled(true));
    EXPECT_EQ(manager.status(), LoginItemManager::Status::NotFound);
}

TEST(LoginItemUnregisterTest, UnregisteringTheComputerRemovesTheEntryAndTheKey) {
    AppTestBed bed;
    bed.subscribe();
    LoginItemManager& loginItem = bed.manager().loginItem();
    QCoro::waitFor(loginItem.setEnabled(true));
    ASSERT_TRUE(QFile::exists(loginItem.entryPath()));
    // Both must exist first, or the checks for their removal would pass without proving anything.
    ASSERT_EQ(bed.preferences->boolean(LoginItemManager::kAutoRegisteredKey), true);

    RegistrationStateDTO idle;
    idle.kind = RegistrationStateDTO::Kind::idle;
    bed.service.answerFor(EngineCommand::Kind::unregisterClient, response::RegistrationState{.value = idle});
    EXPECT_TRUE(bed.finish(bed.manager().unregisterClientViaDaemon()));
    // Waits for the file itself, as the clean-up may end after the command does.
    // unregisterAfterClientRemoval drops the key before the file and refreshes the status right
    // after without suspending, so both are settled once the file is gone.
    bed.pumpUntil([&] { return !QFile::exists(loginItem.entryPath()); });
    EXPECT_FALSE(bed.preferences->contains(LoginItemManager::kAutoRegisteredKey));
    EXPECT_EQ(loginItem.status(), LoginItemManager::Status::NotRegistered);
}

}  // namespace login_item_test
}  // namespace quillborn::app
