/*
 * Translates between rows of the state database and the record structs used in memory. Enums are
 * stored as text: rawValue gives the text when a record is written, and the matching FromRaw
 * function turns it back when a row is read. Each record type builds itself from a row and writes
 * itself back by its key, on a connection that the caller provides, so several records can share
 * one write. Placeholders are bound by position, which means that a column list and the values
 * after it must change together.
 */
#include "persistence/state_records.h"

#include "persistence/sql_values.h"

namespace quillborn {

using db::readBool;
using db::readBytes;
using db::readDate;
using db::readInt64;
using db::readOptionalBytes;
using db::readOptionalDate;
using db::readOptionalInt64;
using db::readOptionalText;
using db::readText;

// These texts are stored in the database, and some are also written out in the selection queries,
// such as 'active' and 'removedPendingRetention'. Changing one here would leave existing rows and
// those queries behind.
QString rawValue(LifecycleState state) {
    switch (state) {
    case LifecycleState::active:
        return QStringLiteral("active");
    case LifecycleState::paused:
        return QStringLiteral("paused");
    case LifecycleState::removedPendingRetention:
        return QStringLiteral("removedPendingRetention");
    }
    // Reached by a value without a case above, and gives a null string, which no FromRaw function
    // maps back to a state.
    return {};
}

// Goes through the states and compares their texts, so the spelling is defined in rawValue alone.
// A new state must be added to this list as well, or it could be written but not read back. The
// match is exact: "Active" gives nullopt.
std::optional<LifecycleState> lifecycleStateFromRaw(const QString& text) {
    for (LifecycleState state :
         {LifecycleState::active, LifecycleState::paused, LifecycleState::removedPendingRetention}) {
        if (rawValue(state) == text) {
            return state;
        }
    }
    return std::nullopt;
}

// The stored text of an event's kind, read back by backupEventKindFromRaw.
QString rawValue(BackupEvent::Kind kind) {
    switch (kind) {
    case BackupEvent::Kind::createFolder:
        return QStringLiteral("createFolder");
    case BackupEvent::Kind::uploadFile:
        return QStringLiteral("uploadFile");
    case BackupEvent::Kind::moveFile:
        return QStringLiteral("moveFile");
    }
    return {};
}

QString rawValue(BackupEvent::Status status) {
    switch (status) {
    case BackupEvent::Status::pending:
        return QStringLiteral("pending");
    case BackupEvent::Status::inProgress:
        // Spelled with an underscore, unlike the camel case of the other stored names. Queries on
        // the status must use this form.
        return QStringLiteral("in_progress");
    case BackupEvent::Status::done:
        return QStringLiteral("done");
    case BackupEvent::Status::failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The inverse of rawValue for kinds: "moveFile" fails the first two comparisons and matches the
// third. A kind missing from the list would be treated as unknown text.
std::optional<BackupEvent::Kind> backupEventKindFromRaw(const QString& text) {
    using K = BackupEvent::Kind;
    for (K kind : {K::createFolder, K::uploadFile, K::moveFile}) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

// Works like the lookup for kinds and has the same condition: each status that can be written must
// be in the list.
std::optional<BackupEvent::Status> backupEventStatusFromRaw(const QString& text) {
    using S = BackupEvent::Status;
    for (S status : {S::pending, S::inProgress, S::done, S::failed}) {
        if (rawValue(status) == text) {
            return status;
        }
    }
    return std::nullopt;
}

// StoredItem

StoredItem StoredItem::fromRow(const SQLite::Statement& row) {
    // Designated initialisers must follow the order in which the struct declares its members, so a
    // new field goes at the matching place. The modified value is read as plain text, not as a
    // date.
    return StoredItem{
        .id = readText(row, Columns::id),
        .parentId = readText(row, Columns::parentId),
        .name = readText(row, Columns::name),
        .serverPath = readText(row, Columns::serverPath),
        .size = readInt64(row, Columns::size),
        .modified = readText(row, Columns::modified),
        .isFolder = readBool(row, Columns::isFolder),
        .clientId = readText(row, Columns::clientId),
    };
}

// A plain INSERT, so a row that breaks a unique constraint makes the statement fail instead of
// replacing the old one.
void StoredItem::insert(db::Connection& db) const {
    db.execute(
        "INSERT INTO stored_items (id, parentId, name, serverPath, size, modified, isFolder, clientId) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        id, parentId, name, serverPath, size, modified, isFolder, clientId);
}

// Finds the row by id, which is bound last, so a renamed or moved item keeps its row while name,
// parent and path change. If no row has the id, nothing happens.
void StoredItem::update(db::Connection& db) const {
    db.execute(
        "UPDATE stored_items SET parentId = ?, name = ?, serverPath = ?, size = ?, modified = ?, "
        "isFolder = ?, clientId = ? WHERE id = ?",
        parentId, name, serverPath, size, modified, isFolder, clientId, id);
}

// The id alone is the key here; clientId is not checked, so an id must not be shared between
// clients.
void StoredItem::deleteByKey(db::Connection& db) const {
    db.execute("DELETE FROM stored_items WHERE id = ?", id);
}

// SelectionPath

SelectionPath SelectionPath::fromRow(const SQLite::Statement& row) {
    // The state passes through lifecycleStateFromRaw, while the bookmark and the time of the last
    // state change may be absent. addSelection, for one, inserts new rows without a change time.
    return SelectionPath{
        .localPath = readText(row, Columns::localPath),
        .clientId = readText(row, Columns::clientId),
        .addedAt = readDate(row, Columns::addedAt),
        .serverRootName = readText(row, Columns::serverRootName),
        .bookmarkData = readOptionalBytes(row, Columns::bookmarkData),
        .state = db::readEnum<LifecycleState>(row, Columns::state, lifecycleStateFromRaw, "LifecycleState"),
        .stateChangedAt = readOptionalDate(row, Columns::stateChangedAt),
    };
}

// Writes the root name as it stands. Choosing a free one is the job of StateDB::addSelection,
// which uses its own INSERT OR IGNORE.
void SelectionPath::insert(db::Connection& db) const {
    db.execute(
        "INSERT INTO selection_paths (localPath, clientId, addedAt, serverRootName, bookmarkData, state, "
        "stateChangedAt) VALUES (?, ?, ?, ?, ?, ?, ?)",
        localPath, clientId, addedAt, serverRootName, bookmarkData, rawValue(state), stateChangedAt);
}

// The key is the client together with the local path, so two clients can select the same folder
// independently. Both come last in the binding order, unlike in insert.
void SelectionPath::update(db::Connection& db) const {
    db.execute(
        "UPDATE selection_paths SET addedAt = ?, serverRootName = ?, bookmarkData = ?, state = ?, "
        "stateChangedAt = ? WHERE clientId = ? AND localPath = ?",
        addedAt, serverRootName, bookmarkData, rawValue(state), stateChangedAt, clientId, localPath);
}

// Deletes the row alone; items stored below its root and their deferred deletions are not touched.
void SelectionPath::deleteByKey(db::Connection& db) const {
    db.execute("DELETE FROM selection_paths WHERE clientId = ? AND localPath = ?", clientId, localPath);
}

// PathTranslation

PathTranslation PathTranslation::fromRow(const SQLite::Statement& row) {
    return PathTranslation{
        .originalPath = readText(row, Columns::originalPath),
        .translatedPath = readText(row, Columns::translatedPath),
        .clientId = readText(row, Columns::clientId),
    };
}

// Stores one translation per call, and like the other inserts it does not replace an existing row.
void PathTranslation::insert(db::Connection& db) const {
    db.execute("INSERT INTO path_translations (originalPath, translatedPath, clientId) VALUES (?, ?, ?)", originalPath,
               translatedPath, clientId);
}

// Only the translated path can change, because the original path and the client form the key. A
// new original path needs a delete and an insert.
void PathTranslation::update(db::Connection& db) const {
    db.execute("UPDATE path_translations SET translatedPath = ? WHERE clientId = ? AND originalPath = ?",
               translatedPath, clientId, originalPath);
}

void PathTranslation::deleteByKey(db::Connection& db) const {
    db.execute("DELETE FROM path_translations WHERE clientId = ? AND originalPath = ?", clientId, originalPath);
}

// DeferredDeletion

DeferredDeletion DeferredDeletion::fromRow(const SQLite::Statement& row) {
    // The serverId is the id of a stored item: StateDB::retireSelection copies it from
    // stored_items together with path, folder flag and client.
    return DeferredDeletion{
        .serverId = readText(row, Columns::serverId),
        .serverPath = readText(row, Columns::serverPath),
        .isFolder = readBool(row, Columns::isFolder),
        .clientId = readText(row, Columns::clientId),
        .markedAt = readDate(row, Columns::markedAt),
    };
}

// Unlike the INSERT OR IGNORE in StateDB::retireSelection, this fails on a row that breaks a
// unique constraint.
void DeferredDeletion::insert(db::Connection& db) const {
    db.execute(
        "INSERT INTO deferred_deletions (serverId, serverPath, isFolder, clientId, markedAt) "
        "VALUES (?, ?, ?, ?, ?)",
        serverId, serverPath, isFolder, clientId, markedAt);
}

// Found by serverId alone, so the path and even the client of a waiting deletion can be rewritten.
void DeferredDeletion::update(db::Connection& db) const {
    db.execute(
        "UPDATE deferred_deletions SET serverPath = ?, isFolder = ?, clientId = ?, markedAt = ? "
        "WHERE serverId = ?",
        serverPath, isFolder, clientId, markedAt, serverId);
}

// Takes the item off the waiting list. The row in stored_items is not affected.
void DeferredDeletion::deleteByKey(db::Connection& db) const {
    db.execute("DELETE FROM deferred_deletions WHERE serverId = ?", serverId);
}

// BackupEvent

BackupEvent BackupEvent::fromRow(const SQLite::Statement& row) {
    // Reads through the Columns constants without positions, in contrast to fromListedColumns.
    // Fields read as optional may be NULL, such as the parent and server ids, which an event can
    // lack.
    return BackupEvent{
        .id = readInt64(row, Columns::id),
        .kind = db::readEnum<Kind>(row, Columns::kind, backupEventKindFromRaw, "BackupEvent.Kind"),
        .status = db::readEnum<Status>(row, Columns::status, backupEventStatusFromRaw, "BackupEvent.Status"),
        .localPath = readText(row, Columns::localPath),
        .parentId = readOptionalText(row, Columns::parentId),
        .name = readText(row, Columns::name),
        .serverId = readOptionalText(row, Columns::serverId),
        .serverPath = readOptionalText(row, Columns::serverPath),
        .sourceServerPath = readOptionalText(row, Columns::sourceServerPath),
        .expectedSha256 = readOptionalBytes(row, Columns::expectedSha256),
        .expectedSize = readOptionalInt64(row, Columns::expectedSize),
        .clientId = readText(row, Columns::clientId),
        .depth = readInt64(row, Columns::depth),
        .lastError = readOptionalText(row, Columns::lastError),
        .createdAt = readDate(row, Columns::createdAt),
        .updatedAt = readDate(row, Columns::updatedAt),
    };
}

// Reads by position, so the query must select exactly these columns in this order, from id at 0 to
// updatedAt at 15. It is the same order as the column list in insert. Adding a column in the
// middle shifts all later numbers.
BackupEvent BackupEvent::fromListedColumns(const SQLite::Statement& row) {
    using db::ColumnAt;
    return BackupEvent{
        .id = readInt64(row, ColumnAt{0, Columns::id}),
        .kind = db::readEnum<Kind>(row, ColumnAt{1, Columns::kind}, backupEventKindFromRaw, "BackupEvent.Kind"),
        .status =
            db::readEnum<Status>(row, ColumnAt{2, Columns::status}, backupEventStatusFromRaw, "BackupEvent.Status"),
        .localPath = readText(row, ColumnAt{3, Columns::localPath}),
        .parentId = readOptionalText(row, ColumnAt{4, Columns::parentId}),
        .name = readText(row, ColumnAt{5, Columns::name}),
        .serverId = readOptionalText(row, ColumnAt{6, Columns::serverId}),
        .serverPath = readOptionalText(row, ColumnAt{7, Columns::serverPath}),
        .sourceServerPath = readOptionalText(row, ColumnAt{8, Columns::sourceServerPath}),
        .expectedSha256 = readOptionalBytes(row, ColumnAt{9, Columns::expectedSha256}),
        .expectedSize = readOptionalInt64(row, ColumnAt{10, Columns::expectedSize}),
        .clientId = readText(row, ColumnAt{11, Columns::clientId}),
        .depth = readInt64(row, ColumnAt{12, Columns::depth}),
        .lastError = readOptionalText(row, ColumnAt{13, Columns::lastError}),
        .createdAt = readDate(row, ColumnAt{14, Columns::createdAt}),
        .updatedAt = readDate(row, ColumnAt{15, Columns::updatedAt}),
    };
}

// Not const, unlike the other inserts, because an event without an id receives the one the
// database assigns.
void BackupEvent::insert(db::Connection& db) {
    db.execute(
        "INSERT INTO events (id, kind, status, localPath, parentId, name, serverId, serverPath, "
        "sourceServerPath, expectedSha256, expectedSize, clientId, depth, lastError, createdAt, updatedAt) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        id, rawValue(kind), rawValue(status), localPath, parentId, name, serverId, serverPath, sourceServerPath,
        expectedSha256, expectedSize, clientId, depth, lastError, createdAt, updatedAt);
    // Must come straight after the INSERT on the same connection, as another insert would change
    // the last row id. An event that brought its own id keeps it.
    if (!id) {
        id = db.lastInsertRowId();
    }
}

// Writes all fields but the id, which is bound last to find the row. The updatedAt value is stored
// as the record holds it, so the caller has to set it first. An event with no id yet matches no
// row, since a comparison with NULL is not true in SQL.
void BackupEvent::update(db::Connection& db) const {
    db.execute(
        "UPDATE events SET kind = ?, status = ?, localPath = ?, parentId = ?, name = ?, serverId = ?, "
        "serverPath = ?, sourceServerPath = ?, expectedSha256 = ?, expectedSize = ?, clientId = ?, "
        "depth = ?, lastError = ?, createdAt = ?, updatedAt = ? WHERE id = ?",
        rawValue(kind), rawValue(status), localPath, parentId, name, serverId, serverPath, sourceServerPath,
        expectedSha256, expectedSize, clientId, depth, lastError, createdAt, updatedAt, id);
}

// Needs an id from an earlier insert or read; without one it deletes nothing, for the same reason
// as update.
void BackupEvent::deleteByKey(db::Connection& db) const {
    db.execute("DELETE FROM events WHERE id = ?", id);
}

}  // namespace quillborn
