#pragma once

#include "persistence/connection.h"
#include "persistence/state_records.h"

#include <QList>
#include <QString>

namespace quillborn::db {

// Makes the client's stored_items rows exactly `items`, with the same outcome
// as deleting all of them and inserting `items` in list order, inside the
// caller's write transaction. Rows that are already right are not written, so
// a listing that barely changed costs a read instead of a full rewrite. A
// repeated id, or an id another client owns, fails exactly as the plain insert
// would.
void replaceStoredItemRows(Connection& db, const QList<StoredItem>& items, const QString& clientId);

}  // namespace quillborn::db
