/*
 * Turns table, column and index definitions into SQL text and runs it. The schema operations build
 * their statements from quoted names and pass them to `run`, which clears the connection's
 * statement cache before executing. Column types and default values go into the text as given, so
 * they must already be valid SQL.
 */
#include "persistence/schema_builder.h"

namespace quillborn::db {
namespace {

// A TEXT column `state`, not null and with the default `'active'`, gives `"state" TEXT NOT NULL
// DEFAULT 'active'`. `autoIncrement` has no effect unless `primaryKey` is set too.
QString columnClause(const ColumnDefinition& column) {
    QString clause = quoteIdentifier(column.name) + u' ' + column.type;
    if (column.primaryKey) {
        clause += column.autoIncrement ? QStringLiteral(" PRIMARY KEY AUTOINCREMENT") : QStringLiteral(" PRIMARY KEY");
    }
    if (column.notNull) {
        clause += QStringLiteral(" NOT NULL");
    }
    if (column.defaultValue) {
        clause += QStringLiteral(" DEFAULT ") + *column.defaultValue;
    }
    return clause;
}

QString columnList(const QStringList& columns) {
    QStringList quoted;
    for (const QString& name : columns) {
        quoted << quoteIdentifier(name);
    }
    return quoted.join(QStringLiteral(", "));
}

void run(Connection& db, const QString& sql) {
    // Schema changes invalidate prepared statements; start from a clean cache.
    db.clearStatementCache();
    db.executeScript(sql.toStdString());
}

}  // namespace

QString quoteIdentifier(const QString& name) {
    QString escaped = name;
    // A quote inside a name is doubled, so `a"b` becomes `"a""b"` and cannot end the identifier
    // early.
    escaped.replace(u'"', QStringLiteral("\"\""));
    return u'"' + escaped + u'"';
}

QString createTableStatement(const TableDefinition& table) {
    QStringList parts;
    for (const ColumnDefinition& column : table.columns) {
        parts << columnClause(column);
    }
    // An empty list must add no clause, since `PRIMARY KEY ()` is not valid SQL.
    if (!table.primaryKey.isEmpty()) {
        parts << QStringLiteral("PRIMARY KEY (") + columnList(table.primaryKey) + u')';
    }
    for (const QStringList& unique : table.uniqueKeys) {
        parts << QStringLiteral("UNIQUE (") + columnList(unique) + u')';
    }
    return QStringLiteral("CREATE TABLE ") + quoteIdentifier(table.name) + QStringLiteral(" (")
           + parts.join(QStringLiteral(", ")) + u')';
}

void createTable(Connection& db, const TableDefinition& table) {
    run(db, createTableStatement(table));
}

void createIndex(Connection& db, const QString& name, const QString& table, const QStringList& columns) {
    run(db, QStringLiteral("CREATE INDEX ") + quoteIdentifier(name) + QStringLiteral(" ON ") + quoteIdentifier(table)
                + QStringLiteral(" (") + columnList(columns) + u')');
}

// SQLite refuses to add a primary key column this way, and a NOT NULL column needs a default that
// is not NULL.
void addColumn(Connection& db, const QString& table, const ColumnDefinition& column) {
    run(db, QStringLiteral("ALTER TABLE ") + quoteIdentifier(table) + QStringLiteral(" ADD COLUMN ")
                + columnClause(column));
}

void dropTable(Connection& db, const QString& table) {
    run(db, QStringLiteral("DROP TABLE ") + quoteIdentifier(table));
}

void renameTable(Connection& db, const QString& from, const QString& to) {
    run(db,
        QStringLiteral("ALTER TABLE ") + quoteIdentifier(from) + QStringLiteral(" RENAME TO ") + quoteIdentifier(to));
}

}  // namespace quillborn::db
