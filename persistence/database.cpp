#include "persistence/database.h"

#include "core/log.h"
#include "persistence/connection.h"

#include <SQLiteCpp/Exception.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <optional>

namespace quillborn::Database {
namespace {

const log::Logger& databaseLog() {
    static const log::Logger logger(log::kLibrarySubsystem, QStringLiteral("Database"));
    return logger;
}

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// A failure that proves the file is no usable database, as opposed to one
// that only says it cannot be reached right now.
bool isUnusableFile(const SQLite::Exception& error) {
    const int primary = error.getErrorCode() & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

QString twoDigits(int value) {
    return QString::number(value).rightJustified(2, u'0');
}

// Outcome of the check. The connection, when one could be opened, stays open
// until the files are moved aside: the last connection to a write-ahead-log
// database folds the log in and deletes the -wal and -shm files as it closes,
// which would leave the quarantined copy without them.
struct CheckResult {
    std::optional<QString> quarantineReason;
    std::optional<db::Connection> connection;
};

// Makes closing `db` leave the files as they are: no checkpoint into the main
// file, so no deletion of the log and its index either.
void keepFilesOnClose(db::Connection& db) {
    const int rc = sqlite3_db_config(db.database().getHandle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (rc != SQLITE_OK) {
        databaseLog().notice("Could not keep the log of %1 on close: %2",
                             {log::pub(fileName(db.path())), log::pub(QString::fromUtf8(sqlite3_errstr(rc)))});
    }
}

void checkpoint(db::Connection& db, const QString& name) {
    try {
        SQLite::Statement statement(db.database(), "PRAGMA wal_checkpoint(TRUNCATE)");
        if (statement.executeStep()) {
            const qint64 busy = db::int64OrZeroAt(statement, 0);
            const qint64 logFrames = db::int64OrZeroAt(statement, 1);
            const qint64 checkpointed = db::int64OrZeroAt(statement, 2);
            if (busy != 0 || logFrames != checkpointed) {
                databaseLog().notice("Checkpoint partial for %1: busy=%2 log=%3 ckpt=%4",
                                     {log::pub(name), log::pub(busy), log::pub(logFrames), log::pub(checkpointed)});
            }
        }
    } catch (const SQLite::Exception& error) {
        databaseLog().notice("Checkpoint skipped for %1: %2", {log::pub(name), log::pub(describe(error))});
    }
}

// The first row of "PRAGMA quick_check" in a read-only access; "ok" when it
// returns no row.
QString quickCheck(db::Connection& db) {
    db.executeScript("BEGIN DEFERRED TRANSACTION");
    QString result = QStringLiteral("ok");
    try {
        SQLite::Statement statement(db.database(), "PRAGMA quick_check");
        if (statement.executeStep()) {
            result = db::textAt(statement, 0);
        }
    } catch (...) {
        db.executeScript("ROLLBACK TRANSACTION");
        throw;
    }
    db.executeScript("COMMIT TRANSACTION");
    return result;
}

void check(const QString& path, CheckResult& outcome) {
    const QString name = fileName(path);
    try {
        outcome.connection.emplace(path, db::Connection::Mode::ReadWrite);
    } catch (const SQLite::Exception& error) {
        databaseLog().error("Recovery open failed for %1: %2", {log::pub(name), log::pub(describe(error))});
        if (isUnusableFile(error)) {
            outcome.quarantineReason = QStringLiteral("unreadable(\"%1\")").arg(describe(error));
        }
        return;
    }
    checkpoint(*outcome.connection, name);
    QString result;
    try {
        result = quickCheck(*outcome.connection);
    } catch (const SQLite::Exception& error) {
        databaseLog().error("quick_check failed to run for %1: %2", {log::pub(name), log::pub(describe(error))});
        if (isUnusableFile(error)) {
            outcome.quarantineReason = QStringLiteral("unreadable(\"%1\")").arg(describe(error));
        }
        return;
    }
    if (result != QStringLiteral("ok")) {
        outcome.quarantineReason = QStringLiteral("integrityFailed(\"%1\")").arg(result);
    }
}

// The databases name every backed-up path: for the user alone. Folder and
// files made by an older version with the umask's modes are mended here too.
constexpr mode_t kPrivateFolderMode = S_IRWXU;
constexpr mode_t kPrivateFileMode = S_IRUSR | S_IWUSR;

void makePrivate(const QString& path, mode_t mode) {
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(native.constData(), &status) != 0 || S_ISLNK(status.st_mode) || (status.st_mode & 07777) == mode) {
        return;
    }
    if (::chmod(native.constData(), mode) != 0) {
        databaseLog().error("Cannot make %1 private: %2",
                            {log::pub(fileName(path)), log::pub(QString::fromLocal8Bit(std::strerror(errno)))});
    }
}

// SQLite gives the -wal and -shm files the database file's own mode, so a
// database file made 0600 before SQLite first opens it keeps all three private.
void createPrivateFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kPrivateFileMode);
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

QString folder(const QString& dataRoot) {
    const QString root =
        dataRoot.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : dataRoot;
    return QDir(root).filePath(QStringLiteral("Quillborn Backup"));
}

QString url(const QString& name, const QString& dataRoot) {
    const QString root =
        dataRoot.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : dataRoot;
    if (root.isEmpty()) {
        throw FileSystemError("the user's data folder cannot be found");
    }
    if (!QDir().mkpath(root)) {
        throw FileSystemError("cannot create the data folder " + root.toStdString());
    }
    return QDir(folder(root)).filePath(name);
}

std::unique_ptr<db::DatabasePool> openPool(const QString& path, const Clock& clock) {
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent)) {
        throw FileSystemError("cannot create the database folder " + parent.toStdString());
    }
    makePrivate(parent, kPrivateFolderMode);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        makePrivate(path + QLatin1String(suffix), kPrivateFileMode);
    }
    recoverIfNeeded(path, clock);
    createPrivateFile(path);
    return std::make_unique<db::DatabasePool>(path);
}

void recoverIfNeeded(const QString& path, const Clock& clock) {
    if (!QFileInfo::exists(path)) {
        return;
    }
    CheckResult result;
    check(path, result);
    if (!result.quarantineReason) {
        return;
    }
    if (result.connection) {
        keepFilesOnClose(*result.connection);
    }
    // Moved while the check connection is still open (see CheckResult); it
    // closes when `result` goes.
    quarantine(path, *result.quarantineReason, clock);
}

void quarantine(const QString& path, const QString& reason, const Clock& clock) {
    const QString destination = path + QStringLiteral(".broken.") + quarantineStamp(clock.now());
    databaseLog().error(QStringLiteral("DB %1 unusable (%2) \u2014 quarantining as %3"),
                        {log::pub(fileName(path)), log::pub(reason), log::pub(fileName(destination))});
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString source = path + QLatin1String(suffix);
        if (!QFileInfo::exists(source)) {
            continue;
        }
        QFile file(source);
        // QFile::rename refuses an existing destination, so an earlier
        // quarantine is never overwritten.
        if (!file.rename(destination + QLatin1String(suffix))) {
            databaseLog().error("Failed to quarantine %1: %2",
                                {log::pub(fileName(source)), log::pub(file.errorString())});
        }
    }
}

bool isTransientOpenFailure(const std::exception& error) {
    if (dynamic_cast<const FileSystemError*>(&error) != nullptr) {
        return true;
    }
    const auto* database = dynamic_cast<const SQLite::Exception*>(&error);
    if (database == nullptr) {
        return false;
    }
    switch (database->getErrorCode() & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_PERM:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_FULL:
    case SQLITE_NOMEM:
        return true;
    default:
        return false;
    }
}

QString quarantineStamp(const QDateTime& now) {
    const QDateTime utc = now.toUTC();
    const QDate date = utc.date();
    const QTime time = utc.time();
    return QString::number(date.year()).rightJustified(4, u'0') + twoDigits(date.month()) + twoDigits(date.day()) + u'-'
           + twoDigits(time.hour()) + twoDigits(time.minute()) + twoDigits(time.second()) + u'-'
           + QString::number(time.msec()).rightJustified(3, u'0');
}

}  // namespace quillborn::Database
