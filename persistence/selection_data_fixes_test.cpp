// The data-fixing migrations on their own: root-name repairs (v9, v10, v19,
// v20), home-folder bookmarks (v13), the local-identifier fill (v16), and the
// name operations they share.

#include "persistence/migrator.h"
#include "persistence/state_db.h"
#include "persistence/state_db_migrations.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn {
namespace {

// A bare connection migrated through the first N migrations, step by step.
class DataFix : public ::testing::Test {
protected:
    // Registers the full set of migrations but runs only the first `count`. Those already recorded
    // in the file are skipped, so a test can migrate to 8, insert rows in the old schema, and then
    // migrate to 9 to run just the ninth over them.
    void migrateUpTo(qsizetype count) {
        db::Migrator all;
        StateDBMigrations::registerAll(all, [this] { return home; });
        all.firstMigrations(count).migrate(*db);
    }
    void runAll() {
        db::Migrator all;
        StateDBMigrations::registerAll(all, [this] { return home; });
        all.migrate(*db);
    }
    // Takes the client before the path, while the statement binds the path first. It can be used
    // only from v9 on, once `serverRootName` exists.
    void selection(const char* client, const char* path, const char* rootName, const char* addedAt) {
        db->execute("INSERT INTO selection_paths (localPath, clientId, addedAt, serverRootName) VALUES (?, ?, ?, ?)",
                    path, client, addedAt, rootName);
    }
    // Gives an empty string when no row matches, so a lost selection fails the comparison with its
    // expected name.
    std::string rootName(const char* client, const char* path) {
        QString name;
        db->forEachRow(
            "SELECT serverRootName FROM selection_paths WHERE clientId = ? AND localPath = ?",
            [&](auto& row) { name = db::textAt(row, 0); }, client, path);
        return name.toStdString();
    }

    QTemporaryDir folder;
    QString home = QStringLiteral("/Users/anna");
    std::unique_ptr<db::Connection> db =
        std::make_unique<db::Connection>(folder.filePath("state.sqlite"), db::Connection::Mode::ReadWrite);
};

TEST_F(DataFix, V9NamesSelectionsInAddedOrderPerClient) {
    migrateUpTo(8);
    const auto old = [&](const char* path, const char* client, const char* addedAt) {
        db->execute("INSERT INTO selection_paths (localPath, clientId, addedAt) VALUES (?, ?, ?)", path, client,
                    addedAt);
    };
    // This folder is inserted first but added a day later than "/Users/a/Documents", so it gets
    // the number: naming must follow `addedAt`, not insertion. The same leaf under c2 needs no
    // number, as names are unique per client.
    old("/Volumes/x/Documents", "c1", "2024-01-02 00:00:00.000");
    old("/Users/a/Documents", "c1", "2024-01-01 00:00:00.000");
    old("/p/Photos: 2020", "c1", "2024-01-03 00:00:00.000");
    old("/p/  padded  ", "c1", "2024-01-04 00:00:00.000");
    old("/p/a\r\nb", "c1", "2024-01-05 00:00:00.000");
    old("/q/Documents", "c2", "2024-01-01 00:00:00.000");
    migrateUpTo(9);
    EXPECT_EQ(rootName("c1", "/Users/a/Documents"), "Documents");
    EXPECT_EQ(rootName("c1", "/Volumes/x/Documents"), "Documents (2)");
    EXPECT_EQ(rootName("c1", "/p/Photos: 2020"), "Photos_ 2020");
    EXPECT_EQ(rootName("c1", "/p/  padded  "), "padded");
    EXPECT_EQ(rootName("c1", "/p/a\r\nb"), "a\r\nb");
    EXPECT_EQ(rootName("c2", "/q/Documents"), "Documents");
}

TEST_F(DataFix, V10DropsTranslationsWithLateIllegalCharactersAndRenamesRoots) {
    migrateUpTo(9);
    // The translations with `^` and with the control character are dropped; the one with `%`
    // stays. The literal is split after `\x01` because a hex escape takes in every hex digit that
    // follows, so `\x012` would be a single character.
    db->executeScript(
        "INSERT INTO path_translations VALUES ('/o1', '/t^1', 'c1');"
        "INSERT INTO path_translations VALUES ('/o2', '/t\x01"
        "2', 'c2');"
        "INSERT INTO path_translations VALUES ('/o3', '/t%3', 'c1');");
    // Cleaning turns `a^b` into `a_b`, which the other selection already holds and was added
    // earlier with, so the cleaned name is numbered.
    selection("c1", "/x/a^b", "a^b", "2024-01-02 00:00:00.000");
    selection("c1", "/y/a_b", "a_b", "2024-01-01 00:00:00.000");
    migrateUpTo(10);
    EXPECT_EQ(db->scalarInt64("SELECT COUNT(*) FROM path_translations"), 1);
    EXPECT_EQ(rootName("c1", "/x/a^b"), "a_b (2)");
    EXPECT_EQ(rootName("c1", "/y/a_b"), "a_b");
}

TEST_F(DataFix, V13ClearsBookmarksOfTheHomeFolderAndInsideOnly) {
    migrateUpTo(12);
    for (const char* path : {"/Users/anna", "/Users/anna/Documents", "/Users/annabel", "/Users"}) {
        selection("c1", path, path, "2024-01-01 00:00:00.000");
        db->execute("UPDATE selection_paths SET bookmarkData = x'01' WHERE localPath = ?", path);
    }
    selection("c1", "/Users/anna/NoBookmark", "n", "2024-01-01 00:00:00.000");
    migrateUpTo(13);
    // Two bookmarks are left in all, and the next count shows which. "/Users/annabel" shares the
    // text of the home path without lying inside it, and "/Users" is its parent.
    EXPECT_EQ(db->scalarInt64("SELECT COUNT(*) FROM selection_paths WHERE bookmarkData IS NOT NULL"), 2);
    EXPECT_EQ(db->scalarInt64("SELECT COUNT(*) FROM selection_paths WHERE bookmarkData IS NOT NULL AND localPath IN "
                              "('/Users/annabel', '/Users')"),
              2);
}

TEST_F(DataFix, V16TakesTheLatestAssetPerLocalIdentifier) {
    migrateUpTo(15);
    const auto asset = [&](const char* key, const char* localId, const char* modified) {
        db->execute(
            "INSERT INTO photos_assets (assetKey, clientId, localIdentifier, mediaType, mediaSubtypes, "
            "modificationDate, pixelWidth, pixelHeight, durationSeconds, isFavorite, isHidden) "
            "VALUES (?, 'c1', ?, 'image', 0, ?, 1, 1, 0, 0, 0)",
            key, localId, modified);
    };
    // Of the three L1 assets the one from February wins, and a missing date must not count as the
    // latest. The L2 assets have equal dates, and the winner is the later one both in insertion
    // order and by key. The asset without an identifier gives no row, so six assets make two rows.
    asset("older", "L1", "2024-01-01 00:00:00.000");
    asset("newer", "L1", "2024-02-01 00:00:00.000");
    asset("undated", "L1", nullptr);
    asset("tie-first", "L2", "2024-01-01 00:00:00.000");
    asset("tie-last", "L2", "2024-01-01 00:00:00.000");
    asset("no-id", nullptr, "2024-01-01 00:00:00.000");
    migrateUpTo(16);
    EXPECT_EQ(db->scalarInt64("SELECT COUNT(*) FROM photos_asset_localids"), 2);
    QString l1, l2;
    // The conditional picks the variable to assign to; any identifier other than L1 lands in `l2`.
    db->forEachRow("SELECT localIdentifier, assetKey FROM photos_asset_localids",
                   [&](auto& row) { (db::textAt(row, 0) == "L1" ? l1 : l2) = db::textAt(row, 1); });
    EXPECT_EQ(l1.toStdString(), "newer");
    EXPECT_EQ(l2.toStdString(), "tie-last");
}

TEST_F(DataFix, V19AndV20RepairTrailingDotsAndTheReservedName) {
    migrateUpTo(18);
    // Only the first path has a component that ends in a space. The space within `a b` is
    // harmless, so one translation remains.
    db->executeScript(
        "INSERT INTO path_translations VALUES ('/o1', '/a /b', 'c1');"
        "INSERT INTO path_translations VALUES ('/o2', '/a b/c', 'c1');");
    selection("c1", "/x/Report.", "Report.", "2024-01-01 00:00:00.000");
    selection("c1", "/x/...", "...", "2024-01-02 00:00:00.000");
    selection("c1", "/x/.quillborn-photos.", ".quillborn-photos.", "2024-01-03 00:00:00.000");
    selection("c1", "/y/.quillborn-photos ", ".quillborn-photos ", "2024-01-04 00:00:00.000");
    selection("c1", "/z/.quillborn-photos", ".quillborn-photos", "2024-01-05 00:00:00.000");
    selection("c2", "/x/.quillborn-photos.", ".quillborn-photos.", "2024-01-01 00:00:00.000");
    migrateUpTo(19);
    // Checked between the two steps: v19 trims the dot, which leaves c2 with the reserved name
    // itself, and v20 then has to number it. For c1 the folder "/z/.quillborn-photos" keeps the
    // plain name although it was added last, and the two trimmed ones get (2) and (3) in added
    // order.
    EXPECT_EQ(rootName("c2", "/x/.quillborn-photos."), ".quillborn-photos");
    runAll();
    EXPECT_EQ(rootName("c2", "/x/.quillborn-photos."), ".quillborn-photos (2)");
    EXPECT_EQ(db->scalarInt64("SELECT COUNT(*) FROM path_translations"), 1);
    EXPECT_EQ(rootName("c1", "/x/Report."), "Report");
    EXPECT_EQ(rootName("c1", "/x/..."), "_");
    EXPECT_EQ(rootName("c1", "/x/.quillborn-photos."), ".quillborn-photos (2)");
    EXPECT_EQ(rootName("c1", "/y/.quillborn-photos "), ".quillborn-photos (3)");
    EXPECT_EQ(rootName("c1", "/z/.quillborn-photos"), ".quillborn-photos");
}

TEST(RootNameOperations, SanitizeTrimAndTrailingComponentRules) {
    struct Case {
        QString input;
        QString sanitized;
        QString trimmedDots;
    };
    // The two functions differ on trailing dots and on names with nothing left: `name. .` is kept
    // by the first and cut to `name` by the second, which also gives `_` for `...` and for the
    // empty string.
    const Case cases[] = {
        {"a<b>c", "a_b_c", "a_b_c"},
        {"  name  ", "name", "name"},
        {"name. .", "name. .", "name"},
        {"...", "...", "_"},
        {"", "", "_"},
        {".hidden", ".hidden", ".hidden"},
        {"tab\there", "tab_here", "tab_here"},
        {"x^y", "x_y", "x_y"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StateDBMigrations::sanitizeRootName(c.input), c.sanitized) << c.input.toStdString();
        EXPECT_EQ(StateDBMigrations::sanitizeRootNameTrimmingDots(c.input), c.trimmedDots) << c.input.toStdString();
    }
    // A component counts wherever it stands in the path, first or last. The empty components made
    // by `//` do not count, nor does a space inside a name.
    EXPECT_TRUE(StateDBMigrations::hasTrailingDotOrSpaceComponent("/a./b"));
    EXPECT_TRUE(StateDBMigrations::hasTrailingDotOrSpaceComponent("/a/b "));
    EXPECT_FALSE(StateDBMigrations::hasTrailingDotOrSpaceComponent("/a b/c//"));
    EXPECT_FALSE(StateDBMigrations::hasTrailingDotOrSpaceComponent(""));
    // Trailing slashes are passed over before the leaf is taken, but a path of nothing but the
    // root gives "/" rather than an empty name.
    EXPECT_EQ(StateDBMigrations::leafOf("/a/b//"), "b");
    EXPECT_EQ(StateDBMigrations::leafOf("/"), "/");
    EXPECT_EQ(StateDBMigrations::leafOf("name"), "name");
}

}  // namespace
}  // namespace quillborn
