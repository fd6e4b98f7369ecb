#pragma once

// Prepared statements kept for reuse: preparing a statement (parsing the SQL)
// cost more than running it for the small lookups every request makes.
// Used under the store's lock only, like the database itself.
//
//   CachedStatement q = statements("SELECT ... WHERE id = ?");
//   q.bind(1, id);
//   while (q.executeStep()) ...
//   // at the end of the scope the statement is reset for its next use

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace quillborn::emulator {

class CachedStatement {
public:
    CachedStatement(SQLite::Statement& statement, std::unique_ptr<SQLite::Statement> owned, bool* inUse)
        : owned_(std::move(owned)), statement_(owned_ ? *owned_ : statement), inUse_(inUse) {}
    CachedStatement(CachedStatement&& other) noexcept
        : owned_(std::move(other.owned_)), statement_(other.statement_), inUse_(std::exchange(other.inUse_, nullptr)) {}
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement() {
        if (!inUse_)
            return;
        // An unfinished SELECT would otherwise keep its read snapshot open.
        statement_.reset();
        statement_.clearBindings();
        *inUse_ = false;
    }

    template <class... Args>
    void bind(Args&&... args) {
        statement_.bind(std::forward<Args>(args)...);
    }
    bool executeStep() { return statement_.executeStep(); }
    int exec() { return statement_.exec(); }
    // For a statement run again with other bindings within one use.
    void reset() { statement_.reset(); }
    SQLite::Column getColumn(int index) { return statement_.getColumn(index); }

private:
    std::unique_ptr<SQLite::Statement> owned_;  // set when the cached one was in use already
    SQLite::Statement& statement_;
    bool* inUse_;
};

class StatementCache {
public:
    explicit StatementCache(SQLite::Database& db) : db_(db) {}

    CachedStatement operator()(const std::string& sql) {
        Entry& entry = entries_[sql];
        if (!entry.statement)
            entry.statement = std::make_unique<SQLite::Statement>(db_, sql);
        if (entry.inUse) {
            // The same text still running further up the stack: a statement of its own.
            auto fresh = std::make_unique<SQLite::Statement>(db_, sql);
            return CachedStatement(*fresh, std::move(fresh), nullptr);
        }
        entry.inUse = true;
        return CachedStatement(*entry.statement, nullptr, &entry.inUse);
    }

private:
    struct Entry {
        std::unique_ptr<SQLite::Statement> statement;
        bool inUse = false;
    };
    SQLite::Database& db_;
    std::unordered_map<std::string, Entry> entries_;
};

// A write transaction begun and ended through cached statements: parsing
// "BEGIN" and "COMMIT" again for every upload cost as much as running the
// upload's own statements (and the parser's memory came fresh from the
// system each time). Rolled back unless committed, as SQLite::Transaction.
class CachedTransaction {
public:
    explicit CachedTransaction(StatementCache& statements) : statements_(statements) { statements_("BEGIN").exec(); }
    CachedTransaction(const CachedTransaction&) = delete;
    CachedTransaction& operator=(const CachedTransaction&) = delete;
    ~CachedTransaction() {
        if (committed_)
            return;
        try {
            statements_("ROLLBACK").exec();
        } catch (const SQLite::Exception&) {
            // SQLite may have rolled back on its own already.
        }
    }

    void commit() {
        statements_("COMMIT").exec();
        committed_ = true;
    }

private:
    StatementCache& statements_;
    bool committed_ = false;
};

}  // namespace quillborn::emulator
