// The support archive with the real zip and openssl, each behind a small
// wrapper that records the arguments and environment it was started with,
// and a stand-in journal tool.

#include "app/support_archive.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace quillborn::app {
namespace support_archive_test {

const QString kPassphrase = QStringLiteral("k3yFromConf");
// Gives the stamp 202501311745 in archive names; the seconds are dropped.
const QDateTime kStart(QDate(2025, 1, 31), QTime(17, 45, 12));

// Returns void because ASSERT_TRUE leaves the function with a plain return. The file is closed at
// the end of the scope, so a tool started afterwards sees the whole content.
void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A file that cannot be opened reads as empty, so a test that looks for the absence of something
// must first check that there is content.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives each test its own temporary tree with data, preferences, tools and a work root, and a
// request that points only into it. A test changes one tool or file, runs createSupportArchive and
// looks at what is left in the tree.
class SupportArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath(QStringLiteral("work"));
        // Only three of the six database files exist, so each run also covers sources that are
        // missing and must be left out without failing.
        writeFile(path("data/state.sqlite"), "state");
        writeFile(path("data/state.sqlite-wal"), "wal");
        writeFile(path("data/resume.sqlite"), "resume");
        writeFile(path("config/se.quillborn.QuillbornBackup.json"), "{}");
        // The slash must not reach the file name as a separator; it comes out as "a_b".
        request.username = QStringLiteral("a/b");
        request.localTime = kStart;
        request.passphrase = kPassphrase;
        request.places.serviceDataFolder = path("data");
        request.places.preferencesFile = path("config/se.quillborn.QuillbornBackup.json");
        // Neither this folder nor the Desktop below is made here: the log lines come from the
        // journal tool unless a test writes log files, and the run has to create the Desktop
        // itself.
        request.places.programLogFolder = path("logs");
        request.places.desktopFolder = path("home/Skrivbord");
        request.places.workRoot = path("work");
        request.tools.journalctl = wrapper("journalctl", "echo 'QuillbornBackupDaemon starting (pid 42)'");
        // exec puts the real tool in the shell's place, so its exit status and standard input are
        // the ones the run deals with.
        request.tools.zip = wrapper("zip", "exec /usr/bin/zip \"$@\"");
        request.tools.openssl = wrapper("openssl", "exec /usr/bin/openssl \"$@\"");
    }

    QString path(const QString& relative) const { return dir.filePath(relative); }

    // A tool that writes its command line and environment to
    // records/<name>, then runs `body`.
    QString wrapper(const QString& name, const QByteArray& body) {
        const QString script = path(QStringLiteral("tools/") + name);
        const QByteArray record = QFile::encodeName(path(QStringLiteral("records/") + name));
        QDir().mkpath(path(QStringLiteral("records")));
        // The first redirection starts a new record and the second adds the environment to it.
        // Each argument gets a line of its own, which lets a test look for two neighbouring
        // arguments.
        writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record + "'\nenv >> '" + record + "'\n" + body
                              + "\n");
        // Without the execute permission the script could not be started and the run would end as
        // toolNotStarted.
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return script;
    }

    QString archivePath() const {
        return QDir(request.places.desktopFolder).filePath(QStringLiteral("Quillborn Backup.a_b.202501311745.zip.enc"));
    }

    // The archive's entries, after decrypting it the way support does.
    QStringList decryptedEntries() {
        const QString zip = path("decrypted.zip");
        QProcess openssl;
        openssl.start(QStringLiteral("/usr/bin/openssl"),
                      {"enc", "-d", "-aes-256-cbc", "-pbkdf2", "-in", archivePath(), "-out", zip, "-pass", "stdin"});
        openssl.write(kPassphrase.toUtf8() + '\n');
        openssl.closeWriteChannel();
        if (!openssl.waitForFinished() || openssl.exitCode() != 0) {
            // An empty list stands for a failed decryption, so comparing it with the expected
            // entries fails.
            return {};
        }
        QProcess unzip;
        // -Z1 lists the entry names, one to a line, without unpacking anything.
        unzip.start(QStringLiteral("/usr/bin/unzip"), {"-Z1", zip});
        unzip.waitForFinished();
        return QString::fromUtf8(unzip.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
    SupportArchiveRequest request;
};

TEST_F(SupportArchiveTest, ArchiveOnTheDesktopDecryptsToTheDatabasesPreferencesAndLogs) {
    // Configured through the environment, as a product setting may be.
    qputenv("QUILLBORN_LOG_ARCHIVE_PASSWORD", kPassphrase.toUtf8());
    const SupportArchiveOutcome outcome = createSupportArchive(request);
    // Unset before the first assertion, since a failed ASSERT leaves the test at once and the
    // variable would stay for later tests in this process.
    qunsetenv("QUILLBORN_LOG_ARCHIVE_PASSWORD");

    ASSERT_EQ(outcome.kind, SupportArchiveOutcome::Kind::saved) << outcome.tool.toStdString();
    EXPECT_EQ(outcome.archiveName, QStringLiteral("Quillborn Backup.a_b.202501311745.zip.enc"));
    // Hidden files are listed too, so a leftover temporary copy, whose name starts with a dot,
    // would show up here.
    EXPECT_EQ(QDir(request.places.desktopFolder).entryList(QDir::Files | QDir::Hidden),
              QStringList{outcome.archiveName});
    QStringList entries = decryptedEntries();
    // zip adds files in the order it finds them in the folder, which is not fixed.
    entries.sort();
    EXPECT_EQ(entries, (QStringList{"db/", "db/resume.sqlite", "db/state.sqlite", "db/state.sqlite-wal", "logs/",
                                    "logs/system_log.txt", "prefs/", "prefs/se.quillborn.QuillbornBackup.json"}));

    // Nothing of the run is left behind, and no child saw the pass phrase.
    EXPECT_TRUE(QDir(path("work")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    for (const char* tool : {"journalctl", "zip", "openssl"}) {
        const QByteArray record = readFile(path(QStringLiteral("records/") + QLatin1String(tool)));
        // An empty record would pass the next check without proving anything.
        ASSERT_FALSE(record.isEmpty()) << tool;
        EXPECT_FALSE(record.contains(kPassphrase.toUtf8())) << tool;
    }
    EXPECT_TRUE(readFile(path("records/openssl")).contains("\n-pass\nstdin\n"));
}

TEST_F(SupportArchiveTest, AFailingEncryptionLeavesNoPartialArchiveAndAnEarlierOneAsItWas) {
    writeFile(archivePath(), "the earlier archive of this minute");
    // The real openssl runs first and can write its complete output; only the status 3 afterwards
    // tells the run to publish nothing.
    request.tools.openssl = wrapper("openssl", "/usr/bin/openssl \"$@\"; exit 3");

    const SupportArchiveOutcome outcome = createSupportArchive(request);

    EXPECT_EQ(outcome.kind, SupportArchiveOutcome::Kind::toolFailed);
    EXPECT_EQ(outcome.tool, QStringLiteral("openssl"));
    EXPECT_EQ(outcome.exitStatus, 3);
    EXPECT_EQ(QDir(request.places.desktopFolder).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(archivePath()).fileName()});
    EXPECT_EQ(readFile(archivePath()), QByteArray("the earlier archive of this minute"));
    EXPECT_TRUE(QDir(path("work")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(SupportArchiveTest, ToolsThatCannotStartOrStopEarlyEndTheRun) {
    request.tools.zip = path("tools/no-such-zip");
    SupportArchiveOutcome outcome = createSupportArchive(request);
    EXPECT_EQ(outcome.kind, SupportArchiveOutcome::Kind::toolNotStarted);
    EXPECT_EQ(outcome.tool, QStringLiteral("no-such-zip"));

    // The shell kills itself, so QProcess reports a crash instead of an exit status, and runTool
    // turns that into `stopped`.
    request.tools.zip = wrapper("zip", "kill -9 $$");
    outcome = createSupportArchive(request);
    EXPECT_EQ(outcome.kind, SupportArchiveOutcome::Kind::toolStopped);
    EXPECT_FALSE(QFile::exists(archivePath()));
    EXPECT_TRUE(QDir(path("work")).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(SupportArchiveTest, WithoutAJournalTheProgramsLogFilesAreExported) {
    // A journal tool that cannot be started does not end the run; the export then rests on the log
    // files alone.
    request.tools.journalctl = path("tools/no-journalctl");
    writeFile(path("logs/QuillbornBackupDaemon.log"), "newer line\n");
    writeFile(path("logs/QuillbornBackupDaemon.log.1"), "older line\n");
    writeFile(path("logs/notes.txt"), "not a log\n");
    // The wrapper runs in the staging folder, so the relative path finds the export. It is copied
    // out here because the work folder is gone once the run returns.
    request.tools.zip = wrapper("zip", "cat logs/system_log.txt > '" + QFile::encodeName(path("exported")) + "'");

    // The outcome is not checked: this zip writes no archive, so the run cannot get as far as
    // saving one.
    createSupportArchive(request);

    EXPECT_EQ(readFile(path("exported")), QByteArray("==> QuillbornBackupDaemon.log.1 <==\nolder line\n"
                                                     "==> QuillbornBackupDaemon.log <==\nnewer line\n"));
}

TEST_F(SupportArchiveTest, ALinkInPlaceOfASourceIsLeftOut) {
    QFile::remove(path("data/resume.sqlite"));
    writeFile(path("elsewhere/secret"), "not ours to send");
    // The link leads to a readable regular file, so it is left out for being a link and not for a
    // failed read.
    ASSERT_TRUE(QFile::link(path("elsewhere/secret"), path("data/resume.sqlite")));

    ASSERT_EQ(createSupportArchive(request).kind, SupportArchiveOutcome::Kind::saved);
    EXPECT_FALSE(decryptedEntries().contains(QStringLiteral("db/resume.sqlite")));
}

TEST(SupportArchiveNameTest, TheUserNameIsOneSafeComponent) {
    // Newline, tab, U+0085, 0x7f and NUL each become one "_", which gives "x_y_z___"; 70 letters
    // are cut to the 64 bytes of kMaxUserNameBytes.
    const struct {
        std::optional<QString> username;
        QString expected;
    } cases[] = {
        {QStringLiteral("u123"), QStringLiteral("Quillborn Backup.u123.202501311745.zip.enc")},
        {std::nullopt, QStringLiteral("Quillborn Backup.unknown.202501311745.zip.enc")},
        {QStringLiteral("a/b//c"), QStringLiteral("Quillborn Backup.a_b__c.202501311745.zip.enc")},
        {QString::fromUtf8("x\ny\tz\u0085\x7f") + QChar(0),
         QStringLiteral("Quillborn Backup.x_y_z___.202501311745.zip.enc")},
        {QString(70, QLatin1Char('n')),
         QStringLiteral("Quillborn Backup.") + QString(64, QLatin1Char('n')) + QStringLiteral(".202501311745.zip.enc")},
        // 63 bytes, then a two-byte letter that would pass the limit.
        {QString(63, QLatin1Char('n')) + QString::fromUtf8("ö"),
         QStringLiteral("Quillborn Backup.") + QString(63, QLatin1Char('n')) + QStringLiteral(".202501311745.zip.enc")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(supportArchiveName(c.username, kStart), c.expected);
    }
}

}  // namespace support_archive_test
}  // namespace quillborn::app
