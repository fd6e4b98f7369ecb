/*
 * Converts between Qt values and SQLite columns in two layers. On the way in, each bindValue
 * overload picks the storage class for one type. On the way out, a reader first fetches the
 * column, by name or by ColumnAt, through requiredColumn or optionalColumn, which settle missing
 * and NULL values, and then hands it to a converter such as columnInt64 or columnDate, which
 * checks the storage class where it matters. Converters therefore never have to deal with NULL,
 * and decoding failures surface as RowDecodingError with the column named.
 */
#include "persistence/sql_values.h"

#include "persistence/row_decoding_error.h"
#include "persistence/stored_date.h"

#include <SQLiteCpp/Column.h>
#include <sqlite3.h>

#include <QStringEncoder>
#include <algorithm>
#include <utility>

namespace quillborn::db {
namespace {

// sqlite3_bind_blob binds NULL for a null pointer, so empty bytes point here
// to become a zero-length BLOB.
constexpr char kEmptyBlob[1] = {0};

// Text up to this many UTF-16 units is converted on the stack for binding
// (three bytes of UTF-8 at most for each).
constexpr qsizetype kStackTextChars = 256;

// Turns the library's exception into RowDecodingError, so callers have one error type to catch for
// a row that does not fit.
SQLite::Column columnOrThrow(const SQLite::Statement& row, const char* column) {
    try {
        return row.getColumn(column);
    } catch (const SQLite::Exception&) {
        throw RowDecodingError(std::string("missing column ") + column);
    }
}

// A missing column of an optional field reads as absent, like NULL.
std::optional<SQLite::Column> optionalColumn(const SQLite::Statement& row, const char* column) {
    // Only the name lookup is inside the try. An exception from getColumn below, for instance when
    // the statement has no current row, is not mistaken for a missing column.
    try {
        (void)row.getColumnIndex(column);
    } catch (const SQLite::Exception&) {
        return std::nullopt;
    }
    SQLite::Column value = row.getColumn(column);
    if (value.isNull()) {
        return std::nullopt;
    }
    return value;
}

// Positions count from 0. The range is checked here because the library's own exception would not
// carry the column's name.
SQLite::Column columnOrThrow(const SQLite::Statement& row, ColumnAt column) {
    if (column.index < 0 || column.index >= row.getColumnCount()) {
        throw RowDecodingError(std::string("missing column ") + column.name);
    }
    return row.getColumn(column.index);
}

// Goes through columnOrThrow, so a position outside the result is an error and only NULL reads as
// absent.
std::optional<SQLite::Column> optionalColumn(const SQLite::Statement& row, ColumnAt column) {
    SQLite::Column value = columnOrThrow(row, column);
    if (value.isNull()) {
        return std::nullopt;
    }
    return value;
}

// This pair of overloads lets the templates below build messages without knowing whether the
// column was given by name or by position.
const char* nameOf(const char* column) {
    return column;
}

const char* nameOf(ColumnAt column) {
    return column.name;
}

// Column is either const char* or ColumnAt; overload resolution picks the matching columnOrThrow
// and nameOf.
template <class Column>
SQLite::Column requiredColumn(const SQLite::Statement& row, Column column) {
    SQLite::Column value = columnOrThrow(row, column);
    if (value.isNull()) {
        throw RowDecodingError(std::string("NULL in required column ") + nameOf(column));
    }
    return value;
}

// The length comes from SQLite rather than from a terminator, so text with an embedded NUL is read
// whole.
QString columnText(const SQLite::Column& value) {
    const char* text = static_cast<const char*>(value.getBlob());
    return QString::fromUtf8(text, value.getBytes());
}

QByteArray columnBytes(const SQLite::Column& value) {
    const int size = value.getBytes();
    // SQLite returns a null pointer for a zero-length BLOB, which would give a null QByteArray.
    // The literal makes it empty but not null, matching what bindValue stored.
    if (size == 0) {
        return QByteArray("", 0);
    }
    return QByteArray(static_cast<const char*>(value.getBlob()), size);
}

// The storage class selects the decoding: INTEGER and REAL are seconds since the Unix epoch, so
// 86400 and 86400.0 both give 2 January 1970 UTC, and TEXT goes through parseStoredDate. Text that
// does not parse, and a BLOB, fall out of the switch to the throw.
QDateTime columnDate(const SQLite::Column& value, const char* column) {
    switch (value.getType()) {
    case SQLITE_INTEGER:
        return dateFromUnixSeconds(double(value.getInt64()));
    case SQLITE_FLOAT:
        return dateFromUnixSeconds(value.getDouble());
    case SQLITE_TEXT: {
        const std::string_view text(static_cast<const char*>(value.getBlob()), size_t(value.getBytes()));
        if (auto date = parseStoredDate(text)) {
            return *date;
        }
        break;
    }
    default:
        break;
    }
    throw RowDecodingError(std::string("not a date in column ") + column);
}

// Checks the type first because SQLite would otherwise coerce: TEXT "12abc" would quietly read as
// 12. Here it throws, as does a REAL.
qint64 columnInt64(const SQLite::Column& value, const char* column) {
    if (value.getType() != SQLITE_INTEGER) {
        throw RowDecodingError(std::string("not an integer in column ") + column);
    }
    return value.getInt64();
}

// An optional field's value converted, absent when the column is NULL (or,
// read by name, missing).
template <class Column, class Convert>
auto readOptional(const SQLite::Statement& row, Column column, Convert convert)
    -> std::optional<decltype(convert(std::declval<const SQLite::Column&>(), nameOf(column)))> {
    // Absence ends here. A value that is present but of the wrong kind still throws from the
    // converter, even though the field is optional.
    const std::optional<SQLite::Column> value = optionalColumn(row, column);
    if (!value) {
        return std::nullopt;
    }
    return convert(*value, nameOf(column));
}

// The unused name parameter gives this the same shape as columnInt64 and columnDate, so
// readOptional can call any converter alike. The same goes for bytesOf.
QString textOf(const SQLite::Column& value, const char*) {
    return columnText(value);
}

QByteArray bytesOf(const SQLite::Column& value, const char*) {
    return columnBytes(value);
}

}  // namespace

void bindValue(SQLite::Statement& statement, int index, const QString& value) {
    // Short text goes to SQLite (which copies it) from the stack, not through
    // two heap strings: paths, ids and names are bound dozens of times per file.
    // Text with a NUL (bound with its length) or a surrogate (which toUtf8
    // turns into '?' when unpaired, the encoder into U+FFFD) goes the long way.
    const auto plain = [](QChar c) { return c != QChar(0) && !c.isSurrogate(); };
    if (value.size() <= kStackTextChars && std::all_of(value.cbegin(), value.cend(), plain)) {
        QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        // A UTF-16 unit that is no surrogate takes at most three UTF-8 bytes, so 256 units need up
        // to 768, plus one for the terminator written below.
        char buffer[kStackTextChars * 3 + 1];
        *utf8.appendToBuffer(buffer, value) = '\0';
        // This overload reads up to the terminator, which is why text containing a NUL was
        // excluded above. A null QString arrives here as "" and is stored as empty text, not NULL.
        statement.bind(index, static_cast<const char*>(buffer));
        return;
    }
    statement.bind(index, value.toStdString());
}

// Without this overload a string literal would convert to bool ahead of QString or std::string,
// and "abc" would be stored as 1.
void bindValue(SQLite::Statement& statement, int index, const char* value) {
    statement.bind(index, value);
}

void bindValue(SQLite::Statement& statement, int index, const std::string& value) {
    statement.bind(index, value);
}

void bindValue(SQLite::Statement& statement, int index, qint64 value) {
    // qint64 and int64_t can be different types of the same width, so the cast selects the
    // library's 64-bit overload without ambiguity.
    statement.bind(index, int64_t(value));
}

void bindValue(SQLite::Statement& statement, int index, int value) {
    statement.bind(index, int64_t(value));
}

void bindValue(SQLite::Statement& statement, int index, bool value) {
    statement.bind(index, int64_t(value ? 1 : 0));
}

void bindValue(SQLite::Statement& statement, int index, double value) {
    statement.bind(index, value);
}

void bindValue(SQLite::Statement& statement, int index, const QByteArray& value) {
    if (value.isEmpty()) {
        statement.bind(index, static_cast<const void*>(kEmptyBlob), 0);
    } else {
        statement.bind(index, static_cast<const void*>(value.constData()), int(value.size()));
    }
}

void bindValue(SQLite::Statement& statement, int index, const QDateTime& value) {
    const StoredDateText text = storedDateText(value);
    statement.bind(index, text.text);  // copied by SQLite
}

void bindValue(SQLite::Statement& statement, int index, std::nullopt_t) {
    statement.bind(index);
}

QString readText(const SQLite::Statement& row, const char* column) {
    return columnText(requiredColumn(row, column));
}

std::optional<QString> readOptionalText(const SQLite::Statement& row, const char* column) {
    return readOptional(row, column, textOf);
}

qint64 readInt64(const SQLite::Statement& row, const char* column) {
    return columnInt64(requiredColumn(row, column), column);
}

std::optional<qint64> readOptionalInt64(const SQLite::Statement& row, const char* column) {
    return readOptional(row, column, columnInt64);
}

// INTEGER is accepted too, because SQLite keeps whole numbers as integers in columns with integer
// or numeric affinity: 3.0 can come back as 3.
double readDouble(const SQLite::Statement& row, const char* column) {
    const SQLite::Column value = requiredColumn(row, column);
    if (value.getType() != SQLITE_FLOAT && value.getType() != SQLITE_INTEGER) {
        throw RowDecodingError(std::string("not a number in column ") + column);
    }
    return value.getDouble();
}

// Any nonzero integer is true, so 2 reads as true; a non-integer throws.
bool readBool(const SQLite::Statement& row, const char* column) {
    return columnInt64(requiredColumn(row, column), column) != 0;
}

QByteArray readBytes(const SQLite::Statement& row, const char* column) {
    return columnBytes(requiredColumn(row, column));
}

std::optional<QByteArray> readOptionalBytes(const SQLite::Statement& row, const char* column) {
    return readOptional(row, column, bytesOf);
}

QDateTime readDate(const SQLite::Statement& row, const char* column) {
    return columnDate(requiredColumn(row, column), column);
}

std::optional<QDateTime> readOptionalDate(const SQLite::Statement& row, const char* column) {
    return readOptional(row, column, columnDate);
}

QString readText(const SQLite::Statement& row, ColumnAt column) {
    return columnText(requiredColumn(row, column));
}

std::optional<QString> readOptionalText(const SQLite::Statement& row, ColumnAt column) {
    return readOptional(row, column, textOf);
}

qint64 readInt64(const SQLite::Statement& row, ColumnAt column) {
    return columnInt64(requiredColumn(row, column), nameOf(column));
}

std::optional<qint64> readOptionalInt64(const SQLite::Statement& row, ColumnAt column) {
    return readOptional(row, column, columnInt64);
}

std::optional<QByteArray> readOptionalBytes(const SQLite::Statement& row, ColumnAt column) {
    return readOptional(row, column, bytesOf);
}

QDateTime readDate(const SQLite::Statement& row, ColumnAt column) {
    return columnDate(requiredColumn(row, column), nameOf(column));
}

// There is no name to report, so the message carries the position, as in "NULL in required column
// 0".
QString textAt(const SQLite::Statement& row, int index) {
    const SQLite::Column value = row.getColumn(index);
    if (value.isNull()) {
        throw RowDecodingError("NULL in required column " + std::to_string(index));
    }
    return columnText(value);
}

// Lenient on purpose of its callers' counts: NULL, and also TEXT or REAL, reads as 0 instead of
// throwing.
qint64 int64OrZeroAt(const SQLite::Statement& row, int index) {
    const SQLite::Column value = row.getColumn(index);
    return value.getType() == SQLITE_INTEGER ? value.getInt64() : 0;
}

// Shared by both readEnum templates. With column "kind", type "Kind" and text "x" the message is:
// column kind holds "x", no Kind.
void throwUnknownEnumText(const char* column, const char* typeName, const QString& text) {
    throw RowDecodingError(std::string("column ") + column + " holds \"" + text.toStdString() + "\", no " + typeName);
}

}  // namespace quillborn::db
