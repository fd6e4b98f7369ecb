#pragma once

#include "persistence/connection.h"
#include "persistence/state_records.h"

#include <QList>
#include <QSet>
#include <QString>

namespace quillborn::db {

// Makes the client's stored_items rows exactly `items`, with the same outcome
// as deleting all of them and inserting `items` in list order, inside the
// caller's write transaction. Rows that are already right are not written, so
// a listing that barely changed costs a read instead of a full rewrite. A
// repeated id, or an id another client owns, fails exactly as the plain insert
// would.
// Returns what it changed: nothing, the server paths of the rows it wrote or
// deleted (a row moved by id gives its old and new path), or everything when
// it deleted rows it could not read.
struct StoredRowChanges {
    bool any = false;
    bool everything = false;
    QSet<QString> paths;
};
StoredRowChanges replaceStoredItemRows(Connection& db, const QList<StoredItem>& items, const QString& clientId);

}  // namespace quillborn::db
