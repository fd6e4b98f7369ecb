#pragma once

// How values of each kind are bound to statements and read back from rows.
// The convention holds for both databases and for files earlier versions
// wrote: text as UTF-8 TEXT, integers as 64-bit INTEGER, doubles as REAL,
// Booleans as 0/1, bytes as BLOB (empty bytes as a zero-length BLOB, never
// NULL), dates as the fixed-width text of stored_date.h, absent values as NULL.

#include <SQLiteCpp/Statement.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace quillborn::db {

void bindValue(SQLite::Statement& statement, int index, const QString& value);
void bindValue(SQLite::Statement& statement, int index, const char* value);
void bindValue(SQLite::Statement& statement, int index, const std::string& value);
void bindValue(SQLite::Statement& statement, int index, qint64 value);
void bindValue(SQLite::Statement& statement, int index, int value);
void bindValue(SQLite::Statement& statement, int index, bool value);
void bindValue(SQLite::Statement& statement, int index, double value);
void bindValue(SQLite::Statement& statement, int index, const QByteArray& value);
void bindValue(SQLite::Statement& statement, int index, const QDateTime& value);
void bindValue(SQLite::Statement& statement, int index, std::nullopt_t);

template <class T>
void bindValue(SQLite::Statement& statement, int index, const std::optional<T>& value) {
    if (value) {
        bindValue(statement, index, *value);
    } else {
        bindValue(statement, index, std::nullopt);
    }
}

// Binds the arguments to positions 1, 2, ... in order.
template <class... Args>
void bindAll(SQLite::Statement& statement, const Args&... args) {
    int index = 0;
    (bindValue(statement, ++index, args), ...);
}

// Readers by column name. The required forms throw RowDecodingError when the
// column is missing or NULL or its value does not convert; the optional forms
// read a missing or NULL column as absent.
QString readText(const SQLite::Statement& row, const char* column);
std::optional<QString> readOptionalText(const SQLite::Statement& row, const char* column);
qint64 readInt64(const SQLite::Statement& row, const char* column);
std::optional<qint64> readOptionalInt64(const SQLite::Statement& row, const char* column);
double readDouble(const SQLite::Statement& row, const char* column);
bool readBool(const SQLite::Statement& row, const char* column);
QByteArray readBytes(const SQLite::Statement& row, const char* column);
std::optional<QByteArray> readOptionalBytes(const SQLite::Statement& row, const char* column);
QDateTime readDate(const SQLite::Statement& row, const char* column);
std::optional<QDateTime> readOptionalDate(const SQLite::Statement& row, const char* column);

// The same readers by position, for a hot statement that lists its columns:
// the name is only for the messages. Unlike the forms by name, a position
// past the result's columns throws RowDecodingError in the optional forms too.
struct ColumnAt {
    int index;
    const char* name;
};
QString readText(const SQLite::Statement& row, ColumnAt column);
std::optional<QString> readOptionalText(const SQLite::Statement& row, ColumnAt column);
qint64 readInt64(const SQLite::Statement& row, ColumnAt column);
std::optional<qint64> readOptionalInt64(const SQLite::Statement& row, ColumnAt column);
std::optional<QByteArray> readOptionalBytes(const SQLite::Statement& row, ColumnAt column);
QDateTime readDate(const SQLite::Statement& row, ColumnAt column);

// Readers by column position, for statements whose result has no names worth
// using (counts, single-column lists). NULL reads as 0 / empty where noted.
QString textAt(const SQLite::Statement& row, int index);
qint64 int64OrZeroAt(const SQLite::Statement& row, int index);

[[noreturn]] void throwUnknownEnumText(const char* column, const char* typeName, const QString& text);

// Text-backed enumerations: `parse` gives the case for a stored text or nothing.
template <class Enum, class Parse>
Enum readEnum(const SQLite::Statement& row, const char* column, Parse parse, const char* typeName) {
    const QString text = readText(row, column);
    const std::optional<Enum> value = parse(text);
    if (!value) {
        throwUnknownEnumText(column, typeName, text);
    }
    return *value;
}

template <class Enum, class Parse>
Enum readEnum(const SQLite::Statement& row, ColumnAt column, Parse parse, const char* typeName) {
    const QString text = readText(row, column);
    const std::optional<Enum> value = parse(text);
    if (!value) {
        throwUnknownEnumText(column.name, typeName, text);
    }
    return *value;
}

}  // namespace quillborn::db
