// Start-up recovery: a healthy file is kept (its log folded in), a file that
// fails its check or is no database at all is moved aside with its companions
// under the stamped name and replaced, and a file that is only unreachable is
// never moved.

#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "core/testing/log_capture.h"
#include "persistence/database.h"
#include "persistence/shared_databases.h"
#include "persistence/stored_date.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

namespace quillborn {
namespace database_recovery_test {

// Each test lays out files in a fresh temporary folder, runs recovery either by opening a StateDB
// (which also creates the replacement) or by calling the static Database functions (which leave
// the name empty after a move), then checks the files on disk and the captured log. The fake clock
// makes the stamp predictable: kNow and kStamp are the same UTC instant written two ways, so a
// change to one needs the same change to the other.
const QDateTime kNow = *db::parseStoredDate("2026-03-05 14:07:09.123");
const QString kStamp = QStringLiteral("20260305-140709-123");
const auto kHome = [] { return QStringLiteral("/home/anna"); };

// Replaces whatever the file held. The ASSERT ends only this helper, so a caller carries on after
// a failed open; the bytes are flushed when QFile closes on return.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A database whose quick check reports a row other than "ok": a NULL in a
// column the (rewritten) schema declares NOT NULL.
void writeDatabaseFailingQuickCheck(const QString& path) {
    db::Connection c(path, db::Connection::Mode::ReadWrite);
    // The order matters: the NULL goes in while the column still allows it, and SQLite refuses the
    // UPDATE of sqlite_master unless writable_schema is on. Editing the schema text does not
    // recheck the stored row, so the mismatch stays for the quick check to find.
    c.executeScript(
        "CREATE TABLE t (x); INSERT INTO t VALUES (NULL);"
        "PRAGMA writable_schema = ON;"
        "UPDATE sqlite_master SET sql = 'CREATE TABLE t (x NOT NULL)' WHERE name = 't';");
}

QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

class Recovery : public ::testing::Test {
protected:
    QString path(const char* name = "state.sqlite") const { return folder.filePath(name); }

    // Declared first so that it is destroyed last; databases opened in a test body are closed
    // before their folder is removed.
    QTemporaryDir folder;
    FakeClock clock{kNow};
    LogCapture log;
};

TEST_F(Recovery, MissingFoldersAreCreated) {
    const QString root = folder.filePath("data/deeper");
    const QString url = Database::url("state.sqlite", root);
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_EQ(url, root + "/Quillborn Backup/state.sqlite");
    // Asking for the path creates the root only. The subfolder appears once StateDB opens the file
    // below.
    EXPECT_FALSE(QFileInfo::exists(root + "/Quillborn Backup"));
    StateDB state(url, StateDBOptions{.clock = clock, .homeFolder = kHome});
    EXPECT_TRUE(QFileInfo(url).isFile());
}

TEST_F(Recovery, FileFailingTheCheckIsMovedAsideWithItsCompanionsAndReplaced) {
    writeDatabaseFailingQuickCheck(path());
    // Only the presence of these companions matters here, so they are empty.
    writeFile(path("state.sqlite-wal"), QByteArray());
    writeFile(path("state.sqlite-shm"), QByteArray());
    StateDB state(path(), StateDBOptions{.clock = clock, .homeFolder = kHome});

    const QString broken = "state.sqlite.broken." + kStamp;
    // A superset, because the replacement database, and possibly companions of its own, sits in
    // the same folder.
    EXPECT_THAT(filesIn(folder.path()), ::testing::IsSupersetOf({broken, broken + "-wal", broken + "-shm"}));
    // The source had no -journal, so none may turn up under the broken name.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(broken + "-journal")));
    EXPECT_TRUE(log.containsLine(QStringLiteral("DB state.sqlite unusable (integrityFailed(\"NULL value in t.x\")) "
                                                "\u2014 quarantining as ")
                                 + broken));
    EXPECT_FALSE(log.contains("Failed to quarantine"));
    // The replacement must have its schema: the query has to succeed and find nothing.
    EXPECT_EQ(runAsync(state.selections("c1")).size(), 0);
}

TEST_F(Recovery, DamagedFileInLogModeKeepsItsLogAndIndexWhenMovedAside) {
    // Closing the last connection of a write-ahead-log database deletes the
    // -wal and -shm files, so the check connection may close only after the
    // move.
    const QString live = folder.filePath("live.sqlite");
    {
        db::Connection writer(live, db::Connection::Mode::ReadWrite);
        // With automatic checkpoints off, the pages stay in the -wal file, so the copies below
        // capture a log that still matters. They are taken inside this block because the writer's
        // close would fold the log in and delete it.
        writer.executeScript(
            "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
            "CREATE TABLE t (x); INSERT INTO t VALUES (NULL); PRAGMA writable_schema = ON;"
            "UPDATE sqlite_master SET sql = 'CREATE TABLE t (x NOT NULL)' WHERE name = 't';");
        ASSERT_GT(QFileInfo(live + "-wal").size(), 0);
        ASSERT_TRUE(QFile::copy(live, path()));
        ASSERT_TRUE(QFile::copy(live + "-wal", path("state.sqlite-wal")));
    }
    Database::recoverIfNeeded(path(), clock);

    const QString broken = "state.sqlite.broken." + kStamp;
    EXPECT_TRUE(log.contains("quarantining as " + broken));
    // No -shm was copied. The one expected here is created by SQLite when recovery's own
    // connection reads the log.
    EXPECT_THAT(filesIn(folder.path()), ::testing::IsSupersetOf({broken, broken + "-wal", broken + "-shm"}));
    // recoverIfNeeded creates no replacement, so all three original names must be free; the empty
    // suffix stands for the main file.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_FALSE(QFileInfo::exists(path("state.sqlite") + suffix)) << suffix;
    }
    EXPECT_FALSE(log.contains("Failed to quarantine"));
}

TEST_F(Recovery, FileOfRandomBytesIsMovedAsideAndReplaced) {
    QByteArray noise(8192, '\0');
    for (int i = 0; i < noise.size(); ++i) {
        // A fixed pattern rather than real randomness, so each run sees the same bytes: 7, 138, 18
        // and so on, in the range 0 to 250. The start does not match SQLite's file header, so
        // SQLite rejects the file as not a database.
        noise[i] = char((i * 131 + 7) % 251);
    }
    writeFile(path(), noise);
    StateDB state(path(), StateDBOptions{.clock = clock, .homeFolder = kHome});

    EXPECT_TRUE(log.contains("Recovery open failed for state.sqlite: "));
    EXPECT_TRUE(log.contains("DB state.sqlite unusable (unreadable("));
    QFile moved(folder.filePath("state.sqlite.broken." + kStamp));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    // The move must keep the contents byte for byte, since the broken file is the sole copy of the
    // old data.
    EXPECT_EQ(moved.readAll(), noise);
}

TEST_F(Recovery, UnreachableFileIsNeverMoved) {
    // A folder where the file should be: opening fails, but nothing says the
    // contents are damaged.
    ASSERT_TRUE(QDir(folder.path()).mkdir("state.sqlite"));
    // Recovery leaves the path alone, so the normal open that follows fails too, and its exception
    // reaches the caller.
    EXPECT_THROW(StateDB(path(), StateDBOptions{.clock = clock, .homeFolder = kHome}), SQLite::Exception);
    EXPECT_TRUE(log.contains("Recovery open failed for state.sqlite: "));
    EXPECT_FALSE(log.contains("quarantining"));
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(Recovery, HealthyFileKeepsItsDataAndHasItsLogFoldedIn) {
    const QString live = folder.filePath("live.sqlite");
    {
        db::DatabasePool writer(live);
        writer.withWriter([](db::Connection& c) {
            c.executeScript("PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (x); INSERT INTO t VALUES (42);");
        });
        // Copy the file and its log while the log still holds the pages.
        ASSERT_GT(QFileInfo(live + "-wal").size(), 0);
        ASSERT_TRUE(QFile::copy(live, path()));
        ASSERT_TRUE(QFile::copy(live + "-wal", path("state.sqlite-wal")));
    }
    Database::recoverIfNeeded(path(), clock);
    // QFileInfo gives size 0 for a missing file as well, so this holds whether the log was
    // truncated or deleted.
    EXPECT_EQ(QFileInfo(path("state.sqlite-wal")).size(), 0);
    EXPECT_FALSE(log.contains("quarantining"));
    EXPECT_FALSE(log.contains("Checkpoint partial"));
    db::Connection c(path(), db::Connection::Mode::ReadOnly);
    // The row was still in the log when the files were copied, so finding 42 with the log empty
    // shows it reached the main file.
    EXPECT_EQ(c.scalarInt64("SELECT x FROM t"), 42);
}

TEST_F(Recovery, FileNotInWriteAheadModeLogsNoPartialCheckpoint) {
    {
        db::Connection c(path(), db::Connection::Mode::ReadWrite);
        c.executeScript("CREATE TABLE t (x)");
    }
    Database::recoverIfNeeded(path(), clock);
    // SQLite reports -1 for both frame counts when a checkpoint is requested outside write-ahead
    // mode; that must not be taken for an unfinished checkpoint.
    EXPECT_FALSE(log.contains("Checkpoint"));
    EXPECT_TRUE(QFileInfo::exists(path()));
}

TEST_F(Recovery, SecondQuarantineInTheSameMillisecondLeavesTheSourceInPlace) {
    writeFile(path(), "first");
    Database::quarantine(path(), "integrityFailed(\"x\")", clock);
    writeFile(path(), "second");
    // The clock has not moved, so the target name is the one already taken. The move has to fail
    // with a log line instead of overwriting the first broken file, and no exception is thrown.
    Database::quarantine(path(), "integrityFailed(\"x\")", clock);
    EXPECT_TRUE(log.contains("Failed to quarantine state.sqlite: "));
    EXPECT_TRUE(QFileInfo::exists(path()));
    QFile first(folder.filePath("state.sqlite.broken." + kStamp));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "first");
}

TEST(QuarantineStamp, IsUtcWithAsciiDigitsWhateverTheZone) {
    struct Case {
        QDateTime when;
        const char* stamp;
    };
    // Offsets are seconds east of UTC. 23:30 at +5:30 is 18:00 the same day, with 5 ms padded to
    // 005; 20:00 on 31 December at -8:00 is 04:00 on 1 January, so the year changes too.
    const Case cases[] = {
        {QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123), QTimeZone(0)), "20240305-140709-123"},
        {QDateTime(QDate(2024, 3, 5), QTime(23, 30, 0, 5), QTimeZone(5 * 3600 + 1800)), "20240305-180000-005"},
        {QDateTime(QDate(2024, 12, 31), QTime(20, 0, 0, 0), QTimeZone(-8 * 3600)), "20250101-040000-000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Database::quarantineStamp(c.when), c.stamp);
    }
}

TEST_F(Recovery, BrokenResumeFileIsStartedAfreshAndNeverCostsTheStateDatabase) {
    const QString root = folder.filePath("data");
    const QString resumePath = ResumeDB::defaultURL(root);
    // SQLite creates a missing file but not a missing folder, so the parent has to exist before
    // the connection opens.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(resumePath).path()));
    {
        // A table the first migration cannot create: that file never opens.
        db::Connection c(resumePath, db::Connection::Mode::ReadWrite);
        c.executeScript("CREATE TABLE resumable_uploads (x)");
    }
    SharedDatabases databases = openSharedDatabases(root, StateDBOptions{.clock = clock, .homeFolder = kHome});
    ASSERT_NE(databases.state, nullptr);
    ASSERT_NE(databases.resume, nullptr);
    // The file is sound as far as SQLite is concerned, so it is the failed migration, not a failed
    // check, that gets it moved aside.
    EXPECT_TRUE(QFileInfo::exists(resumePath + ".broken." + kStamp));
    EXPECT_EQ(runAsync(databases.resume->listUploads()).size(), 0);
}

}  // namespace database_recovery_test
}  // namespace quillborn
