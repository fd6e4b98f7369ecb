// Wiping one account and clearing the local state other accounts left behind:
// which rows and settings go, which stay, and the guards around the active
// account.

#include "persistence/testing/state_db_fixture.h"

#include <gmock/gmock.h>

namespace quillborn {
namespace {

// Each test seeds clients through direct SQL, runs one cleanup call on the fixture's `db`, then
// reads tables and settings back to see what survived. `seedClient` gives a client one row per
// table plus two settings keys, so the expected count afterwards is 1 for kept and 0 for removed.
// Three ways of cleaning are covered, and they differ: `deleteAllForClient` spares some tables,
// `clearOtherAccountsLocalState` clears everyone but the given client, and
// `deleteLocalBackupStateForClient` refuses certain identifiers. `await` hands back a task's
// result or rethrows its exception, so an unexpected error fails the test.
class AccountCleanup : public testing::StateDBFixture {
protected:
    // One row of the client in every table that carries a client id, and its
    // own settings keys.
    void seedClient(const QString& c) {
        // Only the item, deletion and settings identifiers carry the client's name. Paths, the
        // asset key 'k' and the album 'al' are the same for every seeded client, so a delete that
        // matched on those alone would also take another client's rows and show up in the counts.
        const std::string id = c.toStdString();
        exec("INSERT INTO stored_items VALUES (?, 'p', 'n', '/S/n', 1, 'm', 0, ?)", "item-" + id, c);
        exec(
            "INSERT INTO selection_paths (localPath, clientId, addedAt, serverRootName) VALUES ('/x', ?, "
            "'2024-01-01 00:00:00.000', 'x')",
            c);
        exec("INSERT INTO path_translations VALUES ('/a', '/b', ?)", c);
        exec("INSERT INTO deferred_deletions VALUES (?, '/S', 0, ?, '2024-01-01 00:00:00.000')", "del-" + id, c);
        exec(
            "INSERT INTO events (kind, status, localPath, name, clientId, depth, createdAt, updatedAt) VALUES "
            "('uploadFile', 'pending', '/x', 'x', ?, 0, '2024-01-01 00:00:00.000', '2024-01-01 00:00:00.000')",
            c);
        exec("INSERT INTO upload_evidence VALUES (?, '/S/n', x'00', 1, 'm', NULL, '2024-01-01 00:00:00.000')", c);
        exec(
            "INSERT INTO upload_ledger VALUES (?, '/S/n', 1, NULL, 1, '2024-01-01 00:00:00.000', "
            "'2024-01-01 00:00:00.000')",
            c);
        exec(
            "INSERT INTO photos_assets (assetKey, clientId, mediaType, mediaSubtypes, pixelWidth, pixelHeight, "
            "durationSeconds, isFavorite, isHidden) VALUES ('k', ?, 'image', 0, 1, 1, 0, 0, 0)",
            c);
        exec("INSERT INTO photos_resources (clientId, assetKey, role, size) VALUES (?, 'k', 'original', 1)", c);
        exec("INSERT INTO photos_albums VALUES ('al', ?, NULL, 't', 'userAlbum')", c);
        exec("INSERT INTO photos_album_members VALUES (?, 'al', 'k', 0)", c);
        exec("INSERT INTO photos_asset_presence (clientId, assetKey) VALUES (?, 'k')", c);
        exec("INSERT INTO photos_asset_localids VALUES (?, 'L', 'k', NULL)", c);
        exec(
            "INSERT INTO photos_manifest_generations (clientId, generation, payloadHash, assetCount, albumCount, "
            "createdAt) VALUES (?, 1, 'h', 1, 0, '2024-01-01 00:00:00.000')",
            c);
        exec("INSERT INTO photos_cloudonly_skips VALUES (?, 'L', NULL, 'skip', '2024-01-01 00:00:00.000')", c);
        exec(
            "INSERT INTO photos_failed_assets VALUES (?, 'L', NULL, 'readFailed', 'e', '2024-01-01 00:00:00.000', "
            "'2024-01-01 00:00:00.000', 1)",
            c);
        // The client id is the key's suffix: client "gone" gets
        // "translationsSidecarContentHash.gone" and "photosFolderId.gone".
        exec("INSERT INTO user_settings VALUES (?, 'h')", "translationsSidecarContentHash." + id);
        exec("INSERT INTO user_settings VALUES (?, 'f')", "photosFolderId." + id);
    }
    // These keys have no client suffix, so a cleanup can't tell from the key whose they are. That
    // is why the tests check them apart from the per-client ones.
    void seedAccountWideSettings() {
        for (const char* key :
             {"photos.lastTrustedCount", "photos.lastRunAt", "photos.enabled", "keepDeletedFilesDays"}) {
            exec("INSERT INTO user_settings VALUES (?, '1')", key);
        }
    }
    // The table name is joined into the SQL because a parameter can bind a value but not an
    // identifier; the client id is bound.
    qint64 rowsOf(const char* table, const QString& clientId) {
        return scalar(std::string("SELECT COUNT(*) FROM ") + table + " WHERE clientId = ?", clientId);
    }
    // Tells whether the key is present, whatever its value.
    bool hasSetting(const QString& key) { return await(db->userSetting(key)).has_value(); }

    // Must list the same tables that `seedClient` fills: one listed but not seeded would count 0
    // where a test expects 1, and one seeded but not listed would go unchecked.
    static constexpr const char* kAllClientTables[] = {"stored_items",
                                                       "selection_paths",
                                                       "path_translations",
                                                       "deferred_deletions",
                                                       "events",
                                                       "upload_evidence",
                                                       "upload_ledger",
                                                       "photos_assets",
                                                       "photos_resources",
                                                       "photos_albums",
                                                       "photos_album_members",
                                                       "photos_asset_presence",
                                                       "photos_asset_localids",
                                                       "photos_manifest_generations",
                                                       "photos_cloudonly_skips",
                                                       "photos_failed_assets"};
};

TEST_F(AccountCleanup, WipingAClientClearsItsRowsAndSettingsButKeepsLedgerSkipsAndFailures) {
    seedClient("gone");
    seedAccountWideSettings();
    await(db->deleteAllForClient("gone"));
    for (const char* table : kAllClientTables) {
        // The views compare the names' characters; `==` on two `const char*` would compare
        // addresses.
        const bool stays = QByteArrayView(table) == "upload_ledger" || QByteArrayView(table) == "photos_cloudonly_skips"
                           || QByteArrayView(table) == "photos_failed_assets";
        EXPECT_EQ(rowsOf(table, "gone"), stays ? 1 : 0) << table;
    }
    EXPECT_FALSE(hasSetting("translationsSidecarContentHash.gone"));
    EXPECT_FALSE(hasSetting("photosFolderId.gone"));
    // These two go although the client's rows in `photos_cloudonly_skips` and
    // `photos_failed_assets` are still there, so leftovers in those tables don't keep the keys
    // alive.
    EXPECT_FALSE(hasSetting("photos.lastTrustedCount"));
    EXPECT_FALSE(hasSetting("photos.lastRunAt"));
    EXPECT_TRUE(hasSetting("photos.enabled"));
}

TEST_F(AccountCleanup, WipingAClientKeepsAccountWidePhotosKeysWhileAnotherClientHasPhotos) {
    seedClient("gone");
    seedClient("other");
    seedAccountWideSettings();
    await(db->deleteAllForClient("gone"));
    EXPECT_TRUE(hasSetting("photos.lastTrustedCount"));
    EXPECT_TRUE(hasSetting("photos.lastRunAt"));
    EXPECT_TRUE(hasSetting("photosFolderId.other"));
    for (const char* table : kAllClientTables) {
        // Still exactly one row in each table, the three spared ones included, although both
        // clients used the same asset and album keys.
        EXPECT_EQ(rowsOf(table, "other"), 1) << table;
    }
    // Once no client has Photos rows the keys go with the last wipe.
    await(db->deleteAllForClient("other"));
    EXPECT_FALSE(hasSetting("photos.lastRunAt"));
}

// The account-wide Photos keys go even when the wipe finds no rows to delete: what counts is that
// no client has Photos rows left.
TEST_F(AccountCleanup, WipingAClientWithoutRowsStillSucceeds) {
    seedAccountWideSettings();
    await(db->deleteAllForClient("nobody"));
    EXPECT_FALSE(hasSetting("photos.lastRunAt"));
}

TEST_F(AccountCleanup, SummaryFindsOtherAccountsIgnoringCase) {
    EXPECT_EQ(await(db->otherAccountsLocalSummary("ABC")), StateDB::OtherAccountsSummary{});
    seedClient("ABC");
    EXPECT_EQ(await(db->otherAccountsLocalSummary("ABC")), StateDB::OtherAccountsSummary{});
    seedClient("abc");
    seedClient("xyz");
    exec(
        "INSERT INTO selection_paths (localPath, clientId, addedAt, serverRootName) VALUES ('/y', 'xyz', "
        "'2024-01-01 00:00:00.000', 'y')");
    // The one account is "xyz", and the two folders are its seeded '/x' and the '/y' added above.
    // "abc" counts as the active account in another case; were its '/x' included, the second
    // number would be 3.
    EXPECT_EQ(await(db->otherAccountsLocalSummary("ABC")), (StateDB::OtherAccountsSummary{1, 2}));
}

TEST_F(AccountCleanup, NonAsciiCaseVariantIsNoOtherAccountButItsFoldersAreCounted) {
    seedClient(QStringLiteral("\u00c9cole"));
    seedClient(QStringLiteral("\u00e9cole"));
    // With no other account found, the folder count is 0 as well, even though the variant has a
    // selection.
    EXPECT_EQ(await(db->otherAccountsLocalSummary(QStringLiteral("\u00c9cole"))),
              (StateDB::OtherAccountsSummary{0, 0}));
    seedClient("zz");
    // Once "zz" makes the account count 1, the folders are its own '/x' plus the variant's '/x',
    // giving 2. The two numbers thus follow different case rules for letters outside ASCII.
    EXPECT_EQ(await(db->otherAccountsLocalSummary(QStringLiteral("\u00c9cole"))),
              (StateDB::OtherAccountsSummary{1, 2}));
}

// Rows in these two tables alone don't make a client known to the cleanup, so it reports 0
// accounts cleared.
TEST_F(AccountCleanup, ClientsWithOnlyTranslationsOrPhotosAreNotFound) {
    exec("INSERT INTO path_translations VALUES ('/a', '/b', 'ghost')");
    exec("INSERT INTO photos_albums VALUES ('al', 'ghost', NULL, 't', 'userAlbum')");
    EXPECT_TRUE(await(db->clientIdsInCleanupScopedTables()).isEmpty());
    EXPECT_EQ(await(db->clearOtherAccountsLocalState("me")), 0);
}

TEST_F(AccountCleanup, ClearingOtherAccountsRemovesAllTheirRowsAndOwnKeysButNotAccountWideOnes) {
    seedClient("me");
    seedClient("old-1");
    seedClient("old-2");
    seedAccountWideSettings();
    // The result is the number of accounts cleared. "ME" protects the rows stored under "me",
    // since the active id is matched ignoring case.
    EXPECT_EQ(await(db->clearOtherAccountsLocalState("ME")), 2);
    for (const char* table : kAllClientTables) {
        // Unlike `deleteAllForClient`, this leaves nothing in the ledger, skip and failure tables
        // either.
        EXPECT_EQ(rowsOf(table, "old-1"), 0) << table;
        EXPECT_EQ(rowsOf(table, "old-2"), 0) << table;
        EXPECT_EQ(rowsOf(table, "me"), 1) << table;
    }
    EXPECT_FALSE(hasSetting("photosFolderId.old-1"));
    EXPECT_FALSE(hasSetting("translationsSidecarContentHash.old-2"));
    EXPECT_TRUE(hasSetting("photosFolderId.me"));
    EXPECT_TRUE(hasSetting("photos.lastRunAt"));
    EXPECT_TRUE(hasSetting("photos.lastTrustedCount"));
}

TEST_F(AccountCleanup, GuardsRefuseEmptyAndActiveIdentifiers) {
    seedClient("Active");
    // An empty active id would match no client, leaving every account to count as another one, so
    // the call must throw.
    EXPECT_THROW(await(db->clearOtherAccountsLocalState("")), StateDB::CleanupError);
    // Caught by hand rather than with `EXPECT_THROW`, because the error's value is compared and
    // not just its type.
    try {
        await(db->deleteLocalBackupStateForClient("aCTIVE", QString("Active")));
        FAIL() << "expected a refusal";
    } catch (const StateDB::CleanupError& error) {
        // The error carries the id as the caller spelled it, not the active account's spelling.
        EXPECT_EQ(error, StateDB::CleanupError::refusingToDeleteActiveClient("aCTIVE"));
    }
    try {
        await(db->deleteLocalBackupStateForClient("", std::nullopt));
        FAIL() << "expected a refusal";
    } catch (const StateDB::CleanupError& error) {
        EXPECT_EQ(error, StateDB::CleanupError::emptyClientId());
    }
    // Neither refused call may have deleted anything before throwing.
    EXPECT_EQ(rowsOf("stored_items", "Active"), 1);
    // Without an active account there is nothing to protect, so the same client can now be
    // deleted.
    await(db->deleteLocalBackupStateForClient("Active", std::nullopt));
    EXPECT_EQ(rowsOf("stored_items", "Active"), 0);
}

}  // namespace
}  // namespace quillborn
