#pragma once

// A small schema builder for migrations: tables from column definitions,
// plain indexes, added columns, dropped and renamed tables. Names come from
// code, never from outside input; they are quoted all the same.

#include "persistence/connection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn::db {

struct ColumnDefinition {
    QString name;
    // Declared type, written as given: TEXT, INTEGER, DOUBLE, BOOLEAN,
    // DATETIME, BLOB. SQLite derives the column's affinity from it.
    QString type;
    bool primaryKey = false;
    bool autoIncrement = false;
    bool notNull = false;
    // An SQL literal ("'active'", "1").
    std::optional<QString> defaultValue;

    ColumnDefinition& asPrimaryKey() {
        primaryKey = true;
        return *this;
    }
    ColumnDefinition& asAutoIncrementedPrimaryKey() {
        primaryKey = autoIncrement = true;
        return *this;
    }
    ColumnDefinition& asNotNull() {
        notNull = true;
        return *this;
    }
    ColumnDefinition& withDefault(QString literal) {
        defaultValue = std::move(literal);
        return *this;
    }
};

inline ColumnDefinition column(QString name, QString type) {
    ColumnDefinition definition;
    definition.name = std::move(name);
    definition.type = std::move(type);
    return definition;
}

struct TableDefinition {
    QString name;
    QList<ColumnDefinition> columns;
    // A table-level primary key over several columns; empty for none.
    QStringList primaryKey;
    QList<QStringList> uniqueKeys;
};

QString quoteIdentifier(const QString& name);
QString createTableStatement(const TableDefinition& table);

void createTable(Connection& db, const TableDefinition& table);
void createIndex(Connection& db, const QString& name, const QString& table, const QStringList& columns);
void addColumn(Connection& db, const QString& table, const ColumnDefinition& column);
void dropTable(Connection& db, const QString& table);
void renameTable(Connection& db, const QString& from, const QString& to);

}  // namespace quillborn::db
