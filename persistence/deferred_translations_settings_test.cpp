// Deferred deletions, translation rows and user settings.

#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

namespace quillborn {
namespace deferred_translations_settings_test {

using ::testing::ElementsAre;

// The tests write rows through StateDB's asynchronous calls, wait for each call to finish, and
// read the rows back through the same interface. Deferred deletions and translations belong to a
// client: kClient is the default owner, and "client-2" is a second one whose rows must stay
// separate. User settings have no client and are found by key alone.
const QString kClient = QStringLiteral("client-1");

class DeferredDeletions : public testing::StateDBFixture {
protected:
    // The path follows from the id ("a" gives "/S/a"), so two orphans with the same id and client
    // can differ only in the folder flag and the mark time.
    DeferredDeletion orphan(const QString& id, bool isFolder, const char* markedAt, const QString& client = kClient) {
        return DeferredDeletion{.serverId = id,
                                .serverPath = "/S/" + id,
                                .isFolder = isFolder,
                                .clientId = client,
                                .markedAt = at(markedAt)};
    }
    // Keeps the order in which the database returned the rows, so callers can check sorting as
    // well as membership.
    QStringList dueIds(const char* cutoff, const QString& client = kClient) {
        QStringList ids;
        for (const DeferredDeletion& d : await(db->expiredOrphans(client, at(cutoff)))) {
            ids << d.serverId;
        }
        return ids;
    }
};

TEST_F(DeferredDeletions, AnOrphanKeepsItsFirstMark) {
    await(db->markOrphans({orphan("a", false, "2026-01-01 00:00:00.000")}));
    // The same id marked again, later and as a folder. Nothing of the second mark may be stored; a
    // newer time would restart the waiting period each time the orphan is seen.
    await(db->markOrphans({orphan("a", true, "2026-02-01 00:00:00.000")}));
    const QList<DeferredDeletion> due = await(db->expiredOrphans(kClient, at("2026-12-31 00:00:00.000")));
    ASSERT_EQ(due.size(), 1);
    EXPECT_EQ(due.front(), orphan("a", false, "2026-01-01 00:00:00.000"));
}

TEST_F(DeferredDeletions, DueRowsComeFilesFirstWithTheCutoffIncluded) {
    // The folder is submitted before the file, so insertion order alone would give the wrong
    // result. "late" misses the cutoff by one millisecond, and "other" is old enough but belongs
    // to another client.
    await(db->markOrphans({orphan("folder", true, "2026-01-01 00:00:00.000"),
                           orphan("file", false, "2026-01-01 00:00:00.000"),
                           orphan("late", false, "2026-01-01 00:00:00.001"),
                           orphan("other", false, "2025-01-01 00:00:00.000", "client-2")}));
    EXPECT_THAT(dueIds("2026-01-01 00:00:00.000"), ElementsAre("file", "folder"));
}

TEST_F(DeferredDeletions, ReappearedOrphansAreDroppedForTheirClientOnly) {
    await(db->markOrphans({orphan("a", false, "2026-01-01 00:00:00.000"), orphan("b", false, "2026-01-01 00:00:00.000"),
                           orphan("c", false, "2026-01-01 00:00:00.000", "client-2")}));
    // The list names the ids that are still orphans, not those that came back: "b" stays and "a"
    // is dropped.
    await(db->clearReappearedOrphans(kClient, {"b"}));
    EXPECT_THAT(dueIds("2027-01-01 00:00:00.000"), ElementsAre("b"));
    // An empty list means no orphans remain, so it clears all of this client's rows; it is not a
    // request to do nothing.
    await(db->clearReappearedOrphans(kClient, {}));
    EXPECT_TRUE(dueIds("2027-01-01 00:00:00.000").isEmpty());
    EXPECT_THAT(dueIds("2027-01-01 00:00:00.000", "client-2"), ElementsAre("c"));
    // Removal goes by server id without a client, and an unknown id is accepted silently.
    await(db->removeDeferredDeletion("c"));
    await(db->removeDeferredDeletion("nothing"));
    EXPECT_TRUE(dueIds("2027-01-01 00:00:00.000", "client-2").isEmpty());
}

using TranslationRows = testing::StateDBFixture;

PathTranslation translation(const char* original, const char* translated, const QString& client = kClient) {
    return PathTranslation{.originalPath = original, .translatedPath = translated, .clientId = client};
}

TEST_F(TranslationRows, LookupsBothWaysAreExact) {
    await(db->upsertPathTranslation(translation("/X/a:b", "/X/a_b")));
    EXPECT_EQ(await(db->pathTranslation("/X/a:b", kClient)), translation("/X/a:b", "/X/a_b"));
    EXPECT_EQ(await(db->pathTranslationByTranslated("/X/a_b", kClient)), translation("/X/a:b", "/X/a_b"));
    // Letter case counts in lookups, so "/x" does not find "/X".
    EXPECT_EQ(await(db->pathTranslation("/x/a:b", kClient)), std::nullopt);
    EXPECT_EQ(await(db->pathTranslation("/X/a:b", "client-2")), std::nullopt);
}

TEST_F(TranslationRows, TakenIgnoresTheExcludedOriginalAndLetterCaseVariants) {
    await(db->upsertPathTranslation(translation("/X/a:b", "/X/a_b")));
    // Both "/X/a*b" and "/X/a:b" could end up as "/X/a_b". The name is taken for the first because
    // the second holds it, while the holder itself, asked about next, must not clash with its own
    // row.
    EXPECT_TRUE(await(db->translatedPathTaken("/X/a_b", kClient, "/X/a*b")));
    EXPECT_FALSE(await(db->translatedPathTaken("/X/a_b", kClient, "/X/a:b")));
    EXPECT_FALSE(await(db->translatedPathTaken("/X/A_B", kClient, "/X/a*b")));
    EXPECT_FALSE(await(db->translatedPathTaken("/X/a_b", "client-2", "/X/a*b")));
}

TEST_F(TranslationRows, UpsertReplacesByOriginalAndRefusesATakenTranslation) {
    await(db->upsertPathTranslation(translation("/X/a", "/X/one")));
    await(db->upsertPathTranslation(translation("/X/a", "/X/two")));
    EXPECT_THAT(await(db->allPathTranslations(kClient)), ElementsAre(translation("/X/a", "/X/two")));
    await(db->upsertPathTranslation(translation("/X/b", "/X/three")));
    // "/X/two" already belongs to "/X/a". Replacement applies to a repeated original only, so a
    // repeated translation breaks uniqueness and throws, leaving both existing rows.
    EXPECT_THROW(await(db->upsertPathTranslation(translation("/X/c", "/X/two"))), SQLite::Exception);
    EXPECT_EQ(await(db->allPathTranslations(kClient)).size(), 2);
}

TEST_F(TranslationRows, ImportIsAllOrNothing) {
    await(db->importTranslations({}));
    await(db->upsertPathTranslation(translation("/X/held", "/X/t3")));
    // The first two rows are fine on their own; the third wants "/X/t3", which "/X/held" has. The
    // failure must undo the first two as well, so a single row is left.
    EXPECT_THROW(await(db->importTranslations(
                     {translation("/X/1", "/X/t1"), translation("/X/2", "/X/t2"), translation("/X/3", "/X/t3")})),
                 SQLite::Exception);
    EXPECT_EQ(await(db->allPathTranslations(kClient)).size(), 1);
    // An import may also update: "/X/held" exists already and gets its new translation in place.
    await(db->importTranslations({translation("/X/1", "/X/t1"), translation("/X/held", "/X/renamed")}));
    EXPECT_EQ(await(db->pathTranslation("/X/held", kClient))->translatedPath, "/X/renamed");
}

using UserSettings = testing::StateDBFixture;

TEST_F(UserSettings, AbsentUntilWrittenThenLastWriteWins) {
    EXPECT_EQ(await(db->userSetting("keepDeletedFilesDays")), std::nullopt);
    await(db->setUserSetting("keepDeletedFilesDays", "30"));
    await(db->setUserSetting("keepDeletedFilesDays", "7"));
    EXPECT_EQ(await(db->userSetting("keepDeletedFilesDays")), QString("7"));
    // One row after two writes shows that the second replaced the first instead of adding to it.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM user_settings"), 1);
    // Keys are data, never SQL.
    await(db->setUserSetting("x'); DROP TABLE user_settings; --", "v"));
    // Reading the value back also shows that the table still exists after the write.
    EXPECT_EQ(await(db->userSetting("x'); DROP TABLE user_settings; --")), QString("v"));
}

}  // namespace deferred_translations_settings_test
}  // namespace quillborn
