#pragma once

#include "persistence/sql_values.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QString>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quillborn::db {

// One open SQLite connection with a cache of prepared statements. A connection
// is used by one thread at a time (the pool hands it out); it is not
// thread-safe by itself.
class Connection {
public:
    enum class Mode { ReadWrite, ReadOnly };

    // Opens the file (creating it in ReadWrite mode), sets the busy timeout,
    // switches foreign keys on and reads the first row of the schema table, so
    // that a file which is no database fails here rather than at first use.
    Connection(const QString& path, Mode mode);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLite::Database& database() { return db_; }

    // The prepared statement for this SQL text, reset and with every
    // parameter unbound. Valid until the next call with the same text.
    SQLite::Statement& statement(const std::string& sql);

    // Runs a statement that returns no rows, with positional arguments;
    // returns the number of rows it changed.
    template <class... Args>
    int execute(const std::string& sql, const Args&... args) {
        SQLite::Statement& s = statement(sql);
        bindAll(s, args...);
        return s.exec();
    }

    // Runs a query with positional arguments and calls `row` for each result
    // row, in order.
    template <class Row, class... Args>
    void forEachRow(const std::string& sql, Row&& row, const Args&... args) {
        SQLite::Statement& s = statement(sql);
        bindAll(s, args...);
        while (s.executeStep()) {
            row(s);
        }
    }

    // The first column of the first row as an integer; 0 when there is no row
    // or the value is NULL or no integer (counts, sums).
    template <class... Args>
    qint64 scalarInt64(const std::string& sql, const Args&... args) {
        SQLite::Statement& s = statement(sql);
        bindAll(s, args...);
        const qint64 value = s.executeStep() ? int64OrZeroAt(s, 0) : 0;
        s.tryReset();
        return value;
    }

    // Statements without arguments and without caching (PRAGMAs, DDL).
    void executeScript(const std::string& sql);

    qint64 lastInsertRowId() const { return db_.getLastInsertRowid(); }
    QString path() const { return path_; }

    // Resets every statement used since the last call, so none keeps a read
    // snapshot or lock alive past the end of its transaction.
    void releaseStatements();

    // Drops every cached statement; needed before the schema changes under
    // them in ways SQLite cannot re-prepare around (dropping a table).
    void clearStatementCache();

private:
    QString path_;
    SQLite::Database db_;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
    std::unordered_set<SQLite::Statement*> used_;
};

}  // namespace quillborn::db
