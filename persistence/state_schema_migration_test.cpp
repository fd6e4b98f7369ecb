// A new state database gets exactly the schema, indexes and migration rows of
// the migration list; a file an earlier version left behind reaches the same
// end state; a failing migration leaves nothing of itself behind.

#include "persistence/migrator.h"
#include "persistence/resume_db.h"
#include "persistence/state_db_migrations.h"
#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace quillborn {
namespace {

using ::testing::ElementsAreArray;

// The tests compare this list with the applied rows in order and in full, so a new migration needs
// its name appended here. Position counts as well: entry i holds version i + 1, which lets mid(0,
// 13) stand for "everything up to v13".
const QStringList kStateMigrations = {
    "v1_create_state_tables",
    "v2_deferred_deletions",
    "v3_events_serverid",
    "v4_path_translations",
    "v5_path_translations_composite_pk",
    "v6_user_settings",
    "v7_drop_stale_identity_translations_with_plus",
    "v8_drop_partial_translations_with_plus",
    "v9_selection_paths_composite_pk_and_server_root_name",
    "v10_drop_translations_with_new_illegal_chars",
    "v11_selection_paths_bookmark_data",
    "v12_selection_paths_lifecycle_state",
    "v13_clear_home_selection_bookmarks",
    "v14_photos_tables",
    "v15_photos_asset_presence",
    "v16_photos_asset_localids",
    "v17_upload_ledger",
    "v18_photos_cloudonly_skips",
    "v19_drop_translations_with_trailing_dots",
    "v20_renumber_photos_reserved_root_from_v19",
    "v21_photos_failed_assets",
    "v22_upload_evidence",
    "v23_events_unresolved_children",
};

// The variable is read on each call. When it is unset the path starts at "/testdata/", readFile
// finds nothing there, and the golden comparison fails instead of being skipped.
QString testData(const QString& name) {
    return qEnvironmentVariable("QUILLBORN_MODULE_SOURCE_DIR") + QStringLiteral("/testdata/") + name;
}

// The schema as the sqlite3 shell's ".schema" prints it.
QString shellSchema(const QString& databasePath) {
    // An empty result is the signal for "no shell"; both users of this function turn it into a
    // skipped test, not a failure.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty()) {
        return {};
    }
    QProcess process;
    process.start(shell, {databasePath, QStringLiteral(".schema")});
    // No event loop runs here, so this wait is what lets the child's output arrive before it is
    // read.
    process.waitForFinished();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A file that cannot be opened reads as empty text. The golden comparison is reached only with a
// non-empty schema, so a missing golden file shows up as a mismatch.
QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// GTEST_SKIP returns from this helper only, not from the calling test, so callers make it their
// last step. The database should be closed by then, because another process opens the file.
void expectGoldenSchema(const QString& databasePath, const QString& goldenName) {
    const QString actual = shellSchema(databasePath);
    if (actual.isEmpty()) {
        GTEST_SKIP() << "sqlite3 shell not installed";
    }
    EXPECT_EQ(actual.toStdString(), readFile(testData(goldenName)).toStdString());
}

// Reads the names on the pool's writer connection, in the order appliedMigrations reports them;
// the callers compare that order too.
QStringList applied(db::DatabasePool& pool) {
    return pool.withWriter([](db::Connection& c) { return db::Migrator::appliedMigrations(c); });
}

class StateSchema : public testing::StateDBFixture {};

TEST_F(StateSchema, NewFileGetsTheWholeSchemaAndEveryMigrationRow) {
    EXPECT_THAT(applied(db->dbPool()), ElementsAreArray(kStateMigrations));
    // SQLite's internal tables and the migration bookkeeping are left out, so 17 changes whenever
    // a migration adds or drops a table of its own.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                     "AND name <> 'schema_migrations'"),
              17);
    // The prefix keeps out the sqlite_autoindex entries that SQLite creates for primary keys and
    // unique constraints; only explicitly named indexes count.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx%'"), 8);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_path_translations_translated'"), 0);
    EXPECT_EQ(text("PRAGMA journal_mode"), "wal");
    // The checks above need the open database, while the schema dump starts a separate process on
    // the file, so the close belongs between them.
    db.reset();
    expectGoldenSchema(databasePath(), "state_schema.txt");
}

TEST_F(StateSchema, ReopeningAnUpToDateFileRunsNothing) {
    exec("INSERT INTO user_settings (key, value) VALUES ('k', 'v')");
    reopen();
    // The array matcher compares length as well, so a migration recorded a second time would fail
    // here; the row written before reopening shows that the data stayed.
    EXPECT_THAT(applied(db->dbPool()), ElementsAreArray(kStateMigrations));
    EXPECT_EQ(await(db->userSetting("k")), "v");
}

// A file as the version with eight migrations left it, holding rows the data
// fixes must repair, reaches the end state of a new file.
class EarlierVersionFile : public testing::StateDBFixture {
protected:
    // The base SetUp is not called: the file is first built with a plain connection, and a test
    // that needs db opens the StateDB itself.
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        db::Migrator all;
        StateDBMigrations::registerAll(all, [this] { return home; });
        db::Connection old(databasePath(), db::Connection::Mode::ReadWrite);
        // Runs v1 to v8 only. The rows below are therefore written in the v8 table form, without
        // serverRootName or state, and v9 onwards runs when a test opens the StateDB.
        all.firstMigrations(8).migrate(old);
        const auto selection = [&](const char* path, const char* client, const char* addedAt) {
            old.execute("INSERT INTO selection_paths (localPath, clientId, addedAt) VALUES (?, ?, ?)", path, client,
                        addedAt);
        };
        // Three folders share the last component "Documents", two of them under c1 and one under
        // c2, to show that root names must be unique within a client but may repeat across
        // clients.
        selection("/Users/a/Documents", "c1", "2024-01-01 00:00:00.000");
        selection("/Volumes/x/Documents", "c1", "2024-01-02 00:00:00.000");
        selection("/Volumes/y/Documents", "c2", "2024-01-03 00:00:00.000");
        selection("/x/a^b", "c1", "2024-01-04 00:00:00.000");
        selection("/x/Report.", "c1", "2024-01-05 00:00:00.000");
        selection("/x/.quillborn-photos.", "c1", "2024-01-06 00:00:00.000");
        const auto translation = [&](const char* original, const char* translated) {
            old.execute("INSERT INTO path_translations (originalPath, translatedPath, clientId) VALUES (?, ?, 'c1')",
                        original, translated);
        };
        // Each path is translated to itself. The caret and the trailing dot make two of these rows
        // stale under later rules, while the plain name and the one with a blank must survive.
        translation("/p/a^b", "/p/a^b");
        translation("/p/keep", "/p/keep");
        translation("/p/dot.", "/p/dot.");
        translation("/p/in side", "/p/in side");
    }
};

TEST_F(EarlierVersionFile, MigratesToTheSameEndStateWithItsDataFixed) {
    // Opening the file runs the fifteen migrations still outstanding, v9 to v23.
    db = std::make_unique<StateDB>(databasePath(), options());
    EXPECT_THAT(applied(db->dbPool()), ElementsAreArray(kStateMigrations));

    struct Expected {
        const char* client;
        const char* path;
        const char* rootName;
    };
    // Of c1's two Documents folders the earlier one keeps the plain name and the later one gets "
    // (2)". The last row gets a number although no other folder here has that name: once its
    // trailing dot is gone it would equal ".quillborn-photos".
    const Expected expected[] = {
        {"c1", "/Users/a/Documents", "Documents"},
        {"c1", "/Volumes/x/Documents", "Documents (2)"},
        {"c2", "/Volumes/y/Documents", "Documents"},
        {"c1", "/x/a^b", "a_b"},
        {"c1", "/x/Report.", "Report"},
        {"c1", "/x/.quillborn-photos.", ".quillborn-photos (2)"},
    };
    for (const Expected& row : expected) {
        EXPECT_EQ(text("SELECT serverRootName FROM selection_paths WHERE clientId = ? AND localPath = ?", row.client,
                       row.path),
                  row.rootName)
            << row.path;
    }
    // Six is the number of rows SetUp inserted, so this also proves that no selection was lost on
    // the way.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM selection_paths WHERE state = 'active' AND stateChangedAt IS NULL"), 6);
    const QList<PathTranslation> kept = await(db->allPathTranslations("c1"));
    QStringList originals;
    for (const PathTranslation& t : kept) {
        originals << t.originalPath;
    }
    // Sorted so that the check does not depend on the order in which the rows are returned.
    originals.sort();
    EXPECT_EQ(originals, (QStringList{"/p/in side", "/p/keep"}));

    // The row checks come before this close, so they run even on a machine where the schema
    // comparison below is skipped.
    db.reset();
    QTemporaryDir freshFolder;
    const QString freshPath = freshFolder.filePath("state.sqlite");
    { StateDB fresh(freshPath, options()); }
    const QString migratedSchema = shellSchema(databasePath());
    if (migratedSchema.isEmpty()) {
        GTEST_SKIP() << "sqlite3 shell not installed";
    }
    EXPECT_EQ(migratedSchema.toStdString(), shellSchema(freshPath).toStdString());
}

TEST_F(EarlierVersionFile, FailingMigrationStopsTheRunAndTheNextOpenResumesThere) {
    {
        db::Connection file(databasePath(), db::Connection::Mode::ReadWrite);
        file.executeScript("CREATE TABLE photos_assets (x)");  // v14 cannot create it
    }
    // The exception leaves the constructor, so no StateDB exists afterwards and the file can be
    // inspected with a plain connection.
    EXPECT_THROW(StateDB(databasePath(), options()), SQLite::Exception);
    {
        db::Connection file(databasePath(), db::Connection::Mode::ReadWrite);
        // The versions before the failing one stay committed: v9 to v13 ran in this attempt and
        // are recorded, v14 is not.
        EXPECT_THAT(db::Migrator::appliedMigrations(file), ElementsAreArray(kStateMigrations.mid(0, 13)));
        EXPECT_EQ(file.scalarInt64("SELECT COUNT(*) FROM sqlite_master WHERE name = 'photos_resources'"), 0);
        // With the obstacle gone the next open can continue at v14, without repeating the thirteen
        // recorded versions.
        file.executeScript("DROP TABLE photos_assets");
    }
    db = std::make_unique<StateDB>(databasePath(), options());
    EXPECT_THAT(applied(db->dbPool()), ElementsAreArray(kStateMigrations));
}

TEST(Migrations, AFailingBodyLeavesNoneOfItsChangesAndForeignKeysOn) {
    QTemporaryDir folder;
    db::Connection file(folder.filePath("m.sqlite"), db::Connection::Mode::ReadWrite);
    db::Migrator migrator;
    migrator.registerMigration("first", [](db::Connection& c) { c.executeScript("CREATE TABLE a (x)"); });
    // Changes both the schema and a row of the table made by "first" before it throws, so the
    // rollback has to cover both kinds of change.
    migrator.registerMigration("second", [](db::Connection& c) {
        c.executeScript("CREATE TABLE b (x)");
        c.execute("INSERT INTO a (x) VALUES (1)");
        throw SQLite::Exception("boom", 1);
    });
    migrator.registerMigration("third", [](db::Connection& c) { c.executeScript("CREATE TABLE c (x)"); });
    EXPECT_THROW(migrator.migrate(file), SQLite::Exception);
    EXPECT_THAT(db::Migrator::appliedMigrations(file), ElementsAreArray(QStringList{"first"}));
    // This query also needs table a to exist, so it shows that "first" was kept while the row
    // added by "second" was undone.
    EXPECT_EQ(file.scalarInt64("SELECT COUNT(*) FROM a"), 0);
    EXPECT_EQ(file.scalarInt64("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('b', 'c')"), 0);
    // The setting belongs to a connection, not to the file, so it must be read on the connection
    // that ran the failed migration.
    EXPECT_EQ(file.scalarInt64("PRAGMA foreign_keys"), 1);
}

TEST(ResumeSchema, NewFileGetsBothTablesAndFourMigrationRows) {
    QTemporaryDir folder;
    FakeClock clock;
    const QString path = folder.filePath("resume.sqlite");
    {
        ResumeDB resume(path, clock);
        EXPECT_THAT(
            applied(resume.dbPool()),
            ElementsAreArray(QStringList{"v1_create_resumable_uploads", "v2_create_resumable_downloads",
                                         "v3_add_download_work_path", "v4_upload_digest_state_and_server_filename"}));
    }
    // The block above has closed the ResumeDB by now, and the folder still exists because it is
    // declared outside that block.
    expectGoldenSchema(path, "resume_schema.txt");
}

TEST(Migrations, RegisteringANameTwiceIsRefused) {
    db::Migrator migrator;
    migrator.registerMigration("v1", [](db::Connection&) {});
    // The refusal comes from the registration itself; migrate is never called and neither body
    // runs.
    EXPECT_THROW(migrator.registerMigration("v1", [](db::Connection&) {}), std::logic_error);
}

}  // namespace
}  // namespace quillborn
