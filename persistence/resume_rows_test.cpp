// The resume database: rows saved, advanced and removed exactly as told, with
// `updated` always the time of the write.

#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "persistence/migrator.h"
#include "persistence/resume_db.h"
#include "persistence/stored_date.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn {
namespace resume_rows_test {

// Each test works on a database file in a temporary folder of its own. The tests rely on the clock
// standing still until they advance it, so the expected `updated` can be read from `clock.now()`
// after a write and compared exactly.
class ResumeRows : public ::testing::Test {
protected:
    void SetUp() override { resume = std::make_unique<ResumeDB>(folder.filePath("resume.sqlite"), clock); }

    template <class T>
    T await(QCoro::Task<T> task) {
        return runAsync(std::move(task));
    }

    // The `updated` of the year 2000 lies far from the clock's 2026, so a save that kept the
    // caller's value would fail the whole-record comparisons. The digest states its length, 7,
    // because it begins with a zero byte, at which a plain C string would end and leave the array
    // empty.
    ResumableUpload upload(const QString& path) {
        return ResumableUpload{.filePath = path,
                               .fileSize = 100,
                               .fileModified = "2026-01-01T00:00:00Z",
                               .uploadId = "up-1",
                               .offset = 0,
                               .chunkSize = 8388608,
                               .parentId = "folder",
                               .digestState = QByteArray("\x00\x01state", 7),
                               .serverFilename = QString("f.txt"),
                               .updated = *db::parseStoredDate("2000-01-01 00:00:00.000")};
    }
    // One validator is present and one absent, so that a test can turn each the other way: `etag`
    // from a value to NULL, `lastModified` from NULL to a value.
    ResumableDownload download(const QString& path) {
        return ResumableDownload{.localPath = path,
                                 .serverFileId = "file-1",
                                 .serverSize = 50,
                                 .etag = QString("\"e1\""),
                                 .lastModified = std::nullopt,
                                 .offset = 10,
                                 .sourceClientId = "client-1",
                                 .workPath = QString("/tmp/w"),
                                 .updated = {}};
    }

    // Members are destroyed in reverse order, so the database goes before the folder that holds
    // its file. Keep `resume` declared last.
    QTemporaryDir folder;
    FakeClock clock{*db::parseStoredDate("2026-03-05 14:07:09.123")};
    std::unique_ptr<ResumeDB> resume;
};

TEST_F(ResumeRows, MissingRowsLoadAsAbsent) {
    EXPECT_EQ(await(resume->loadUpload("/none")), std::nullopt);
    EXPECT_EQ(await(resume->loadDownload("/none")), std::nullopt);
    EXPECT_TRUE(await(resume->listUploads()).isEmpty());
}

TEST_F(ResumeRows, SaveStoresTheRecordWithTheTimeOfTheWrite) {
    await(resume->saveUpload(upload("/a")));
    ResumableUpload expected = upload("/a");
    expected.updated = clock.now();
    EXPECT_EQ(await(resume->loadUpload("/a")), expected);

    clock.advance(std::chrono::seconds(5));
    ResumableUpload again = upload("/a");
    again.offset = 4096;
    // A save writes the whole row, so an absent digest must clear the stored one. The path is the
    // key, hence still a list of one afterwards.
    again.digestState.reset();
    await(resume->saveUpload(again));
    again.updated = clock.now();
    EXPECT_EQ(await(resume->loadUpload("/a")), again);
    EXPECT_EQ(await(resume->listUploads()).size(), 1);
}

TEST_F(ResumeRows, UpdatesChangeOnlyTheirColumnsAndIgnoreMissingRows) {
    await(resume->saveUpload(upload("/a")));
    clock.advance(std::chrono::seconds(1));
    // The offset moves on by one chunk of `upload()`, 8388608 bytes. Passing no digest clears the
    // stored one, which belonged to the old offset.
    await(resume->updateOffset("/a", 8388608, std::nullopt));
    const ResumableUpload loaded = *await(resume->loadUpload("/a"));
    EXPECT_EQ(loaded.offset, 8388608);
    EXPECT_EQ(loaded.digestState, std::nullopt);
    EXPECT_EQ(loaded.updated, clock.now());
    EXPECT_EQ(loaded.uploadId, "up-1");
    // The byte 0xff occurs in no valid UTF-8 text, so this digest comes back equal only if it is
    // stored and read as raw bytes.
    const QByteArray digest(300, '\xff');
    await(resume->updateOffset("/a", 1, digest));
    EXPECT_EQ(await(resume->loadUpload("/a"))->digestState, digest);

    // Updates must not insert: these paths have no row, and the counts below stay at one upload
    // and no download.
    await(resume->updateOffset("/missing", 1, std::nullopt));
    await(resume->updateDownloadOffset("/missing", 1));
    await(resume->updateDownloadValidators("/missing", QString("e"), QString("l")));
    await(resume->deleteUpload("/missing"));
    await(resume->deleteDownload("/missing"));
    EXPECT_EQ(await(resume->listUploads()).size(), 1);
    EXPECT_TRUE(await(resume->listDownloads()).isEmpty());
}

TEST_F(ResumeRows, DownloadValidatorsAndOffsetsAreUpdatedInPlace) {
    await(resume->saveDownload(download("/d")));
    // No etag means that NULL is written over the stored one, not that the column is skipped. The
    // work path, which neither update names, stays.
    await(resume->updateDownloadValidators("/d", std::nullopt, QString("Tue, 01 Jan 2026 00:00:00 GMT")));
    await(resume->updateDownloadOffset("/d", 40));
    const ResumableDownload loaded = *await(resume->loadDownload("/d"));
    EXPECT_EQ(loaded.etag, std::nullopt);
    EXPECT_EQ(loaded.lastModified, QString("Tue, 01 Jan 2026 00:00:00 GMT"));
    EXPECT_EQ(loaded.offset, 40);
    EXPECT_EQ(loaded.workPath, QString("/tmp/w"));
}

TEST_F(ResumeRows, ListsAreNewestFirstAndPathsDifferingInCaseAreTwoRows) {
    await(resume->saveUpload(upload("/a")));
    // The seconds between the saves give "/a", "/A" and "/b" the times 0, 1 and 2, so newest first
    // has a single answer.
    clock.advance(std::chrono::seconds(1));
    await(resume->saveUpload(upload("/A")));
    clock.advance(std::chrono::seconds(1));
    await(resume->saveUpload(upload("/b")));
    QStringList order;
    for (const ResumableUpload& row : await(resume->listUploads())) {
        order << row.filePath;
    }
    EXPECT_THAT(order, ::testing::ElementsAre("/b", "/A", "/a"));
}

TEST_F(ResumeRows, DeletingAllUploadsLeavesDownloads) {
    await(resume->saveUpload(upload("/a")));
    await(resume->saveDownload(download("/d")));
    await(resume->deleteAllUploads());
    EXPECT_TRUE(await(resume->listUploads()).isEmpty());
    EXPECT_EQ(await(resume->listDownloads()).size(), 1);
}

TEST_F(ResumeRows, DeletingSeveralUploadsRemovesExactlyTheirRows) {
    for (const char* path : {"/a", "/b", "/c"})
        await(resume->saveUpload(upload(path)));
    // A path without a row must not keep the others from being deleted, and the empty list after
    // it must delete nothing rather than everything.
    await(resume->deleteUploads({"/a", "/c", "/missing"}));
    await(resume->deleteUploads({}));
    const QList<ResumableUpload> left = await(resume->listUploads());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].filePath, "/b");
}

// A look-up of a path with no row is answered without reading the table once
// the table's paths are known; every row still there must be found, whatever
// order saves and deletes of its path were issued and committed in.
TEST_F(ResumeRows, LookUpsFindEveryRowTheTableHolds) {
    const auto found = [&](const QString& path) { return await(resume->loadUpload(path)).has_value(); };
    await(resume->saveUpload(upload("/kept")));
    await(resume->saveUpload(upload("/gone")));
    // The new object is built before the old one is destroyed, so both have the file open for a
    // moment.
    resume = std::make_unique<ResumeDB>(folder.filePath("resume.sqlite"), clock);  // rows it did not write
    EXPECT_FALSE(found("/new"));  // the first look-up reads the table's paths
    EXPECT_TRUE(found("/kept"));
    EXPECT_TRUE(found("/gone"));

    await(resume->deleteUpload("/gone"));
    EXPECT_FALSE(found("/gone"));
    // This path was looked up and found absent before, so the save has to make it known or the new
    // row would stay hidden.
    await(resume->saveUpload(upload("/new")));
    EXPECT_TRUE(found("/new"));

    // A save issued while a delete of the same path is in flight: its row
    // outlives the delete, and so must the look-up's answer.
    QCoro::Task<void> removal = resume->deleteUpload("/new");
    // QCoro tasks start when they are called, not when they are awaited, so the delete and the
    // save are both issued before the first await.
    QCoro::Task<void> save = resume->saveUpload(upload("/new"));
    await(std::move(removal));
    await(std::move(save));
    EXPECT_TRUE(found("/new"));
    // The same overlap with a delete of several paths: "/new" has no later save and stays gone,
    // while "/kept" is saved again behind the delete and must be found.
    QCoro::Task<void> removals = resume->deleteUploads({"/new", "/kept"});
    QCoro::Task<void> again = resume->saveUpload(upload("/kept"));
    await(std::move(removals));
    await(std::move(again));
    EXPECT_FALSE(found("/new"));
    EXPECT_TRUE(found("/kept"));

    await(resume->deleteAllUploads());
    EXPECT_FALSE(found("/kept"));
    await(resume->saveUpload(upload("/kept")));
    EXPECT_TRUE(found("/kept"));
}

TEST(ResumeUpgrade, RowsWrittenBeforeTheLaterColumnsLoadWithThemAbsent) {
    QTemporaryDir folder;
    FakeClock clock;
    const QString path = folder.filePath("resume.sqlite");
    {
        // Build the file as the version with the first two migrations did.
        ResumeDB full(path, clock);
    }
    {
        db::Connection c(path, db::Connection::Mode::ReadWrite);
        // The records of the migrations go along with the tables. With v1 and v2 still recorded
        // the early migrator would have nothing to run, and with v3 and v4 recorded the upgrade
        // would not add the later columns.
        c.executeScript(
            "DROP TABLE resumable_uploads; DROP TABLE resumable_downloads;"
            "DELETE FROM schema_migrations WHERE identifier LIKE 'v3%' OR identifier LIKE 'v4%';"
            "DELETE FROM schema_migrations WHERE identifier LIKE 'v1%' OR identifier LIKE 'v2%';");
        db::Migrator early;
        early.registerMigration("v1_create_resumable_uploads", [](db::Connection& m) {
            m.executeScript(
                "CREATE TABLE resumable_uploads (filePath TEXT PRIMARY KEY, fileSize INTEGER NOT NULL, "
                "fileModified TEXT NOT NULL, uploadId TEXT NOT NULL, offset INTEGER NOT NULL, "
                "chunkSize INTEGER NOT NULL, parentId TEXT NOT NULL, updated DATETIME NOT NULL)");
        });
        early.registerMigration("v2_create_resumable_downloads", [](db::Connection& m) {
            m.executeScript(
                "CREATE TABLE resumable_downloads (localPath TEXT PRIMARY KEY, serverFileId TEXT NOT "
                "NULL, serverSize INTEGER NOT NULL, etag TEXT, lastModified TEXT, offset INTEGER NOT "
                "NULL, sourceClientId TEXT NOT NULL, updated DATETIME NOT NULL)");
        });
        early.migrate(c);
        // The values come without column names, so they must follow the column order of the two
        // tables created above.
        c.executeScript(
            "INSERT INTO resumable_uploads VALUES ('/u', 1, 'm', 'id', 0, 8, 'p', "
            "'2024-01-01 00:00:00.000');"
            "INSERT INTO resumable_downloads VALUES ('/d', 'f', 1, NULL, NULL, 0, 'c', "
            "'2024-01-01 00:00:00.000');");
    }
    ResumeDB upgraded(path, clock);
    const std::optional<ResumableUpload> u = runAsync(upgraded.loadUpload("/u"));
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->digestState, std::nullopt);
    EXPECT_EQ(u->serverFilename, std::nullopt);
    const std::optional<ResumableDownload> d = runAsync(upgraded.loadDownload("/d"));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->workPath, std::nullopt);
}

}  // namespace resume_rows_test
}  // namespace quillborn
