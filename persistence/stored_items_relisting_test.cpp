// Replacing a client's stored items over an existing listing: whatever was
// stored before, the rows afterwards are exactly the new listing, with the
// first item of a repeated path found first, other clients untouched, and a
// failing listing leaving the previous one in place.

#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>

namespace quillborn {
namespace stored_items_relisting_test {

const QString kClient = QStringLiteral("client-1");
const QString kOther = QStringLiteral("client-2");

// Name and parent are derived from the path: "/Docs/a.txt" gives name "a.txt" and parent "p-Docs",
// while the top-level "/Docs" gives parent "p-", since the section before it is empty.
StoredItem item(const QString& id, const QString& serverPath, qint64 size = 10, const QString& modified = "m1",
                bool isFolder = false, const QString& clientId = kClient) {
    return StoredItem{.id = id,
                      .parentId = "p-" + serverPath.section(u'/', -2, -2),
                      .name = serverPath.section(u'/', -1),
                      .serverPath = serverPath,
                      .size = size,
                      .modified = modified,
                      .isFolder = isFolder,
                      .clientId = clientId};
}

// Sorts a copy. The caller's listing must keep its order, because that order decides which item of
// a repeated path is the first.
QList<StoredItem> byId(QList<StoredItem> items) {
    std::sort(items.begin(), items.end(), [](const StoredItem& a, const StoredItem& b) { return a.id < b.id; });
    return items;
}

class StoredItemsRelisting : public testing::StateDBFixture {
protected:
    // A failed replacement leaves await as an exception, which the test of failing listings relies
    // on.
    void replace(const QList<StoredItem>& items, const QString& clientId = kClient) {
        await(db->replaceStoredItems(items, clientId));
    }

    // The stored rows of the client equal the listing, and a lookup by path
    // finds the first listed item of that path.
    void expectExactly(const QList<StoredItem>& listing) {
        // Both sides are sorted by id, so the comparison covers every column and finds missing and
        // surplus rows, without depending on the order of the returned rows.
        EXPECT_EQ(byId(await(db->allStoredItems(kClient))), byId(listing));
        for (const StoredItem& expected : listing) {
            // For the repeated path "/Docs/same" both dupA and dupB are looked up, and each time
            // the item listed first is the expected answer.
            const auto first = std::find_if(listing.begin(), listing.end(), [&](const StoredItem& i) {
                return i.clientId == kClient && i.serverPath == expected.serverPath;
            });
            if (first != listing.end()) {
                EXPECT_EQ(await(db->storedItem(kClient, expected.serverPath)), *first)
                    << expected.serverPath.toStdString();
            }
        }
    }
};

TEST_F(StoredItemsRelisting, EndsWithExactlyTheNewListing) {
    // The last two items share a path, so the starting point already holds a repeated path whose
    // order matters.
    const QList<StoredItem> before{item("root", "/Docs", 0, "m0", true),
                                   item("a", "/Docs/a.txt"),
                                   item("b", "/Docs/b.txt"),
                                   item("c", "/Docs/c.txt"),
                                   item("dupA", "/Docs/same"),
                                   item("dupB", "/Docs/same")};
    struct Case {
        const char* name;
        QList<StoredItem> after;
    };
    // Some cases differ in order alone. In "repeated path reordered" no column of dupA or dupB
    // changes, yet the lookup must now find dupB; in "same order, different items" the ids stay in
    // place while their paths swap.
    const QList<Case> cases{
        {"identical", before},
        {"empty", {}},
        {"added, removed and changed",
         {item("root", "/Docs", 0, "m0", true), item("a", "/Docs/a.txt", 99), item("c", "/Docs/moved/c.txt"),
          item("new", "/Docs/new.txt"), item("b2", "/Docs/b.txt", 10, "m2")}},
        {"every column changed",
         {StoredItem{.id = "a",
                     .parentId = "q",
                     .name = "x",
                     .serverPath = "/x",
                     .size = 1,
                     .modified = "m9",
                     .isFolder = true,
                     .clientId = kClient}}},
        {"repeated path reordered",
         {item("dupB", "/Docs/same"), item("dupA", "/Docs/same"), item("root", "/Docs", 0, "m0", true)}},
        {"kept item gains a path twin listed before it",
         {item("twin", "/Docs/a.txt"), item("a", "/Docs/a.txt"), item("b", "/Docs/b.txt")}},
        {"same order, different items", {item("a", "/Docs/b.txt"), item("b", "/Docs/a.txt")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the starting listing, so no case depends on what the previous one left behind.
        replace(before);
        // The other client holds an item with the same path as item a, which must neither be
        // removed nor be found by lookups for the first client.
        replace({item("o1", "/Docs/a.txt", 1, "m0", false, kOther)}, kOther);
        replace(c.after);
        expectExactly(c.after);
        EXPECT_EQ(await(db->allStoredItems(kOther)),
                  QList<StoredItem>{item("o1", "/Docs/a.txt", 1, "m0", false, kOther)});
    }
}

// A listing of unique paths relisted unchanged costs a read; one column
// changed in one item, or one item more or fewer, still ends with exactly
// the new listing.
TEST_F(StoredItemsRelisting, AListingWithOneDifferenceIsNotTakenForTheSame) {
    const QList<StoredItem> before{item("root", "/Docs", 0, "m0", true), item("a", "/Docs/a.txt"),
                                   item("b", QString::fromUtf8("/Docs/Å b.txt"))};
    // Changes one field of a copy, in the item with id "a". The item helper does not run again, so
    // changing the path leaves name and parent as they were and exactly one column differs.
    const auto changed = [&](const std::function<void(StoredItem&)>& change) {
        QList<StoredItem> after = before;
        change(after[1]);
        return after;
    };
    struct Case {
        const char* name;
        QList<StoredItem> after;
    };
    // One case for each column that can differ within a client, plus a longer and a shorter
    // listing; a comparison that overlooked a column or stopped at the shorter end would keep old
    // rows.
    const QList<Case> cases{
        {"identical", before},
        {"parent", changed([](StoredItem& i) { i.parentId = "p-Other"; })},
        {"name", changed([](StoredItem& i) { i.name = QString::fromUtf8("ä.txt"); })},
        {"path", changed([](StoredItem& i) { i.serverPath = "/Docs/a2.txt"; })},
        {"size", changed([](StoredItem& i) { i.size = 11; })},
        {"date", changed([](StoredItem& i) { i.modified = "m2"; })},
        {"kind", changed([](StoredItem& i) { i.isFolder = true; })},
        {"one more", before + QList<StoredItem>{item("c", "/Docs/c.txt")}},
        {"one fewer", before.mid(0, 2)},
        {"another id", changed([](StoredItem& i) { i.id = "a2"; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replace(before);
        replace(c.after);
        expectExactly(c.after);
    }
}

TEST_F(StoredItemsRelisting, RowsAreStoredUnderEachItemsOwnClient) {
    replace({item("a", "/A"), item("b", "/B")});
    // The argument names client-1, whose two rows are replaced, but the item carries client-2 and
    // is stored there. It reuses id "a", so the old row has to give way to it.
    replace({item("a", "/A", 10, "m1", false, kOther)});
    EXPECT_TRUE(await(db->allStoredItems(kClient)).isEmpty());
    EXPECT_EQ(await(db->allStoredItems(kOther)), QList<StoredItem>{item("a", "/A", 10, "m1", false, kOther)});
}

TEST_F(StoredItemsRelisting, AFailingListingLeavesThePreviousOne) {
    const QList<StoredItem> before{item("a", "/A"), item("b", "/B")};
    struct Case {
        const char* name;
        QList<StoredItem> after;
    };
    // The id is the key across all clients, so a repeat within the listing and an id held by
    // client-2 both have to fail. In the second case b equals its stored row both times, so the
    // repeat must be noticed even though no column of it changed.
    const QList<Case> cases{
        {"stored id listed twice", {item("a", "/A"), item("a", "/A2")}},
        {"stored id listed twice, unchanged both times", {item("b", "/B"), item("c", "/C"), item("b", "/B")}},
        {"new id listed twice", {item("n", "/N"), item("n", "/N")}},
        {"id of another client", {item("a", "/A"), item("o1", "/O")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stores the row whose id the last case collides with; it belongs to the other client, so
        // replacing the first client's items does not clear it.
        replace({item("o1", "/O", 1, "m0", false, kOther)}, kOther);
        replace(before);
        EXPECT_THROW(replace(c.after), SQLite::Exception);
        // The previous rows must be back in full, including any that the failed attempt had
        // already changed or removed.
        expectExactly(before);
    }
}

TEST_F(StoredItemsRelisting, ARowStoredWithOtherColumnTypesIsRewritten) {
    replace({item("a", "/A", 5), item("b", "/B")});
    // Same decoded values, but stored as text or with a NULL id.
    exec("UPDATE stored_items SET size = '5x' WHERE id = 'a'");
    // NULL equals nothing in SQL, so this row cannot be reached by comparing ids and has to be
    // removed in another way.
    exec(
        "INSERT INTO stored_items (id, parentId, name, serverPath, size, modified, isFolder, clientId) "
        "VALUES (NULL, 'p', 'n', '/N', 0, 'm', 0, ?)",
        kClient);
    replace({item("a", "/A", 5), item("b", "/B")});
    // Counts rows in the table itself, so a leftover row with a NULL id would make it three.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM stored_items WHERE clientId = ?", kClient), 2);
    // SQLite reads the text '5x' as the integer 5, so comparing decoded items could not tell
    // whether the row was rewritten; the storage type can.
    EXPECT_EQ(text("SELECT typeof(size) FROM stored_items WHERE id = 'a'"), "integer");
    expectExactly({item("a", "/A", 5), item("b", "/B")});
}

}  // namespace stored_items_relisting_test
}  // namespace quillborn
