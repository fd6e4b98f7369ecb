#pragma once

// Named schema migrations, applied once each in registration order. The
// names of applied migrations are kept in the bookkeeping table
// "schema_migrations" (one TEXT primary-key column, "identifier"). Each
// migration runs in its own IMMEDIATE transaction with foreign keys switched
// off and a foreign-key check before the commit; foreign keys are switched on
// again afterwards, also after a failure. The first failing migration stops
// the run with its error; those committed before it stay applied. Names the
// list does not know (written by a newer version) are left alone.

#include "persistence/connection.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace quillborn::db {

class Migrator {
public:
    using Body = std::function<void(Connection&)>;

    static constexpr const char* bookkeepingTable = "schema_migrations";

    // Registering a name twice is a programming error (std::logic_error).
    void registerMigration(const QString& name, Body body);
    QStringList names() const;
    // A migrator with only the first `count` migrations of this one: builds a
    // file as an earlier version left it.
    Migrator firstMigrations(qsizetype count) const;

    // Applies every registered migration not yet recorded, on a connection
    // that has no transaction open.
    void migrate(Connection& db) const;

    // The recorded names, in the order they were applied.
    static QStringList appliedMigrations(Connection& db);

private:
    std::vector<std::pair<QString, Body>> migrations_;
};

}  // namespace quillborn::db
