// The state and resume databases name every backed-up path: under a umask
// that lets others read new files, the data folder is still 0700 and each
// database with its -wal and -shm 0600, also for a folder and files an older
// version left readable.

#include "core/testing/fake_clock.h"
#include "persistence/shared_databases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quillborn {
namespace private_state_files_test {

const auto kHome = [] { return QStringLiteral("/home/anna"); };

mode_t modeOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        ADD_FAILURE() << "missing: " << path.toStdString();
        return 0;
    }
    return status.st_mode & 07777;
}

class UmaskForTest {
public:
    explicit UmaskForTest(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskForTest() { ::umask(previous_); }

private:
    mode_t previous_;
};

class PrivateStateFiles : public ::testing::Test {
protected:
    SharedDatabases open() {
        return openSharedDatabases(root.path(), StateDBOptions{.clock = clock, .homeFolder = kHome});
    }

    // With both databases open, so that their logs exist.
    void expectPrivate(const SharedDatabases& databases) {
        ASSERT_TRUE(databases.state && databases.resume);
        EXPECT_EQ(modeOf(folder), mode_t(0700));
        for (const char* name : {"state.sqlite", "resume.sqlite"}) {
            for (const char* suffix : {"", "-wal", "-shm"}) {
                const QString file = QDir(folder).filePath(QLatin1String(name) + QLatin1String(suffix));
                EXPECT_EQ(modeOf(file), mode_t(0600)) << file.toStdString();
            }
        }
    }

    UmaskForTest umask{022};
    QTemporaryDir root;
    QString folder = root.filePath(QStringLiteral("Quillborn Backup"));
    FakeClock clock;
};

TEST_F(PrivateStateFiles, NewDatabasesArePrivateInAPrivateFolder) {
    expectPrivate(open());
}

TEST_F(PrivateStateFiles, AnOlderInstallationsReadableFilesAreMadePrivateAtStart) {
    open();
    // As the umask made them, logs left behind by a crash included.
    for (const char* name : {"state.sqlite", "resume.sqlite"}) {
        for (const char* suffix : {"-wal", "-shm"}) {
            QFile companion(QDir(folder).filePath(QLatin1String(name) + QLatin1String(suffix)));
            ASSERT_TRUE(companion.open(QIODevice::Append));
        }
    }
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        ASSERT_EQ(::chmod(QFile::encodeName(QDir(folder).filePath(name)).constData(), 0644), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);

    expectPrivate(open());
}

}  // namespace private_state_files_test
}  // namespace quillborn
