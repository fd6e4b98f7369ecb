// The Photos store's assets, resources, albums, members and manifest
// generations, and the read-outs built from them.

#include "core/log.h"
#include "persistence/photos_storage.h"
#include "persistence/sql_values.h"
#include "persistence/state_db.h"

#include <cmath>

namespace quillborn {
namespace {

// A function-local static is built on the first call, so it does not depend on the initialization
// order of other files' globals.
const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("PhotosBackup")};
    return instance;
}

}  // namespace

// Saves the asset and its local-identifier row in one write call, so the lookups by local
// identifier can find the asset as soon as it is stored. `asset` is taken by value, which lets the
// duration be corrected without touching the caller's copy.
QCoro::Task<void> StateDB::upsertPhotoAsset(PhotoAsset asset) {
    // Catches NaN and both infinities. SQLite would turn a bound NaN into NULL, so a plain number
    // is stored instead.
    if (!std::isfinite(asset.durationSeconds)) {
        logger().notice(QStringLiteral("Photos asset %1 has a non-finite duration (%2); stored as 0"),
                        {log::pub(asset.assetKey), log::pub(QString::number(asset.durationSeconds))});
        // Set after the log call, which prints the original value.
        asset.durationSeconds = 0;
    }
    co_await pool_->write([&](db::Connection& db) {
        asset.save(db);
        // An asset without a local identifier gets no such row and cannot be found by the reuse
        // queries. The modification date is repeated here because those queries read it from this
        // table, not from photos_assets.
        if (asset.localIdentifier) {
            const PhotoAssetLocalId localId{.clientId = asset.clientId,
                                            .localIdentifier = *asset.localIdentifier,
                                            .assetKey = asset.assetKey,
                                            .modificationDate = asset.modificationDate};
            localId.save(db);
        }
    });
}

// A non-null server path on the saved resource is what the queries below take as "uploaded".
QCoro::Task<void> StateDB::upsertPhotoResource(PhotoResource resource) {
    co_await pool_->write([&](db::Connection& db) { resource.save(db); });
}

// Adds or updates the given albums only; stored albums missing from the list stay as they are.
QCoro::Task<void> StateDB::upsertPhotoAlbums(QList<PhotoAlbum> albums) {
    // Nothing to save, so the writer is not occupied.
    if (albums.isEmpty()) {
        co_return;
    }
    co_await pool_->write([&](db::Connection& db) {
        for (const PhotoAlbum& album : albums) {
            album.save(db);
        }
    });
}

// The list given becomes the album's whole membership. An empty list leaves the album without
// members, and photoAlbumSummaries then omits it.
QCoro::Task<void> StateDB::replaceAlbumMembers(QString clientId, QString albumId, QList<PhotoAlbumMember> members) {
    co_await pool_->write([&](db::Connection& db) {
        // The delete goes by the two arguments while the inserts use the ids inside each member.
        // Both must agree, or the old rows vanish and the new ones land under another album or
        // client.
        db.execute("DELETE FROM photos_album_members WHERE clientId = ? AND albumId = ?", clientId, albumId);
        for (const PhotoAlbumMember& member : members) {
            member.insertUnlessPresent(db);
        }
    });
}

// Asks the local-identifier table first and falls back on the identifier stored with the asset
// itself. Null means neither table knows it.
QCoro::Task<std::optional<QString>> StateDB::photoAssetKey(QString clientId, QString localIdentifier) {
    co_return co_await pool_->read([&](db::Connection& db) {
        std::optional<QString> key;
        db.forEachRow(
            "SELECT assetKey FROM photos_asset_localids WHERE clientId = ? AND localIdentifier = ?",
            [&](auto& row) { key = db::textAt(row, 0); }, clientId, localIdentifier);
        // Reached when the identifier has no row of its own. The query has no ORDER BY, so if
        // several assets carried the same identifier, which key is returned would be unspecified.
        if (!key) {
            SQLite::Statement& any =
                db.statement("SELECT assetKey FROM photos_assets WHERE clientId = ? AND localIdentifier = ?");
            db::bindAll(any, clientId, localIdentifier);
            if (any.executeStep()) {
                key = db::textAt(any, 0);
            }
            // Only one step was taken, so the SELECT may still be open. Resetting it ends the read
            // and leaves the connection's statement ready for its next use.
            any.tryReset();
        }
        return key;
    });
}

// Gathers for one identifier the same entry photoReuseIndex gathers for all, then lets
// PhotoReuseIndex::reusableKey decide. The single lookup and the bulk index thus share one reuse
// rule; a change to it belongs there, not in this SQL.
QCoro::Task<std::optional<QString>> StateDB::reusablePhotoAssetKey(QString clientId, QString localIdentifier,
                                                                   std::optional<QDateTime> modificationDate) {
    co_return co_await pool_->read([&](db::Connection& db) -> std::optional<QString> {
        // The key and date are the local-identifier row's; the counts are over
        // the resources of the asset it points to.
        SQLite::Statement& s = db.statement(
            "SELECT a.assetKey AS k, a.modificationDate AS mod,\n"
            "       (SELECT COUNT(*) FROM photos_resources r\n"
            "          WHERE r.clientId = a.clientId AND r.assetKey = a.assetKey) AS total,\n"
            "       (SELECT COUNT(*) FROM photos_resources r\n"
            "          WHERE r.clientId = a.clientId AND r.assetKey = a.assetKey AND r.serverPath IS NOT NULL) "
            "AS uploaded\n"
            "FROM photos_asset_localids a\n"
            "WHERE a.clientId = ? AND a.localIdentifier = ?");
        db::bindAll(s, clientId, localIdentifier);
        // Unlike photoAssetKey there is no fallback on photos_assets: without a local-identifier
        // row nothing is reused.
        if (!s.executeStep()) {
            return std::nullopt;
        }
        const qint64 total = db::readInt64(s, "total");
        const qint64 uploaded = db::readInt64(s, "uploaded");
        const std::optional<QDateTime> stored = db::readOptionalDate(s, "mod");
        const QString key = db::readText(s, "k");
        // Only after the last column has been read, since a reset statement has no current row.
        s.tryReset();
        const PhotoReuseIndex::Entry entry{
            .assetKey = key, .modificationDate = stored, .resourceCount = total, .uploadedCount = uploaded};
        // An index holding just this entry, built only to apply the shared rule.
        return PhotoReuseIndex{.byLocalIdentifier = {{localIdentifier, entry}}}.reusableKey(localIdentifier,
                                                                                            modificationDate);
    });
}

// Loads the whole client in one grouped query, which spares a lookup per asset when many are to be
// tested. The LEFT JOIN keeps identifiers whose asset has no resources: those get 0 and 0, while
// an asset with three resources, two of them on the server, gets 3 and 2.
QCoro::Task<PhotoReuseIndex> StateDB::photoReuseIndex(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        PhotoReuseIndex index;
        // COUNT(r.role) counts the joined resource rows (role is never NULL),
        // COUNT(r.serverPath) those on the server.
        db.forEachRow(
            "SELECT a.localIdentifier AS l, a.assetKey AS k, a.modificationDate AS mod,\n"
            "       COUNT(r.role) AS total, COUNT(r.serverPath) AS uploaded\n"
            "FROM photos_asset_localids a\n"
            "LEFT JOIN photos_resources r ON r.clientId = a.clientId AND r.assetKey = a.assetKey\n"
            "WHERE a.clientId = ?\n"
            "GROUP BY a.localIdentifier",
            [&](auto& row) {
                index.byLocalIdentifier.insert(
                    db::readText(row, "l"), PhotoReuseIndex::Entry{.assetKey = db::readText(row, "k"),
                                                                   .modificationDate = db::readOptionalDate(row, "mod"),
                                                                   .resourceCount = db::readInt64(row, "total"),
                                                                   .uploadedCount = db::readInt64(row, "uploaded")});
            },
            clientId);
        return index;
    });
}

// Finds content that is already on the server, whichever asset it belongs to. With several matches
// LIMIT 1 takes an arbitrary one, so callers may rely on its hash and server path but not on its
// asset key.
QCoro::Task<std::optional<PhotoResource>> StateDB::uploadedPhotoResource(QString clientId, QString contentHash) {
    co_return co_await pool_->read([&](db::Connection& db) {
        std::optional<PhotoResource> found;
        db.forEachRow(
            "SELECT * FROM photos_resources WHERE clientId = ? AND contentHash = ? AND serverPath IS NOT NULL LIMIT 1",
            [&](auto& row) { found = PhotoResource::fromRow(row); }, clientId, contentHash);
        return found;
    });
}

// The asset count covers everything stored, the footprint only what is on the server. Two uploaded
// resources of 2000 bytes with the same hash and one of 500 with another give 2500, not 4500. With
// nothing uploaded SUM yields NULL, which COALESCE turns into 0.
QCoro::Task<StateDB::PhotosStats> StateDB::photosStats(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        PhotosStats stats;
        stats.totalAssets = db.scalarInt64("SELECT COUNT(*) FROM photos_assets WHERE clientId = ?", clientId);
        // Bytes are on the server once per content hash.
        stats.footprintBytes = db.scalarInt64(
            "SELECT COALESCE(SUM(size), 0) FROM (\n"
            "    SELECT contentHash, MAX(size) AS size\n"
            "    FROM photos_resources\n"
            "    WHERE clientId = ? AND serverPath IS NOT NULL AND contentHash IS "
            "NOT NULL\n"
            "    GROUP BY contentHash\n"
            ")",
            clientId);
        return stats;
    });
}

// Groups by album id, so two albums with the same title stay separate entries. COUNT(m.assetKey)
// ignores the NULL that the LEFT JOIN produces for an empty album, giving 0, and HAVING drops it.
// Largest albums come first, equal counts by title.
QCoro::Task<QList<StateDB::PhotoAlbumSummary>> StateDB::photoAlbumSummaries(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        QList<PhotoAlbumSummary> summaries;
        db.forEachRow(
            "SELECT a.title AS title, COUNT(m.assetKey) AS cnt\n"
            "FROM photos_albums a\n"
            "LEFT JOIN photos_album_members m\n"
            "    ON m.clientId = a.clientId AND m.albumId = a.albumId\n"
            "WHERE a.clientId = ?\n"
            "GROUP BY a.albumId\n"
            "HAVING cnt > 0\n"
            "ORDER BY cnt DESC, title ASC",
            [&](auto& row) {
                summaries.append(
                    PhotoAlbumSummary{.title = db::readText(row, "title"), .count = db::readInt64(row, "cnt")});
            },
            clientId);
        return summaries;
    });
}

// Works on a connection the caller already holds, so it can run inside a larger read or write. The
// four queries are separate: they describe one state only if no write comes between them, which
// the caller's transaction has to ensure.
PhotosManifestSnapshot StateDB::loadPhotosManifestSnapshot(db::Connection& db, const QString& clientId) {
    PhotosManifestSnapshot snapshot;
    db.forEachRow(
        "SELECT * FROM photos_assets WHERE clientId = ?",
        [&](auto& row) { snapshot.assets.append(PhotoAsset::fromRow(row)); }, clientId);
    db.forEachRow(
        "SELECT * FROM photos_resources WHERE clientId = ?",
        [&](auto& row) {
            PhotoResource resource = PhotoResource::fromRow(row);
            // The key is looked up before append takes over the contents; std::move alone changes
            // nothing.
            snapshot.resourcesByAssetKey[resource.assetKey].append(std::move(resource));
        },
        clientId);
    db.forEachRow(
        "SELECT * FROM photos_albums WHERE clientId = ?",
        [&](auto& row) { snapshot.albums.append(PhotoAlbum::fromRow(row)); }, clientId);
    db.forEachRow(
        "SELECT * FROM photos_album_members WHERE clientId = ? ORDER BY albumId, position",
        [&](auto& row) {
            PhotoAlbumMember member = PhotoAlbumMember::fromRow(row);
            // Rows arrive sorted by position within each album, so appending keeps the album's own
            // order.
            snapshot.membersByAlbumId[member.albumId].append(std::move(member));
        },
        clientId);
    return snapshot;
}

// For callers without a connection of their own; all four queries share one read call.
QCoro::Task<PhotosManifestSnapshot> StateDB::photosManifestSnapshot(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) { return loadPhotosManifestSnapshot(db, clientId); });
}

// "Latest" means the highest generation number, not the newest date. Null until the client has a
// recorded generation.
QCoro::Task<std::optional<PhotoManifestGeneration>> StateDB::latestPhotoManifestGeneration(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        std::optional<PhotoManifestGeneration> latest;
        db.forEachRow(
            "SELECT * FROM photos_manifest_generations WHERE clientId = ? ORDER BY generation DESC LIMIT 1",
            [&](auto& row) { latest = PhotoManifestGeneration::fromRow(row); }, clientId);
        return latest;
    });
}

// Inserts a local copy and returns that same copy, so the caller sees the record as the insert
// left it.
QCoro::Task<PhotoManifestGeneration> StateDB::recordPhotoManifestGeneration(PhotoManifestGeneration generation) {
    co_return co_await pool_->write([&](db::Connection& db) {
        PhotoManifestGeneration stored = generation;
        stored.insert(db);
        return stored;
    });
}

}  // namespace quillborn
