#pragma once

// Where the service keeps its SQLite databases, the start-up check of an
// existing file, the quarantine of a file that fails it, and the opening of
// the connection pool. Both databases open through here, once each, at
// service start.
//
// Start-up recovery of an existing file P (never throws, never stops the
// opening): open a separate check connection; fold the write-ahead log into
// the file ("PRAGMA wal_checkpoint(TRUNCATE)"); run "PRAGMA quick_check"; when
// its first row is not exactly "ok", or the file is no database at all or its
// header is damaged (SQLITE_NOTADB / SQLITE_CORRUPT), move P and its
// companions (-wal, -shm, -journal) aside to "P.broken.<yyyyMMdd-HHmmss-SSS>"
// (UTC) so the pool starts a new, empty database there. The move happens while
// the check connection is still open, and that connection then closes without
// a checkpoint: closing the last connection would otherwise delete the -wal
// and -shm files first. Busy, permission and I/O failures never quarantine:
// the file may be fine and only unreachable.

#include "core/clock.h"
#include "persistence/database_pool.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <stdexcept>

namespace quillborn::Database {

// The folder or a file could not be created or found.
class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data folder: `dataRoot` when given, else $XDG_DATA_HOME (the user's
// Application Support stand-in), followed by "Quillborn Backup".
QString folder(const QString& dataRoot = {});

// folder() + "/" + name. Creates the data root when it is missing (not the
// "Quillborn Backup" folder; openPool does that). Throws FileSystemError.
QString url(const QString& name, const QString& dataRoot = {});

// Creates the file's folder, makes it (0700), the file and its -wal, -shm and
// -journal (0600) private, runs start-up recovery on an existing file and
// opens the pool. Throws FileSystemError or the database layer's error.
std::unique_ptr<db::DatabasePool> openPool(const QString& path, const Clock& clock);

void recoverIfNeeded(const QString& path, const Clock& clock);

// Moves the file and its companions aside under the stamped name; logs and
// goes on when one move fails. Nothing is deleted, nothing thrown.
void quarantine(const QString& path, const QString& reason, const Clock& clock);

// A failure that says the file cannot be reached right now (busy, locked,
// permission, I/O, folder), not that its contents are unusable. Such a file
// is never moved aside.
bool isTransientOpenFailure(const std::exception& error);

// "yyyyMMdd-HHmmss-SSS" in UTC, ASCII digits, Gregorian calendar.
QString quarantineStamp(const QDateTime& now);

}  // namespace quillborn::Database
