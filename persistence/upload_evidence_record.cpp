/*
 * Maps an evidence record to and from its table row. Reading goes by column name, inserting by
 * position, and deleting by the key of client and server path. Nothing here calls isWellFormed, so
 * malformed rows pass both ways.
 */
#include "persistence/upload_evidence_record.h"

namespace quillborn {

UploadEvidenceRecord UploadEvidenceRecord::fromRow(const SQLite::Statement& row) {
    return UploadEvidenceRecord{
        .clientId = db::readText(row, Columns::clientId),
        .serverPath = db::readText(row, Columns::serverPath),
        .sha256 = db::readBytes(row, Columns::sha256),
        .size = db::readInt64(row, Columns::size),
        .modified = db::readText(row, Columns::modified),
        .serverId = db::readOptionalText(row, Columns::serverId),
        .uploadedAt = db::readDate(row, Columns::uploadedAt),
    };
}

void UploadEvidenceRecord::insert(db::Connection& db) const {
    // The values must follow the order of the column list. A plain INSERT does not replace, so an
    // existing row with the same key has to be deleted first.
    db.execute(
        "INSERT INTO upload_evidence (clientId, serverPath, sha256, size, modified, serverId, uploadedAt) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        clientId, serverPath, sha256, size, modified, serverId, uploadedAt);
}

void UploadEvidenceRecord::deleteByKey(db::Connection& db) const {
    db.execute("DELETE FROM upload_evidence WHERE clientId = ? AND serverPath = ?", clientId, serverPath);
}

}  // namespace quillborn
