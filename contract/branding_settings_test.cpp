/*
 * Tests BrandingSettings and the Branding functions built on it. Most tests pair a FakeEnvironment
 * with a temporary folder tree or an empty program directory, so neither the real environment nor
 * files on the machine affect the result. Since a BrandingSettings keeps what it first read, a
 * test sets up variables and files before the first getter call and builds a new object to see
 * another outcome. The last test uses the real process instead.
 */
#include "contract/branding_settings.h"

#include "contract/branding.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>

namespace quillborn {
namespace {

// An environment the test controls, counting the reads of each variable.
class FakeEnvironment {
public:
    void set(const QString& name, const QString& value) { values_[name] = value; }
    void unset(const QString& name) { values_.erase(name); }
    int reads(const QString& name) const { return reads_.count(name) ? reads_.at(name) : 0; }

    // The returned source captures this object, so the FakeEnvironment must outlive every
    // BrandingSettings made from it. The function looks values up at call time, so a later set()
    // would be seen if the settings read again. That is what lets the tests prove they don't.
    BrandingSource source(const QString& programDirectory) {
        return {[this](const QString& name) -> std::optional<QString> {
                    // Counted before the lookup, so reads of absent variables count as well.
                    ++reads_[name];
                    const auto it = values_.find(name);
                    return it == values_.end() ? std::nullopt : std::optional<QString>(it->second);
                },
                programDirectory};
    }

private:
    std::map<QString, QString> values_;
    std::map<QString, int> reads_;
};

// Creates the enclosing folders as needed. A failed ASSERT_TRUE leaves only this helper, and the
// calling test goes on. The content is on disk at return because the QFile closes when it goes out
// of scope.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

TEST(BrandingOAuth, EnvironmentIsReadOnceAndAnEmptyValueWins) {
    FakeEnvironment environment;
    environment.set("QUILLBORN_CLIENT_ID", "");
    environment.set("QUILLBORN_CLIENT_SECRET", "");
    // Set to show that it is not used: the client secret variable is present, though empty, and so
    // wins over the default.
    environment.set("QUILLBORN_DEFAULT_CLIENT_SECRET", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    BrandingSettings settings(environment.source({}));

    EXPECT_EQ(settings.clientId(), QString(""));
    EXPECT_EQ(settings.clientSecret(), QString(""));

    environment.set("QUILLBORN_CLIENT_ID", "later");
    environment.set("QUILLBORN_CLIENT_SECRET", "later");
    EXPECT_EQ(settings.clientId(), QString(""));
    EXPECT_EQ(settings.clientSecret(), QString(""));
    // The two calls of each getter cost a single read, so the second result came from the kept
    // value.
    EXPECT_EQ(environment.reads("QUILLBORN_CLIENT_ID"), 1);
    EXPECT_EQ(environment.reads("QUILLBORN_CLIENT_SECRET"), 1);
}

TEST(BrandingOAuth, AbsentVariablesFallBackToTheDefaults) {
    FakeEnvironment environment;
    environment.set("QUILLBORN_DEFAULT_CLIENT_SECRET", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    BrandingSettings settings(environment.source({}));
    EXPECT_EQ(settings.clientId(), QString("jucqixnxm_sjewwx"));
    EXPECT_EQ(settings.clientSecret(), QString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));

    // The absence was settled by the first call, so a variable that appears afterwards changes
    // nothing.
    environment.set("QUILLBORN_CLIENT_SECRET", "set-after-first-read");
    EXPECT_EQ(settings.clientSecret(), QString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
}

TEST(BrandingVersion, SearchesUpToFiveFoldersNearestFirstAndPassesOverEmptyFiles) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString app = root.filePath("App");
    // Search order: bin (blank file), Programs, Contents, App with 2.4.1, then the root with
    // 9.9.9. The root is the fifth folder and still within reach, so the result also shows that
    // the nearer file wins.
    const QString program = app + "/Contents/Programs/bin";  // the app's version is three folders up
    QDir().mkpath(program);
    writeFile(app + "/version", "2.4.1\n");
    writeFile(program + "/version", "  \n");  // empty text: passed over
    writeFile(root.filePath("version"), "9.9.9\n");

    FakeEnvironment environment;
    BrandingSettings settings(environment.source(program));
    EXPECT_EQ(settings.displayVersion(), QString("2.4.1"));
    EXPECT_EQ(settings.userAgent(), QString("QuillbornBackup-mac/2.4.1"));
}

TEST(BrandingVersion, IsAQuestionMarkWhenNoneIsWithinFiveFolders) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    writeFile(root.filePath("version"), "1.0\n");
    // The search covers e, d, c, b and a, and stops one folder short of the file.
    const QString program = root.filePath("a/b/c/d/e");  // root is the sixth folder
    QDir().mkpath(program);

    FakeEnvironment environment;
    BrandingSettings settings(environment.source(program));
    EXPECT_EQ(settings.displayVersion(), QString("?"));
    EXPECT_EQ(settings.userAgent(), QString("QuillbornBackup-mac/?"));

    // Starting from d, the root becomes the fifth and last folder searched. Together the two cases
    // pin the limit from both sides.
    BrandingSettings oneCloser(environment.source(root.filePath("a/b/c/d")));
    EXPECT_EQ(oneCloser.displayVersion(), QString("1.0"));
}

TEST(BrandingHosts, ComeFromTheConfigFileWithTheEnvironmentWinning) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // The lines vary on purpose: a comment, "=" with and without spaces around it, a value with a
    // port, and a line without "=" that has to be skipped without disturbing the others.
    writeFile(root.filePath("quillborn.conf"),
              "# hosts\n"
              "help_center_host = help.example.test\n"
              "web_service_host=api.example.test:8443\n"
              "update_feed_host = feed.example.test\n"
              "log_archive_password = abc123def45\n"
              "not a setting line\n");
    // One folder below the configuration file, so it is found only by searching upward.
    const QString program = root.filePath("bin");
    QDir().mkpath(program);

    FakeEnvironment environment;
    // The file sets this host too; the other two come from the file, which shows that the override
    // works key by key.
    environment.set("QUILLBORN_UPDATE_FEED_HOST", "other-feed.example.test");
    BrandingSettings settings(environment.source(program));
    EXPECT_EQ(Branding::helpURLSwedish(settings), QString("https://help.example.test/hc/quillborn-support/sv/"));
    EXPECT_EQ(Branding::helpURLDefault(settings), QString("https://help.example.test/hc/quillborn-support/en/"));
    EXPECT_EQ(Branding::identityBase(settings), QString("https://api.example.test:8443"));
    EXPECT_EQ(Branding::feedURL(settings),
              QString("https://other-feed.example.test/Public/Backup/Quillborn/Update/appcast.xml"));
    EXPECT_EQ(settings.logArchivePassword(), QString("abc123def45"));
    EXPECT_EQ(settings.clientSecret(), QString());  // no default configured
}

TEST(BrandingHosts, UnconfiguredHostsNeverResolve) {
    FakeEnvironment environment;
    // With an empty program directory no configuration file is searched for, which leaves only the
    // placeholders.
    BrandingSettings settings(environment.source({}));
    // Checking the end of the whole address also shows that identityBase() adds no path or
    // trailing slash.
    EXPECT_TRUE(Branding::identityBase(settings).endsWith(".invalid"));
    EXPECT_TRUE(settings.helpCenterHost().endsWith(".invalid"));
    EXPECT_TRUE(settings.updateFeedHost().endsWith(".invalid"));
    EXPECT_EQ(settings.logArchivePassword(), QString());
}

// Relies on the test program having no translations for these keys; with a translator installed
// the Swedish defaults would not appear.
TEST(BrandingStrings, FallBackToSwedishWithTheProductNameFilledIn) {
    EXPECT_EQ(Branding::Strings::storageFullShort(),
              QString::fromUtf8("Lagringsutrymmet på Quillborn Backup är fullt"));
    EXPECT_EQ(Branding::Strings::loopbackSuccessBody(),
              QString::fromUtf8("Du kan stänga den här fliken och gå tillbaka till Quillborn Backup."));
    EXPECT_TRUE(Branding::Strings::unregisterWarning().contains("**raderas permanent** från Quillborn Backup."));
    const QString welcome = Branding::Strings::welcomeSubtitle();
    EXPECT_EQ(welcome.count('\n'), 1);
    EXPECT_EQ(welcome, QString::fromUtf8("Logga in för att komma igång.\nInloggning öppnas i din webbläsare."));
    // Asks for the product name by default, but a text without "%@" has to come back unchanged.
    EXPECT_EQ(Branding::Strings::localized("branding.none", "utan platshållare"), QString("utan platshållare"));
}

TEST(BrandingConstants, FixedValues) {
    const BrandingSettings settings(BrandingSource::fromProcess());
    // Holds for whatever host the machine has configured, because both sides end in
    // helpURLSwedish().
    EXPECT_EQ(Branding::URLs::helpURL(settings), Branding::Support::helpCenterSwedish(settings));
    EXPECT_EQ(Branding::OAuth::scopes(), (QStringList{"api4", "api4.settings", "openid", "offline_access"}));
    EXPECT_EQ(Branding::OAuth::redirectURI(), QString("http://localhost:8080/callback"));
    // Counts "se.quillborn.QuillbornBackup" as 28 characters and ".daemon" as 7, so a changed
    // identifier fails here.
    EXPECT_EQ(Branding::daemonKeychainService().size(), 35);
    EXPECT_EQ(settings.userAgent(), "QuillbornBackup-mac/" + Branding::appVersion(settings));
    // The build writes a version file at the top of the build tree, within reach of every program.
    EXPECT_NE(settings.displayVersion(), QString("?"));
}

}  // namespace
}  // namespace quillborn
