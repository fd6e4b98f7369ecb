#include "persistence/connection.h"

#include "persistence/connection_settings.h"

namespace quillborn::db {

Connection::Connection(const QString& path, Mode mode)
    : path_(path),
      db_(path.toStdString(),
          mode == Mode::ReadOnly ? SQLite::OPEN_READONLY | SQLite::OPEN_NOMUTEX
                                 : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
          int(kBusyTimeout.count())) {
    db_.exec("PRAGMA foreign_keys = ON");
    // Touch the schema so a file that is not a database (or whose header is
    // damaged) fails to open instead of failing at the first real statement.
    SQLite::Statement probe(db_, "SELECT * FROM sqlite_master LIMIT 1");
    probe.executeStep();
}

SQLite::Statement& Connection::statement(const std::string& sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        found = statements_.emplace(sql, std::make_unique<SQLite::Statement>(db_, sql)).first;
    } else {
        // The error of an earlier failed step is already reported; only the
        // reset matters here.
        found->second->tryReset();
        found->second->clearBindings();
    }
    used_.insert(found->second.get());
    return *found->second;
}

void Connection::executeScript(const std::string& sql) {
    db_.exec(sql);
}

void Connection::releaseStatements() {
    for (SQLite::Statement* statement : used_) {
        statement->tryReset();
    }
    used_.clear();
}

void Connection::clearStatementCache() {
    used_.clear();
    statements_.clear();
}

}  // namespace quillborn::db
