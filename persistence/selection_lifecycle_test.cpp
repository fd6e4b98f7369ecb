// Selections: unique server root names, the home-folder bookmark rule, the
// lifecycle (pause, resume, remove, re-add) with the hand-over of a removed
// selection's server items to the deferred deletions, and collection once
// nothing is left. Subtree tests are exact: "/Docs" and "/docs" differ.

#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

#include <QRegularExpression>

namespace quillborn {
namespace selection_lifecycle_test {

using ::testing::ElementsAre;

const QString kClient = QStringLiteral("client-1");

// The name is the last component of the server path, so "/Docs/sub/b.txt" gives "b.txt". The
// parent is the same for all items, whatever their path.
StoredItem item(const QString& id, const QString& serverPath, qint64 size = 10, bool isFolder = false,
                const QString& clientId = kClient) {
    return StoredItem{.id = id,
                      .parentId = "parent",
                      .name = serverPath.section(u'/', -1),
                      .serverPath = serverPath,
                      .size = size,
                      .modified = "2024-01-01T00:00:00Z",
                      .isFolder = isFolder,
                      .clientId = clientId};
}

class Selections : public testing::StateDBFixture {
protected:
    // Moves the clock on a second before each add, so that every selection gets a distinct time
    // and add order is well defined. Returns the server root name that was given out.
    QString add(const QString& path, std::optional<QByteArray> bookmark = std::nullopt) {
        clock.advance(std::chrono::seconds(1));
        return await(db->addSelection(path, kClient, std::move(bookmark), clock.now()));
    }
    // Searches the client's full list, whatever the state of the selections. Tests that
    // dereference the result directly need the path to have a row.
    std::optional<SelectionPath> selection(const QString& path) {
        for (const SelectionPath& s : await(db->selections(kClient))) {
            if (s.localPath == path) {
                return s;
            }
        }
        return std::nullopt;
    }
    // The cut-off in the year 9999 makes waiting deletions count as expired however recently they
    // were marked. The ids are sorted so that tests need not depend on the order of the query.
    QStringList deferredIds() {
        QStringList ids;
        for (const DeferredDeletion& d : await(db->expiredOrphans(kClient, at("9999-12-31 00:00:00.000")))) {
            ids << d.serverId;
        }
        ids.sort();
        return ids;
    }
};

TEST_F(Selections, RootNamesAreUniquePerClientAndAvoidThePhotosFolder) {
    struct Case {
        const char* path;
        const char* name;
    };
    // The rows are added in this order and the names accumulate. The second "Photos 2024" is
    // numbered because of the first, while ".quillborn-photos" is numbered although no selection
    // holds it. "Docs" and "docs" do not clash.
    const Case cases[] = {
        {"/Volumes/Disk/Photos 2024", "Photos 2024"},
        {"/home/anna/Photos 2024", "Photos 2024 (2)"},
        {"/x/.quillborn-photos", ".quillborn-photos (2)"},
        {"/x/Docs", "Docs"},
        {"/y/docs", "docs"},
        {"/x/a:b", "a_b"},
        {"/x/trailing/", "trailing"},
        {"/", "_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add(c.path), c.name) << c.path;
    }
    EXPECT_EQ(await(db->addSelection("/Volumes/Disk/Photos 2024", "client-2", std::nullopt, clock.now())),
              "Photos 2024");
}

TEST_F(Selections, AfterNineHundredNinetyEightNumbersARandomSuffixIsUsed) {
    // Takes "X" and "X (2)" to "X (999)", which are all the numbered names that are tried. What is
    // left is a suffix of eight upper-case hex digits.
    QSet<QString> taken{"X"};
    for (int n = 2; n <= 999; ++n) {
        taken.insert(QStringLiteral("X (%1)").arg(n));
    }
    EXPECT_EQ(StateDB::uniqueServerRootName("X", {}), "X");
    EXPECT_EQ(StateDB::uniqueServerRootName("X", {"X", "X (2)"}), "X (3)");
    EXPECT_TRUE(
        QRegularExpression("^X \\([0-9A-F]{8}\\)$").match(StateDB::uniqueServerRootName("X", taken)).hasMatch());
    // Canonically equivalent names are the same name.
    EXPECT_EQ(StateDB::uniqueServerRootName(QStringLiteral("Caf\u00e9"), {QStringLiteral("Cafe\u0301")}),
              QStringLiteral("Caf\u00e9 (2)"));
}

TEST_F(Selections, NoBookmarkIsKeptForTheHomeFolderOrInsideIt) {
    struct Case {
        const char* path;
        bool keepsBookmark;
    };
    const Case cases[] = {
        {"/home/anna", false},
        {"/home/anna/Documents", false},
        {"/home/anna/Pictures/2024", false},
        {"/home/annabel", true},
        {"/home", true},
        {"/media/disk/Photos", true},
    };
    for (const Case& c : cases) {
        add(c.path, QByteArray("bookmark"));
        EXPECT_EQ(selection(c.path)->bookmarkData.has_value(), c.keepsBookmark) << c.path;
        // The rule must hold for later updates as well as for the add: inside the home folder the
        // fresh bookmark is dropped, elsewhere it replaces the first. "/home/annabel" only shares
        // the beginning of the home path and keeps its own.
        await(db->updateSelectionBookmark(c.path, kClient, "fresh"));
        EXPECT_EQ(selection(c.path)->bookmarkData, c.keepsBookmark ? std::optional<QByteArray>("fresh") : std::nullopt)
            << c.path;
    }
}

TEST_F(Selections, ReAddingKeepsOrReplacesTheBookmarkAndEmptyBytesStayPresent) {
    add("/media/disk/A", QByteArray("first"));
    add("/media/disk/A");
    EXPECT_EQ(selection("/media/disk/A")->bookmarkData, QByteArray("first"));
    add("/media/disk/A", QByteArray("second"));
    EXPECT_EQ(selection("/media/disk/A")->bookmarkData, QByteArray("second"));
    // A default `QByteArray` is null in Qt's sense, yet here it means a bookmark that is present
    // and empty. It has to be stored as a blob of length 0; as NULL it would load as absent.
    add("/media/disk/B", QByteArray());
    const std::optional<QByteArray> empty = selection("/media/disk/B")->bookmarkData;
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(scalar("SELECT length(bookmarkData) FROM selection_paths WHERE localPath = '/media/disk/B'"), 0);
    EXPECT_EQ(scalar("SELECT typeof(bookmarkData) = 'blob' FROM selection_paths WHERE localPath = '/media/disk/B'"), 1);
}

TEST_F(Selections, RemovalHandsTheExactSubtreeToTheDeferredDeletions) {
    add("/data/Docs");
    // Three of the five items belong to the removed root: the folder itself and the two files
    // below it. "/docs/x.txt" differs in case and "/Docs2/y.txt" only begins with the same
    // letters, so both must stay out of the deletions.
    await(
        db->replaceStoredItems({item("root", "/Docs", 0, true), item("a", "/Docs/a.txt"), item("b", "/Docs/sub/b.txt"),
                                item("other-case", "/docs/x.txt"), item("sibling", "/Docs2/y.txt")},
                               kClient));
    const QDateTime removedAt = clock.now();
    await(db->removeSelection("/data/Docs", kClient));

    const std::optional<SelectionPath> removed = selection("/data/Docs");
    EXPECT_EQ(removed->state, LifecycleState::removedPendingRetention);
    EXPECT_EQ(removed->stateChangedAt, removedAt);
    EXPECT_THAT(deferredIds(), ElementsAre("a", "b", "root"));
    EXPECT_EQ(text("SELECT markedAt FROM deferred_deletions WHERE serverId = 'a'").toStdString(),
              "2026-03-05 14:07:10.123");

    // Removing again marks the selection again; waiting items keep their mark.
    clock.advance(std::chrono::hours(24));
    await(db->markSelectionForRemoval("/data/Docs", kClient, clock.now()));
    EXPECT_EQ(selection("/data/Docs")->stateChangedAt, clock.now());
    EXPECT_EQ(text("SELECT markedAt FROM deferred_deletions WHERE serverId = 'a'").toStdString(),
              "2026-03-05 14:07:10.123");
}

TEST_F(Selections, TheNameOfARemovedSelectionStaysTakenUntilItIsAddedBack) {
    EXPECT_EQ(add("/a/Docs"), "Docs");
    await(db->replaceStoredItems({item("f", "/Docs/f.txt")}, kClient));
    await(db->removeSelection("/a/Docs", kClient));
    // The removed selection's row still holds "Docs", and its items may still be on the server
    // under that name.
    EXPECT_EQ(add("/b/Docs"), "Docs (2)");

    const QString readded = add("/a/Docs");
    EXPECT_EQ(readded, "Docs");
    const std::optional<SelectionPath> back = selection("/a/Docs");
    EXPECT_EQ(back->state, LifecycleState::active);
    EXPECT_EQ(back->stateChangedAt, clock.now());
    // Adding the folder back must also call off the waiting deletions, or the files of an active
    // selection would still be due for removal.
    EXPECT_TRUE(deferredIds().isEmpty());
}

TEST_F(Selections, PauseAndResumeSetTheStateWhateverItWas) {
    add("/a/X");
    await(db->removeSelection("/a/X", kClient));
    // The times passed in are stored as given; they lie ahead of the clock, so a time taken from
    // it would show.
    await(db->pauseSelection("/a/X", kClient, at("2026-04-01 00:00:00.000")));
    EXPECT_EQ(selection("/a/X")->state, LifecycleState::paused);
    await(db->resumeSelection("/a/X", kClient, at("2026-04-02 00:00:00.000")));
    EXPECT_EQ(selection("/a/X")->state, LifecycleState::active);
    EXPECT_EQ(selection("/a/X")->stateChangedAt, at("2026-04-02 00:00:00.000"));
    // No row: nothing happens, no error.
    await(db->pauseSelection("/nope", kClient, clock.now()));
    await(db->removeSelection("/nope", kClient));
    EXPECT_EQ(await(db->selections(kClient)).size(), 1);
}

TEST_F(Selections, ListsKeepAddOrderAndInactiveOnesComeNewestChangeFirst) {
    add("/a/Old");
    add("/a/Paused");
    add("/a/Removed");
    add("/a/Active");
    await(db->markSelectionForRemoval("/a/Removed", kClient, at("2026-02-01 00:00:00.000")));
    await(db->pauseSelection("/a/Paused", kClient, at("2026-03-01 00:00:00.000")));
    // Sets a state without a time of change, which the calls above cannot produce. SQLite ranks
    // NULL below every value, so a descending order puts this row last, after March and February.
    exec("UPDATE selection_paths SET state = 'paused', stateChangedAt = NULL WHERE localPath = '/a/Old'");

    const auto paths = [](const QList<SelectionPath>& list) {
        QStringList result;
        for (const SelectionPath& s : list) {
            result << s.localPath;
        }
        return result;
    };
    EXPECT_THAT(paths(await(db->selections(kClient))), ElementsAre("/a/Old", "/a/Paused", "/a/Removed", "/a/Active"));
    EXPECT_THAT(paths(await(db->activeSelections(kClient))), ElementsAre("/a/Active"));
    EXPECT_THAT(paths(await(db->inactiveSelections(kClient))), ElementsAre("/a/Paused", "/a/Removed", "/a/Old"));
}

TEST_F(Selections, RemovedSelectionIsCollectedOnlyOnceNothingIsLeftUnderItsRoot) {
    add("/a/Gone");
    add("/a/Kept");
    add("/a/Paused");
    await(db->replaceStoredItems({item("g", "/Gone/f")}, kClient));
    await(db->removeSelection("/a/Gone", kClient));
    await(db->pauseSelection("/a/Paused", kClient, clock.now()));

    // Collection is blocked twice over: first by the stored item "/Gone/f", then, once the listing
    // is empty, by the deletion of "g" that still waits. Only when both are gone is the row
    // collected. The active and the paused selection have nothing under their roots either, but
    // their state keeps them.
    EXPECT_TRUE(await(db->garbageCollectRemovedSelections(kClient)).isEmpty());
    await(db->replaceStoredItems({}, kClient));
    EXPECT_TRUE(await(db->garbageCollectRemovedSelections(kClient)).isEmpty());  // deletion still waiting
    await(db->removeDeferredDeletion("g"));
    EXPECT_THAT(await(db->garbageCollectRemovedSelections(kClient)), ElementsAre("/a/Gone"));
    EXPECT_EQ(await(db->selections(kClient)).size(), 2);
}

TEST_F(Selections, SubtreeTotalsCountFilesUnderTheExactRoot) {
    await(db->replaceStoredItems(
        {item("1", "/a_b/x", 5), item("2", "/aXb/y", 7), item("3", "/Docs/z", 11), item("4", "/docs/w", 13),
         item("5", "/Docs", 17), item("6", "/Docs/f", 0, true), item("7", "/Docs/q", 19, false, "client-2")},
        kClient));
    // An unescaped `_` in a LIKE pattern matches any character and would count "/aXb/y" too. For
    // "Docs" the file at the root path itself counts, so the total is 11 + 17 = 28 in two files;
    // the folder, the other case and the other client's file are left out.
    EXPECT_EQ(await(db->serverSubtreeStats(kClient, "a_b")), (StateDB::SubtreeStats{1, 5}));
    EXPECT_EQ(await(db->serverSubtreeStats(kClient, "Docs")), (StateDB::SubtreeStats{2, 28}));
    EXPECT_EQ(await(db->serverSubtreeStats(kClient, "none")), (StateDB::SubtreeStats{0, 0}));
}

// The listing a pass stored predates that run's uploads: the files uploaded
// since (in the upload ledger until a listing shows them) count too, once.
TEST_F(Selections, SubtreeTotalsCountFilesUploadedSinceTheStoredListing) {
    await(db->replaceStoredItems({item("1", "/Docs/old", 5), item("2", "/Docs/changed", 7)}, kClient));
    const QDateTime at = clock.now();
    await(db->recordSuccessfulUpload(kClient, "/Docs/new", 11, at, at));
    await(db->recordSuccessfulUpload(kClient, "/Docs/sub/deeper", 13, at, at));
    await(db->recordSuccessfulUpload(kClient, "/Docs/changed", 8, at, at));  // listed already
    await(db->recordSuccessfulUpload(kClient, "/Docsy/other", 17, at, at));
    await(db->recordSuccessfulUpload("client-2", "/Docs/theirs", 19, at, at));
    // The listed "/Docs/changed" counts once, with its listed size of 7 and not the uploaded 8.
    // "/Docsy/other" lies outside the root, and the last upload belongs to another client.
    EXPECT_EQ(await(db->serverSubtreeStats(kClient, "Docs")), (StateDB::SubtreeStats{4, 5 + 7 + 11 + 13}));
}

TEST_F(Selections, ReplacingStoredItemsWithADuplicateIdKeepsThePreviousListing) {
    await(db->replaceStoredItems({item("1", "/A/one")}, kClient));
    // The second item repeats an id, so the insert fails after the replacement has begun. The old
    // listing must come back whole and the first new item must not stay, which takes one
    // transaction around the delete and the inserts.
    EXPECT_THROW(await(db->replaceStoredItems({item("2", "/A/two"), item("2", "/A/again")}, kClient)),
                 SQLite::Exception);
    const QList<StoredItem> kept = await(db->allStoredItems(kClient));
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.front(), item("1", "/A/one"));
    EXPECT_EQ(await(db->storedItem(kClient, "/A/one")), item("1", "/A/one"));
    EXPECT_EQ(await(db->storedItem(kClient, "/a/one")), std::nullopt);
}

TEST(LikeEscaping, EscapesBackslashUnderscoreAndPercent) {
    // The backslash is the escape character, so it must be escaped itself or it would swallow the
    // character after it. Written without C++ escapes, `a_b%c\d/e` becomes `a\_b\%c\\d/e`.
    EXPECT_EQ(StateDB::likeEscaped(QStringLiteral("a_b%c\\d/e")), QStringLiteral("a\\_b\\%c\\\\d/e"));
}

}  // namespace selection_lifecycle_test
}  // namespace quillborn
