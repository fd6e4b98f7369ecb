/*
 * Brings a database up to date by running the registered steps in order of registration, skipping
 * those already named in a bookkeeping table. A step and its bookkeeping row commit together, so a
 * failure keeps the earlier steps and leaves the failed one to be tried again by the next
 * migrate().
 */
#include "persistence/migrator.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QSet>
#include <stdexcept>

namespace quillborn::db {
namespace {

bool foreignKeysOn(Connection& db) {
    SQLite::Statement statement(db.database(), "PRAGMA foreign_keys");
    return statement.executeStep() && statement.getColumn(0).getInt() != 0;
}

void checkForeignKeys(Connection& db) {
    SQLite::Statement statement(db.database(), "PRAGMA foreign_key_check");
    if (statement.executeStep()) {
        throw SQLite::Exception("foreign key violation in table " + statement.getColumn(0).getString(),
                                SQLITE_CONSTRAINT_FOREIGNKEY);
    }
}

void applyOne(Connection& db, const QString& name, const Migrator::Body& body) {
    // SQLite ignores a change of this setting inside a transaction, so it is switched off before
    // BEGIN and restored after the commit or rollback. A connection that came with it off stays
    // off and gets no check.
    const bool switchedOff = foreignKeysOn(db);
    if (switchedOff) {
        db.executeScript("PRAGMA foreign_keys = OFF");
    }
    try {
        db.executeScript("BEGIN IMMEDIATE TRANSACTION");
        try {
            body(db);
            // append(): g++ 12 reports a false -Warray-bounds on `std::string(...) + text + "..."`.
            db.execute(
                std::string("INSERT INTO ").append(Migrator::bookkeepingTable).append(" (identifier) VALUES (?)"),
                name);
            if (switchedOff) {
                checkForeignKeys(db);
            }
            db.releaseStatements();
            db.executeScript("COMMIT TRANSACTION");
        } catch (...) {
            db.releaseStatements();
            try {
                // A failure here is swallowed so that the caller sees the error that stopped the
                // migration.
                db.executeScript("ROLLBACK TRANSACTION");
            } catch (const SQLite::Exception&) {
                // Already rolled back by SQLite itself.
            }
            throw;
        }
    } catch (...) {
        // Also reached when BEGIN itself fails, so the foreign key setting is restored in that
        // case too.
        db.clearStatementCache();
        if (switchedOff) {
            db.executeScript("PRAGMA foreign_keys = ON");
        }
        throw;
    }
    db.clearStatementCache();
    if (switchedOff) {
        db.executeScript("PRAGMA foreign_keys = ON");
    }
}

}  // namespace

void Migrator::registerMigration(const QString& name, Body body) {
    for (const auto& [existing, unused] : migrations_) {
        if (existing == name) {
            // Names are the primary key of the bookkeeping table, so a second step under one name
            // could not be recorded.
            throw std::logic_error("migration registered twice: " + name.toStdString());
        }
    }
    migrations_.emplace_back(name, std::move(body));
}

QStringList Migrator::names() const {
    QStringList result;
    for (const auto& [name, unused] : migrations_) {
        result << name;
    }
    return result;
}

Migrator Migrator::firstMigrations(qsizetype count) const {
    Migrator prefix;
    // A count above the number registered gives them all; zero or less gives none.
    for (qsizetype i = 0; i < count && i < qsizetype(migrations_.size()); ++i) {
        prefix.migrations_.push_back(migrations_[size_t(i)]);
    }
    return prefix;
}

void Migrator::migrate(Connection& db) const {
    db.executeScript(std::string("CREATE TABLE IF NOT EXISTS ")
                         .append(bookkeepingTable)
                         .append(" (identifier TEXT NOT NULL PRIMARY KEY)"));
    const QStringList applied = appliedMigrations(db);
    const QSet<QString> done(applied.begin(), applied.end());
    for (const auto& [name, body] : migrations_) {
        if (!done.contains(name)) {
            applyOne(db, name, body);
        }
    }
}

// Needs the bookkeeping table to exist, which is why migrate() creates it first. Ordering by rowid
// follows the order of recording, not the alphabet.
QStringList Migrator::appliedMigrations(Connection& db) {
    QStringList names;
    SQLite::Statement statement(
        db.database(), std::string("SELECT identifier FROM ").append(bookkeepingTable).append(" ORDER BY rowid"));
    while (statement.executeStep()) {
        names << textAt(statement, 0);
    }
    return names;
}

}  // namespace quillborn::db
