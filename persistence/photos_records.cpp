/*
 * Maps the stored photo assets, resources, albums, album members and manifest generations to and
 * from their rows, and decides when an earlier upload can be reused. Reading goes by column name
 * and writing by position, so each argument list must follow its SQL text. Enum columns hold the
 * text from rawValue and come back through the matching FromRaw function, so the two must stay in
 * step. Assets, resources and albums are saved by an update on their key and an insert when no row
 * matched; members and generations are only inserted.
 */
#include "persistence/photos_records.h"

#include "persistence/photos_storage.h"
#include "persistence/sql_values.h"

namespace quillborn {

// Looks up what an earlier pass stored for this local identifier and returns its asset key, or
// nothing if any condition fails. It only reads the index, so the answer is as current as the
// index itself.
std::optional<QString> PhotoReuseIndex::reusableKey(const QString& localIdentifier,
                                                    const std::optional<QDateTime>& modificationDate) const {
    const auto found = byLocalIdentifier.constFind(localIdentifier);
    if (found == byLocalIdentifier.cend()) {
        return std::nullopt;
    }
    // Reused only when the asset has resources, all of them are on the
    // server, and the library's date is the stored one to the second.
    const Entry& entry = *found;
    // The check for at least one resource is needed because 0 uploaded of 0 would otherwise count
    // as complete. With 2 resources and 1 uploaded the counts differ and the key is not reused.
    if (entry.resourceCount < 1 || entry.uploadedCount != entry.resourceCount
        || !sameWholeSecond(entry.modificationDate, modificationDate)) {
        return std::nullopt;
    }
    return entry.assetKey;
}

// Fields read as optional may be absent in the row, among them the local identifier, so an asset
// can be stored without one. The media type passes through photoMediaTypeFromRaw, unlike
// mediaSubtypes, which stays a plain number.
PhotoAsset PhotoAsset::fromRow(const SQLite::Statement& row) {
    return PhotoAsset{
        .assetKey = db::readText(row, "assetKey"),
        .clientId = db::readText(row, "clientId"),
        .localIdentifier = db::readOptionalText(row, "localIdentifier"),
        .mediaType = db::readEnum<PhotoMediaType>(row, "mediaType", photoMediaTypeFromRaw, "PhotoMediaType"),
        .mediaSubtypes = db::readInt64(row, "mediaSubtypes"),
        .creationDate = db::readOptionalDate(row, "creationDate"),
        .modificationDate = db::readOptionalDate(row, "modificationDate"),
        .pixelWidth = db::readInt64(row, "pixelWidth"),
        .pixelHeight = db::readInt64(row, "pixelHeight"),
        .durationSeconds = db::readDouble(row, "durationSeconds"),
        .isFavorite = db::readBool(row, "isFavorite"),
        .isHidden = db::readBool(row, "isHidden"),
        .originalFilename = db::readOptionalText(row, "originalFilename"),
    };
}

// Thirteen columns, thirteen placeholders and thirteen arguments must stay aligned. A new field
// also has to be added to save and fromRow, or it is lost on update or on reading.
void PhotoAsset::insert(db::Connection& db) const {
    db.execute(
        "INSERT INTO photos_assets (assetKey, clientId, localIdentifier, mediaType, mediaSubtypes, "
        "creationDate, modificationDate, pixelWidth, pixelHeight, durationSeconds, isFavorite, isHidden, "
        "originalFilename) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        assetKey, clientId, localIdentifier, rawValue(mediaType), mediaSubtypes, creationDate, modificationDate,
        pixelWidth, pixelHeight, durationSeconds, isFavorite, isHidden, originalFilename);
}

// The client and asset key pick the row. The local identifier is ordinary data here, so it can
// change while the asset keeps its key. Note that the two keys are bound last, not first as in
// insert.
void PhotoAsset::save(db::Connection& db) const {
    const int changed = db.execute(
        "UPDATE photos_assets SET localIdentifier = ?, mediaType = ?, mediaSubtypes = ?, creationDate = ?, "
        "modificationDate = ?, pixelWidth = ?, pixelHeight = ?, durationSeconds = ?, isFavorite = ?, isHidden = ?, "
        "originalFilename = ? WHERE clientId = ? AND assetKey = ?",
        localIdentifier, rawValue(mediaType), mediaSubtypes, creationDate, modificationDate, pixelWidth, pixelHeight,
        durationSeconds, isFavorite, isHidden, originalFilename, clientId, assetKey);
    // Zero means no row has this key: SQLite counts a matched row even if no value in it differs.
    if (changed == 0) {
        insert(db);
    }
}

// The content hash and the three server fields are optional, so a row can describe a resource that
// has not been uploaded.
PhotoResource PhotoResource::fromRow(const SQLite::Statement& row) {
    return PhotoResource{
        .clientId = db::readText(row, "clientId"),
        .assetKey = db::readText(row, "assetKey"),
        .role = db::readEnum<PhotoResourceRole>(row, "role", photoResourceRoleFromRaw, "PhotoResourceRole"),
        .contentHash = db::readOptionalText(row, "contentHash"),
        .originalFilename = db::readOptionalText(row, "originalFilename"),
        .uniformTypeIdentifier = db::readOptionalText(row, "uniformTypeIdentifier"),
        .size = db::readInt64(row, "size"),
        .serverPath = db::readOptionalText(row, "serverPath"),
        .serverId = db::readOptionalText(row, "serverId"),
        .uploadedAt = db::readOptionalDate(row, "uploadedAt"),
    };
}

void PhotoResource::insert(db::Connection& db) const {
    db.execute(
        "INSERT INTO photos_resources (clientId, assetKey, role, contentHash, originalFilename, "
        "uniformTypeIdentifier, size, serverPath, serverId, uploadedAt) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        clientId, assetKey, rawValue(role), contentHash, originalFilename, uniformTypeIdentifier, size, serverPath,
        serverId, uploadedAt);
}

// The role is part of the match, so the resources of one asset are saved separately by role. All
// other fields are replaced by what the struct carries, so saving one without its server fields
// drops the stored ones; load the row first to keep them.
void PhotoResource::save(db::Connection& db) const {
    const int changed = db.execute(
        "UPDATE photos_resources SET contentHash = ?, originalFilename = ?, uniformTypeIdentifier = ?, size = ?, "
        "serverPath = ?, serverId = ?, uploadedAt = ? WHERE clientId = ? AND assetKey = ? AND role = ?",
        contentHash, originalFilename, uniformTypeIdentifier, size, serverPath, serverId, uploadedAt, clientId,
        assetKey, rawValue(role));
    if (changed == 0) {
        insert(db);
    }
}

// The parent is optional, so an album can stand at the top level.
PhotoAlbum PhotoAlbum::fromRow(const SQLite::Statement& row) {
    return PhotoAlbum{
        .albumId = db::readText(row, "albumId"),
        .clientId = db::readText(row, "clientId"),
        .parentAlbumId = db::readOptionalText(row, "parentAlbumId"),
        .title = db::readText(row, "title"),
        .kind = db::readEnum<Kind>(row, "kind", photoAlbumKindFromRaw, "PhotoAlbum.Kind"),
    };
}

void PhotoAlbum::insert(db::Connection& db) const {
    db.execute("INSERT INTO photos_albums (albumId, clientId, parentAlbumId, title, kind) VALUES (?, ?, ?, ?, ?)",
               albumId, clientId, parentAlbumId, title, rawValue(kind));
}

// Matched by client and album id, so a renamed or moved album keeps its row. Its members are in
// another table and are not touched here.
void PhotoAlbum::save(db::Connection& db) const {
    const int changed =
        db.execute("UPDATE photos_albums SET parentAlbumId = ?, title = ?, kind = ? WHERE clientId = ? AND albumId = ?",
                   parentAlbumId, title, rawValue(kind), clientId, albumId);
    if (changed == 0) {
        insert(db);
    }
}

PhotoAlbumMember PhotoAlbumMember::fromRow(const SQLite::Statement& row) {
    return PhotoAlbumMember{
        .clientId = db::readText(row, "clientId"),
        .albumId = db::readText(row, "albumId"),
        .assetKey = db::readText(row, "assetKey"),
        .position = db::readInt64(row, "position"),
    };
}

// Unlike insertUnlessPresent, this fails when a row breaks a uniqueness rule of the table, so it
// suits lists known to hold no repeats.
void PhotoAlbumMember::insert(db::Connection& db) const {
    db.execute("INSERT INTO photos_album_members (clientId, albumId, assetKey, position) VALUES (?, ?, ?, ?)", clientId,
               albumId, assetKey, position);
}

// Returns true only when a row was added. On a clash the stored row stays as it is, including its
// old position: offering position 5 for a member stored at 2 leaves 2. SQLite's OR IGNORE does not
// cover foreign key errors, which still fail.
bool PhotoAlbumMember::insertUnlessPresent(db::Connection& db) const {
    return db.execute(
               "INSERT OR IGNORE INTO photos_album_members (clientId, albumId, assetKey, position) "
               "VALUES (?, ?, ?, ?)",
               clientId, albumId, assetKey, position)
           > 0;
}

PhotoManifestGeneration PhotoManifestGeneration::fromRow(const SQLite::Statement& row) {
    return PhotoManifestGeneration{
        .id = db::readInt64(row, "id"),
        .clientId = db::readText(row, "clientId"),
        .generation = db::readInt64(row, "generation"),
        .payloadHash = db::readText(row, "payloadHash"),
        .assetCount = db::readInt64(row, "assetCount"),
        .albumCount = db::readInt64(row, "albumCount"),
        .createdAt = db::readDate(row, "createdAt"),
    };
}

// Not const, unlike the other inserts, because the id chosen by the database is written back into
// the struct.
void PhotoManifestGeneration::insert(db::Connection& db) {
    db.execute(
        "INSERT INTO photos_manifest_generations (id, clientId, generation, payloadHash, assetCount, "
        "albumCount, createdAt) VALUES (?, ?, ?, ?, ?, ?, ?)",
        id, clientId, generation, payloadHash, assetCount, albumCount, createdAt);
    // Must follow the insert directly on the same connection, since another insert would change
    // the last row id. An id that was already set is kept.
    if (!id) {
        id = db.lastInsertRowId();
    }
}

}  // namespace quillborn
