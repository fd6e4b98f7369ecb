#include "persistence/stored_items_replacement.h"

#include <QUtf8StringView>
#include <sqlite3.h>

#include <QAnyStringView>
#include <QHash>
#include <QSet>
#include <QStringView>

namespace quillborn::db {
namespace {

// A stored row as it is on disk; `exact` is false when a column does not hold
// the type an insert of a StoredItem would have written, so comparing decoded
// values could hide a difference.
struct ExistingRow {
    StoredItem item;
    bool exact = true;
};

QString columnText(const SQLite::Column& column, bool& exact) {
    if (column.getType() != SQLITE_TEXT) {
        exact = false;
        return {};
    }
    return QString::fromUtf8(static_cast<const char*>(column.getBlob()), column.getBytes());
}

qint64 columnInteger(const SQLite::Column& column, bool& exact) {
    if (column.getType() != SQLITE_INTEGER) {
        exact = false;
        return 0;
    }
    return column.getInt64();
}

QHash<QString, ExistingRow> readExistingRows(Connection& db, const QString& clientId) {
    QHash<QString, ExistingRow> rows;
    db.forEachRow(
        "SELECT id, parentId, name, serverPath, size, modified, isFolder, clientId FROM stored_items "
        "WHERE clientId = ?",
        [&](SQLite::Statement& row) {
            ExistingRow existing;
            bool& exact = existing.exact;
            StoredItem& item = existing.item;
            const SQLite::Column id = row.getColumn(0);
            if (id.getType() != SQLITE_TEXT) {
                // Not addressable by a text id: deleted below through its client.
                return;
            }
            item.id = columnText(id, exact);
            item.parentId = columnText(row.getColumn(1), exact);
            item.name = columnText(row.getColumn(2), exact);
            item.serverPath = columnText(row.getColumn(3), exact);
            item.size = columnInteger(row.getColumn(4), exact);
            item.modified = columnText(row.getColumn(5), exact);
            const qint64 isFolder = columnInteger(row.getColumn(6), exact);
            exact = exact && (isFolder == 0 || isFolder == 1);
            item.isFolder = isFolder != 0;
            item.clientId = columnText(row.getColumn(7), exact);
            rows.insert(item.id, std::move(existing));
        },
        clientId);
    return rows;
}

// Paths held by more than one item of the list. Among rows sharing a path the
// first inserted is the one a lookup by path finds first, so these rows are
// written afresh in list order rather than kept in their old order.
QSet<QString> repeatedPaths(const QList<StoredItem>& items) {
    QSet<QString> seen;
    QSet<QString> repeated;
    seen.reserve(items.size());
    for (const StoredItem& item : items) {
        if (seen.contains(item.serverPath)) {
            repeated.insert(item.serverPath);
        } else {
            seen.insert(item.serverPath);
        }
    }
    return repeated;
}

bool textEquals(const SQLite::Column& column, const QString& value) {
    return column.getType() == SQLITE_TEXT
           && QAnyStringView::equal(QUtf8StringView(static_cast<const char*>(column.getBlob()), column.getBytes()),
                                    value);
}

// The row holds exactly what inserting `item` would have written.
bool rowEquals(SQLite::Statement& row, const StoredItem& item) {
    const SQLite::Column size = row.getColumn(4);
    const SQLite::Column isFolder = row.getColumn(6);
    return textEquals(row.getColumn(0), item.id) && textEquals(row.getColumn(1), item.parentId)
           && textEquals(row.getColumn(2), item.name) && textEquals(row.getColumn(3), item.serverPath)
           && size.getType() == SQLITE_INTEGER && size.getInt64() == item.size
           && textEquals(row.getColumn(5), item.modified) && isFolder.getType() == SQLITE_INTEGER
           && isFolder.getInt64() == (item.isFolder ? 1 : 0) && textEquals(row.getColumn(7), item.clientId);
}

// Whether the client's rows, in the order they were inserted, are exactly
// `items` in list order. Deleting them and inserting `items` would then give
// the same rows in the same order, repeated paths included. A listing
// inserted whole and unchanged since (most passes) is one scan of the table,
// each row against the item at its place, with no table of the items; the
// first row out of place ends the scan.
bool rowsMatchInOrder(Connection& db, const QList<StoredItem>& items, const QString& clientId) {
    // NOT INDEXED: the table itself, in insertion (rowid) order.
    SQLite::Statement& row = db.statement(
        "SELECT id, parentId, name, serverPath, size, modified, isFolder, clientId FROM stored_items NOT INDEXED "
        "WHERE clientId = ? ORDER BY rowid");
    bindAll(row, clientId);
    qsizetype matched = 0;
    bool inOrder = true;
    while (inOrder && row.executeStep()) {
        inOrder = matched < items.size() && rowEquals(row, items[matched]);
        matched += inOrder ? 1 : 0;
    }
    row.tryReset();
    return inOrder && matched == items.size();
}

// Whether the client's rows are already exactly `items`, no two of which
// share a path: then deleting them all and inserting `items` would give the
// same rows, and the unchanged listing of most passes costs one read. The
// rows are compared as stored, text against text, without decoding each
// column into a string of its own.
bool rowsAlreadyMatch(Connection& db, const QList<StoredItem>& items, const QString& clientId) {
    QHash<QStringView, const StoredItem*> byId;
    byId.reserve(items.size());
    QSet<QStringView> paths;
    paths.reserve(items.size());
    for (const StoredItem& item : items) {
        byId.insert(item.id, &item);
        paths.insert(item.serverPath);
    }
    if (byId.size() != items.size() || paths.size() != items.size()) {
        return false;
    }
    bool matching = true;
    qsizetype rows = 0;
    db.forEachRow(
        "SELECT id, parentId, name, serverPath, size, modified, isFolder, clientId FROM stored_items "
        "WHERE clientId = ?",
        [&](SQLite::Statement& row) {
            ++rows;
            if (!matching) {
                return;
            }
            const SQLite::Column id = row.getColumn(0);
            if (id.getType() != SQLITE_TEXT) {
                matching = false;
                return;
            }
            const QString key = QString::fromUtf8(static_cast<const char*>(id.getBlob()), id.getBytes());
            const StoredItem* item = byId.value(key);
            matching = item && rowEquals(row, *item);
        },
        clientId);
    // Ids are the table's key: as many rows as items, each matching one, is all of them.
    return matching && rows == items.size();
}

}  // namespace

StoredRowChanges replaceStoredItemRows(Connection& db, const QList<StoredItem>& items, const QString& clientId) {
    StoredRowChanges changes;
    if (rowsMatchInOrder(db, items, clientId) || rowsAlreadyMatch(db, items, clientId)) {
        return changes;
    }
    QHash<QString, ExistingRow> existing = readExistingRows(db, clientId);
    // Rows whose id is not text cannot match any item; a plain delete of the
    // rest of the client's rows would have removed them too.
    changes.everything =
        db.execute("DELETE FROM stored_items WHERE clientId = ? AND typeof(id) <> 'text'", clientId) > 0;
    const QSet<QString> repeated = repeatedPaths(items);
    const auto changed = [&changes](const QString& path) {
        changes.any = true;
        changes.paths.insert(path);
    };

    for (const StoredItem& item : items) {
        // Taking the row out means a second item with the same id reaches the
        // insert and fails on the key, as it would after a full delete.
        const auto found = existing.find(item.id);
        if (found == existing.end()) {
            item.insert(db);
            changed(item.serverPath);
            continue;
        }
        const ExistingRow row = std::move(found.value());
        existing.erase(found);
        if (repeated.contains(item.serverPath)) {
            item.deleteByKey(db);
            item.insert(db);
            changed(item.serverPath);
            changed(row.item.serverPath);
        } else if (!row.exact || row.item != item) {
            item.update(db);
            changed(item.serverPath);
            changed(row.item.serverPath);
        }
    }
    for (auto it = existing.cbegin(); it != existing.cend(); ++it) {
        it.value().item.deleteByKey(db);
        changed(it.value().item.serverPath);
    }
    changes.any = changes.any || changes.everything;
    return changes;
}

}  // namespace quillborn::db
