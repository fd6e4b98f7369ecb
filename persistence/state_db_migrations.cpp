/*
 * Builds the state database schema step by step. Each function is one migration body working on
 * the connection it is given, and registerAll binds them to their names in order. Later steps rely
 * on the tables and columns left by earlier ones, so a body describes the schema at its own point
 * in the sequence and not the final one. Since a file does not repeat steps it has already run,
 * editing an old body changes new files only; a schema change for existing files needs a new step
 * at the end.
 */
#include "persistence/state_db_migrations.h"

#include "persistence/schema_builder.h"

namespace quillborn {
namespace {

using db::column;
using db::ColumnDefinition;
using db::Connection;
using db::TableDefinition;

// The helpers below keep the table definitions short; the suffix NN marks a NOT NULL column. A
// column built without it accepts NULL, and code that reads it has to expect that.
ColumnDefinition text(const char* name) {
    return column(name, "TEXT");
}
ColumnDefinition textNN(const char* name) {
    return column(name, "TEXT").asNotNull();
}
ColumnDefinition integerNN(const char* name) {
    return column(name, "INTEGER").asNotNull();
}
ColumnDefinition booleanNN(const char* name) {
    return column(name, "BOOLEAN").asNotNull();
}
ColumnDefinition dateTime(const char* name) {
    return column(name, "DATETIME");
}
ColumnDefinition dateTimeNN(const char* name) {
    return column(name, "DATETIME").asNotNull();
}

// The first shape of the core tables. Later steps add further columns to events and
// selection_paths, so neither definition is complete here.
void v1CreateStateTables(Connection& db) {
    db::createTable(db,
                    {.name = "stored_items",
                     .columns = {text("id").asPrimaryKey(), textNN("parentId"), textNN("name"), textNN("serverPath"),
                                 integerNN("size"), textNN("modified"), booleanNN("isFolder"), textNN("clientId")},
                     .primaryKey = {},
                     .uniqueKeys = {}});
    db::createIndex(db, "idx_stored_items_path", "stored_items", {"clientId", "serverPath"});
    db::createIndex(db, "idx_stored_items_parent", "stored_items", {"clientId", "parentId"});
    db::createTable(db, {.name = "selection_paths",
                         .columns = {text("localPath").asPrimaryKey(), textNN("clientId"), dateTimeNN("addedAt")},
                         .primaryKey = {},
                         .uniqueKeys = {}});
    db::createTable(
        db, {.name = "events",
             .columns = {column("id", "INTEGER").asAutoIncrementedPrimaryKey(), textNN("kind"), textNN("status"),
                         textNN("localPath"), text("parentId"), textNN("name"), textNN("clientId"), integerNN("depth"),
                         text("lastError"), dateTimeNN("createdAt"), dateTimeNN("updatedAt")},
             .primaryKey = {},
             .uniqueKeys = {}});
    // clientId and status are matched by equality, and depth and id then give the sort order.
    // claimNextPendingIn can therefore take the first entry without sorting; another column order
    // would lose that.
    db::createIndex(db, "idx_events_pending", "events", {"clientId", "status", "depth", "id"});
}

// serverId alone is the primary key, which is what lets the INSERT OR IGNORE in markOrphans keep
// the first row and its date. It also means that one server id can wait for one client only.
void v2DeferredDeletions(Connection& db) {
    db::createTable(db, {.name = "deferred_deletions",
                         .columns = {text("serverId").asPrimaryKey(), textNN("serverPath"), booleanNN("isFolder"),
                                     textNN("clientId"), dateTimeNN("markedAt")},
                         .primaryKey = {},
                         .uniqueKeys = {}});
    // Serves expiredOrphans: equality on clientId, then a range on markedAt. Ordering by isFolder
    // is still a separate sort.
    db::createIndex(db, "idx_deferred_client", "deferred_deletions", {"clientId", "markedAt"});
}

// The column is nullable because SQLite refuses to add a NOT NULL column without a non-null
// default. Events already queued read as NULL here.
void v3EventsServerId(Connection& db) {
    db::addColumn(db, "events", text("serverId"));
}

// Here originalPath is unique across all clients, so two clients cannot both translate the same
// path. The next step lifts that limit.
void v4PathTranslations(Connection& db) {
    db::createTable(db, {.name = "path_translations",
                         .columns = {text("originalPath").asPrimaryKey(), textNN("translatedPath"), textNN("clientId")},
                         .primaryKey = {},
                         .uniqueKeys = {{"clientId", "translatedPath"}}});
    db::createIndex(db, "idx_path_translations_translated", "path_translations", {"clientId", "translatedPath"});
}

// SQLite cannot change a primary key in place, so the table is rebuilt under a temporary name.
// With the key (clientId, originalPath), two clients may each hold a row for the same original
// path.
void v5PathTranslationsCompositeKey(Connection& db) {
    db::createTable(db, {.name = "path_translations_new",
                         .columns = {textNN("originalPath"), textNN("translatedPath"), textNN("clientId")},
                         .primaryKey = {"clientId", "originalPath"},
                         .uniqueKeys = {{"clientId", "translatedPath"}}});
    // The rows must be copied before the old table is dropped. OR IGNORE skips a row that breaks
    // the new constraints instead of failing the whole step.
    db.execute(
        "INSERT OR IGNORE INTO path_translations_new (originalPath, translatedPath, clientId)\n"
        "SELECT originalPath, translatedPath, clientId FROM path_translations");
    // Dropping the table frees its name for the rename and removes its index
    // idx_path_translations_translated too. That index is not created again; the unique key on
    // (clientId, translatedPath) brings an index on the same columns.
    db::dropTable(db, "path_translations");
    db::renameTable(db, "path_translations_new", "path_translations");
}

void v6UserSettings(Connection& db) {
    db::createTable(db, {.name = "user_settings",
                         .columns = {text("key").asPrimaryKey(), textNN("value")},
                         .primaryKey = {},
                         .uniqueKeys = {}});
}

// Removes rows that map a path with "+" to itself: "/a+b" -> "/a+b" goes, while "/a+b" -> "/a_b"
// stays. In LIKE only the "%" signs are wildcards here; "+" stands for itself. For a removed row
// pathTranslation finds nothing until a new one is stored.
void v7DropStaleIdentityTranslationsWithPlus(Connection& db) {
    db.execute(
        "DELETE FROM path_translations\n"
        "WHERE originalPath = translatedPath\n"
        "  AND originalPath LIKE '%+%'");
}

// Wider than the step before, as only the translated side is tested. "/x+y/a:b" -> "/x+y/a_b"
// survives v7 because its two sides differ, and is removed here because a "+" is left in the
// result.
void v8DropPartialTranslationsWithPlus(Connection& db) {
    db.execute(
        "DELETE FROM path_translations\n"
        "WHERE translatedPath LIKE '%+%'");
}

// Nullable, so selections made before this step simply carry no bookmark.
void v11SelectionBookmarkData(Connection& db) {
    db::addColumn(db, "selection_paths", column("bookmarkData", "BLOB"));
}

void v12SelectionLifecycleState(Connection& db) {
    // A NOT NULL column can be added to a filled table only with a default, and existing
    // selections become active through it. The inner quotes belong to the SQL literal; without
    // them SQLite would not read the word as a string.
    db::addColumn(db, "selection_paths", textNN("state").withDefault("'active'"));
    db::addColumn(db, "selection_paths", dateTime("stateChangedAt"));
}

// Creates the photo tables, each scoped by clientId. They refer to one another by assetKey and
// albumId, but no foreign keys are declared, so deleting an asset or album leaves its dependent
// rows behind unless the code removes them too.
void v14PhotosTables(Connection& db) {
    db::createTable(db, {.name = "photos_assets",
                         .columns = {textNN("assetKey"), textNN("clientId"), text("localIdentifier"),
                                     textNN("mediaType"), integerNN("mediaSubtypes"), text("creationDate"),
                                     text("modificationDate"), integerNN("pixelWidth"), integerNN("pixelHeight"),
                                     column("durationSeconds", "DOUBLE").asNotNull(), booleanNN("isFavorite"),
                                     booleanNN("isHidden"), text("originalFilename")},
                         .primaryKey = {"clientId", "assetKey"},
                         .uniqueKeys = {}});
    // Not unique: several assets of a client may share a localIdentifier, and it may be NULL. v16
    // has to choose among such rows.
    db::createIndex(db, "idx_photos_assets_localid", "photos_assets", {"clientId", "localIdentifier"});
    db::createTable(db, {.name = "photos_resources",
                         .columns = {textNN("clientId"), textNN("assetKey"), textNN("role"), text("contentHash"),
                                     text("originalFilename"), text("uniformTypeIdentifier"), integerNN("size"),
                                     text("serverPath"), text("serverId"), dateTime("uploadedAt")},
                         .primaryKey = {"clientId", "assetKey", "role"},
                         .uniqueKeys = {}});
    // Also not unique, so resources with equal content can exist side by side under different
    // assets or roles.
    db::createIndex(db, "idx_photos_resources_hash", "photos_resources", {"clientId", "contentHash"});
    db::createTable(
        db, {.name = "photos_albums",
             .columns = {textNN("albumId"), textNN("clientId"), text("parentAlbumId"), textNN("title"), textNN("kind")},
             .primaryKey = {"clientId", "albumId"},
             .uniqueKeys = {}});
    db::createTable(db, {.name = "photos_album_members",
                         .columns = {textNN("clientId"), textNN("albumId"), textNN("assetKey"), integerNN("position")},
                         .primaryKey = {"clientId", "albumId", "assetKey"},
                         .uniqueKeys = {}});
    db::createIndex(db, "idx_photos_album_members_asset", "photos_album_members", {"clientId", "assetKey"});
    // The id is unique over the whole table, while generation numbers are unique only within a
    // client: two clients may both have a generation 1.
    db::createTable(db, {.name = "photos_manifest_generations",
                         .columns = {column("id", "INTEGER").asAutoIncrementedPrimaryKey(), textNN("clientId"),
                                     integerNN("generation"), textNN("payloadHash"), integerNN("assetCount"),
                                     integerNN("albumCount"), dateTimeNN("createdAt")},
                         .primaryKey = {},
                         .uniqueKeys = {{"clientId", "generation"}}});
}

// The table starts empty even when photos_assets already has rows, so readers must expect an asset
// without a presence row. A row inserted without a count starts at 0 missing passes.
void v15PhotosAssetPresence(Connection& db) {
    db::createTable(db, {.name = "photos_asset_presence",
                         .columns = {textNN("clientId"), textNN("assetKey"), dateTime("lastSeenAt"),
                                     dateTime("firstMissingAt"), dateTime("lastMissingAt"),
                                     integerNN("missingTrustedPassCount").withDefault("0"), dateTime("finalizedAt")},
                         .primaryKey = {"clientId", "assetKey"},
                         .uniqueKeys = {}});
}

// Gives each local identifier exactly one asset key per client, which photos_assets does not
// guarantee, and fills the new table from the assets already known.
void v16PhotosAssetLocalIds(Connection& db) {
    db::createTable(db, {.name = "photos_asset_localids",
                         .columns = {textNN("clientId"), textNN("localIdentifier"), textNN("assetKey"),
                                     dateTime("modificationDate")},
                         .primaryKey = {"clientId", "localIdentifier"},
                         .uniqueKeys = {}});
    // One row per (client, local identifier): the asset with the latest
    // modification date wins (NULL sorts last in DESC), ties to the larger rowid.
    db.execute(
        "INSERT INTO photos_asset_localids (clientId, localIdentifier, assetKey, modificationDate)\n"
        "SELECT clientId, localIdentifier, assetKey, modificationDate FROM (\n"
        "  SELECT clientId, localIdentifier, assetKey, modificationDate,\n"
        "         ROW_NUMBER() OVER (PARTITION BY clientId, localIdentifier\n"
        "                            ORDER BY modificationDate DESC, rowid DESC) AS rowNumber\n"
        "  FROM photos_assets\n"
        "  WHERE localIdentifier IS NOT NULL\n"
        ")\n"
        "WHERE rowNumber = 1");
}

// One ledger row per client and server path. The counter defaults to 1, so a row inserted without
// a count already stands for one upload.
void v17UploadLedger(Connection& db) {
    db::createTable(db, {.name = "upload_ledger",
                         .columns = {textNN("clientId"), textNN("serverPath"), integerNN("localSize"),
                                     dateTime("localMtime"), integerNN("consecutiveUnchangedUploads").withDefault("1"),
                                     dateTimeNN("firstUploadedAt"), dateTimeNN("lastUploadedAt")},
                         .primaryKey = {"clientId", "serverPath"},
                         .uniqueKeys = {}});
    // Events queued before this step have no serverPath, and claimNextVoidingEvidenceIn skips the
    // evidence step for them.
    db::addColumn(db, "events", text("serverPath"));
}

// icloudMode is not part of the key, so an item has one skip row whatever the mode, and a skip
// under another mode has to update that row.
void v18PhotosCloudOnlySkips(Connection& db) {
    db::createTable(db, {.name = "photos_cloudonly_skips",
                         .columns = {textNN("clientId"), textNN("localIdentifier"), dateTime("modificationDate"),
                                     textNN("icloudMode"), dateTimeNN("lastSkippedAt")},
                         .primaryKey = {"clientId", "localIdentifier"},
                         .uniqueKeys = {}});
}

// Holds one row per failing asset, not one per failure. consecutivePasses has no default, so each
// insert must supply it.
void v21PhotosFailedAssets(Connection& db) {
    db::createTable(db, {.name = "photos_failed_assets",
                         .columns = {textNN("clientId"), textNN("localIdentifier"), text("originalFilename"),
                                     textNN("kind"), textNN("errorDescription"), dateTimeNN("firstFailedAt"),
                                     dateTimeNN("lastFailedAt"), integerNN("consecutivePasses")},
                         .primaryKey = {"clientId", "localIdentifier"},
                         .uniqueKeys = {}});
}

// The key (clientId, serverPath) is the pair that claimNextVoidingEvidenceIn passes on when an
// upload is claimed. The hash, size and upload time are required, so a row cannot be stored with
// only part of them.
void v22UploadEvidence(Connection& db) {
    db::createTable(db, {.name = "upload_evidence",
                         .columns = {textNN("clientId"), textNN("serverPath"), column("sha256", "BLOB").asNotNull(),
                                     integerNN("size"), textNN("modified"), text("serverId"), dateTimeNN("uploadedAt")},
                         .primaryKey = {"clientId", "serverPath"},
                         .uniqueKeys = {}});
    // The three event columns stay nullable, so events already in the queue remain valid without
    // them.
    db::addColumn(db, "events", text("sourceServerPath"));
    db::addColumn(db, "events", column("expectedSha256", "BLOB"));
    db::addColumn(db, "events", column("expectedSize", "INTEGER"));
}

// A created folder hands its id to its pending children through a range of
// this index. Without it each folder read every pending event of its
// children's depth, so a first backup's cost per file grew with the number of
// folders. Partial: an event leaves it once its parent is known.
void v23EventsUnresolvedChildren(Connection& db) {
    // SQLite uses a partial index only when the query's own conditions imply the index's WHERE, so
    // this text and the update in resolveParentId must change together. clientId and depth are
    // matched by equality and come first; localPath comes last because it is searched as a range.
    db.executeScript(
        "CREATE INDEX \"idx_events_unresolved\" ON \"events\" (\"clientId\", \"depth\", \"localPath\") "
        "WHERE \"status\" = 'pending' AND \"parentId\" IS NULL");
}

}  // namespace

// The order of the calls matters: v5 rebuilds the table made by v4, v16 reads the assets table
// made by v14, and v23 indexes columns of the events table from v1. Add new steps at the end.
void StateDBMigrations::registerAll(db::Migrator& migrator, std::function<QString()> homeFolder) {
    migrator.registerMigration("v1_create_state_tables", v1CreateStateTables);
    migrator.registerMigration("v2_deferred_deletions", v2DeferredDeletions);
    migrator.registerMigration("v3_events_serverid", v3EventsServerId);
    migrator.registerMigration("v4_path_translations", v4PathTranslations);
    migrator.registerMigration("v5_path_translations_composite_pk", v5PathTranslationsCompositeKey);
    migrator.registerMigration("v6_user_settings", v6UserSettings);
    migrator.registerMigration("v7_drop_stale_identity_translations_with_plus",
                               v7DropStaleIdentityTranslationsWithPlus);
    migrator.registerMigration("v8_drop_partial_translations_with_plus", v8DropPartialTranslationsWithPlus);
    migrator.registerMigration("v9_selection_paths_composite_pk_and_server_root_name",
                               selectionPathsCompositeKeyAndRootName);
    migrator.registerMigration("v10_drop_translations_with_new_illegal_chars",
                               dropTranslationsWithNewIllegalCharacters);
    migrator.registerMigration("v11_selection_paths_bookmark_data", v11SelectionBookmarkData);
    migrator.registerMigration("v12_selection_paths_lifecycle_state", v12SelectionLifecycleState);
    // homeFolder is captured by copy because the migrator keeps the lambda after this function has
    // returned; a reference to the parameter would dangle by the time the step runs.
    migrator.registerMigration("v13_clear_home_selection_bookmarks",
                               [homeFolder](Connection& db) { clearHomeSelectionBookmarks(db, homeFolder); });
    migrator.registerMigration("v14_photos_tables", v14PhotosTables);
    migrator.registerMigration("v15_photos_asset_presence", v15PhotosAssetPresence);
    migrator.registerMigration("v16_photos_asset_localids", v16PhotosAssetLocalIds);
    migrator.registerMigration("v17_upload_ledger", v17UploadLedger);
    migrator.registerMigration("v18_photos_cloudonly_skips", v18PhotosCloudOnlySkips);
    migrator.registerMigration("v19_drop_translations_with_trailing_dots", dropTranslationsWithTrailingDots);
    migrator.registerMigration("v20_renumber_photos_reserved_root_from_v19", renumberPhotosReservedRoot);
    migrator.registerMigration("v21_photos_failed_assets", v21PhotosFailedAssets);
    migrator.registerMigration("v22_upload_evidence", v22UploadEvidence);
    migrator.registerMigration("v23_events_unresolved_children", v23EventsUnresolvedChildren);
}

}  // namespace quillborn
