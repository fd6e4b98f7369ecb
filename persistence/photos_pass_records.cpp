// Row mapping of the records the Photos pass keeps beside the assets: the
// local-identifier map, failures and cloud-only skips.

#include "persistence/photos_records.h"
#include "persistence/sql_values.h"

namespace quillborn {

// Columns are looked up by name, so a query may list them in any order but must return all four.
// Only modificationDate is read as optional; the other three are read as plain text.
PhotoAssetLocalId PhotoAssetLocalId::fromRow(const SQLite::Statement& row) {
    return PhotoAssetLocalId{
        .clientId = db::readText(row, "clientId"),
        .localIdentifier = db::readText(row, "localIdentifier"),
        .assetKey = db::readText(row, "assetKey"),
        .modificationDate = db::readOptionalDate(row, "modificationDate"),
    };
}

// A plain INSERT without a conflict clause, so a uniqueness rule on the table makes a repeat fail
// instead of overwriting. Values bind by position and must follow the column list.
void PhotoAssetLocalId::insert(db::Connection& db) const {
    db.execute(
        "INSERT INTO photos_asset_localids (clientId, localIdentifier, assetKey, modificationDate) "
        "VALUES (?, ?, ?, ?)",
        clientId, localIdentifier, assetKey, modificationDate);
}

// The client and local identifier pick the row and are never rewritten, so saving under a new
// localIdentifier adds a row and leaves the old one.
void PhotoAssetLocalId::save(db::Connection& db) const {
    const int changed = db.execute(
        "UPDATE photos_asset_localids SET assetKey = ?, modificationDate = ? "
        "WHERE clientId = ? AND localIdentifier = ?",
        assetKey, modificationDate, clientId, localIdentifier);
    // SQLite counts a matched row as changed even when its new values equal the old ones, so zero
    // means no such row, not an identical one.
    if (changed == 0) {
        insert(db);
    }
}

// The kind stays free text here and is not checked against a list, so an unfamiliar one reads back
// unchanged.
PhotoFailedAsset PhotoFailedAsset::fromRow(const SQLite::Statement& row) {
    return PhotoFailedAsset{
        .clientId = db::readText(row, "clientId"),
        .localIdentifier = db::readText(row, "localIdentifier"),
        .originalFilename = db::readOptionalText(row, "originalFilename"),
        .kind = db::readText(row, "kind"),
        .errorDescription = db::readText(row, "errorDescription"),
        .firstFailedAt = db::readDate(row, "firstFailedAt"),
        .lastFailedAt = db::readDate(row, "lastFailedAt"),
        .consecutivePasses = db::readInt64(row, "consecutivePasses"),
    };
}

void PhotoFailedAsset::insert(db::Connection& db) const {
    db.execute(
        "INSERT INTO photos_failed_assets (clientId, localIdentifier, originalFilename, kind, "
        "errorDescription, firstFailedAt, lastFailedAt, consecutivePasses) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        clientId, localIdentifier, originalFilename, kind, errorDescription, firstFailedAt, lastFailedAt,
        consecutivePasses);
}

// Writes the struct as it stands, including firstFailedAt and consecutivePasses. Nothing is
// counted here: saving 1 over a stored 4 leaves 1, so a caller that continues a streak must carry
// the old values forward.
void PhotoFailedAsset::save(db::Connection& db) const {
    const int changed = db.execute(
        "UPDATE photos_failed_assets SET originalFilename = ?, kind = ?, errorDescription = ?, firstFailedAt = ?, "
        "lastFailedAt = ?, consecutivePasses = ? WHERE clientId = ? AND localIdentifier = ?",
        originalFilename, kind, errorDescription, firstFailedAt, lastFailedAt, consecutivePasses, clientId,
        localIdentifier);
    if (changed == 0) {
        insert(db);
    }
}

// The modification date is the one optional column, so a skip can be kept for an asset whose date
// is not known.
PhotoCloudOnlySkip PhotoCloudOnlySkip::fromRow(const SQLite::Statement& row) {
    return PhotoCloudOnlySkip{
        .clientId = db::readText(row, "clientId"),
        .localIdentifier = db::readText(row, "localIdentifier"),
        .modificationDate = db::readOptionalDate(row, "modificationDate"),
        .icloudMode = db::readText(row, "icloudMode"),
        .lastSkippedAt = db::readDate(row, "lastSkippedAt"),
    };
}

void PhotoCloudOnlySkip::insert(db::Connection& db) const {
    db.execute(
        "INSERT INTO photos_cloudonly_skips (clientId, localIdentifier, modificationDate, icloudMode, "
        "lastSkippedAt) VALUES (?, ?, ?, ?, ?)",
        clientId, localIdentifier, modificationDate, icloudMode, lastSkippedAt);
}

// The mode and modification date are data, not part of the match. A skip under another icloudMode
// therefore replaces the asset's earlier one instead of standing beside it.
void PhotoCloudOnlySkip::save(db::Connection& db) const {
    const int changed = db.execute(
        "UPDATE photos_cloudonly_skips SET modificationDate = ?, icloudMode = ?, "
        "lastSkippedAt = ? WHERE clientId = ? AND localIdentifier = ?",
        modificationDate, icloudMode, lastSkippedAt, clientId, localIdentifier);
    if (changed == 0) {
        insert(db);
    }
}

}  // namespace quillborn
