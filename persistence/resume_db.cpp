/*
 * Stores the progress of interrupted uploads and downloads in SQLite, with look-ups going through
 * the pool's read and changes through its write. Uploads also have an in-memory map of paths,
 * guarded by a mutex, that lets loadUpload answer without a query. That map stays correct only
 * through ordering: a save marks its path before writing, while a delete copies the marks before
 * its write and drops them afterwards. Downloads have no such map, but a batch of their changes
 * can share one write. Opening applies the migrations, and the recovering variant tries a second
 * time with a fresh file.
 */
#include "persistence/resume_db.h"

#include "core/log.h"
#include "persistence/database.h"
#include "persistence/migrator.h"
#include "persistence/schema_builder.h"

#include <vector>

namespace quillborn {
namespace {

// The order matters: v3 and v4 add columns to the tables that v2 and v1 create. The added columns
// have no NOT NULL, because rows stored before them have no value to put there.
void registerResumeMigrations(db::Migrator& migrator) {
    using db::column;
    migrator.registerMigration("v1_create_resumable_uploads", [](db::Connection& db) {
        db::createTable(
            db, {.name = "resumable_uploads",
                 .columns = {column("filePath", "TEXT").asPrimaryKey(), column("fileSize", "INTEGER").asNotNull(),
                             column("fileModified", "TEXT").asNotNull(), column("uploadId", "TEXT").asNotNull(),
                             column("offset", "INTEGER").asNotNull(), column("chunkSize", "INTEGER").asNotNull(),
                             column("parentId", "TEXT").asNotNull(), column("updated", "DATETIME").asNotNull()},
                 .primaryKey = {},
                 .uniqueKeys = {}});
    });
    migrator.registerMigration("v2_create_resumable_downloads", [](db::Connection& db) {
        db::createTable(
            db, {.name = "resumable_downloads",
                 .columns = {column("localPath", "TEXT").asPrimaryKey(), column("serverFileId", "TEXT").asNotNull(),
                             column("serverSize", "INTEGER").asNotNull(), column("etag", "TEXT"),
                             column("lastModified", "TEXT"), column("offset", "INTEGER").asNotNull(),
                             column("sourceClientId", "TEXT").asNotNull(), column("updated", "DATETIME").asNotNull()},
                 .primaryKey = {},
                 .uniqueKeys = {}});
    });
    migrator.registerMigration("v3_add_download_work_path", [](db::Connection& db) {
        db::addColumn(db, "resumable_downloads", column("workPath", "TEXT"));
    });
    migrator.registerMigration("v4_upload_digest_state_and_server_filename", [](db::Connection& db) {
        db::addColumn(db, "resumable_uploads", column("digestState", "BLOB"));
        db::addColumn(db, "resumable_uploads", column("serverFilename", "TEXT"));
    });
}

// The conflict clause relies on localPath being the primary key. Every other column is
// overwritten, so a record without etag, lastModified or workPath also clears what the row held.
// The caller sets `updated` beforehand.
void saveDownloadRow(db::Connection& db, const ResumableDownload& download) {
    // One statement: a restore saves a row for every file, nearly always a new one.
    db.execute(
        "INSERT INTO resumable_downloads (localPath, serverFileId, serverSize, etag, lastModified, offset, "
        "sourceClientId, workPath, updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (localPath) DO UPDATE SET "
        "serverFileId = excluded.serverFileId, serverSize = excluded.serverSize, etag = excluded.etag, "
        "lastModified = excluded.lastModified, offset = excluded.offset, sourceClientId = excluded.sourceClientId, "
        "workPath = excluded.workPath, updated = excluded.updated",
        download.localPath, download.serverFileId, download.serverSize, download.etag, download.lastModified,
        download.offset, download.sourceClientId, download.workPath, download.updated);
}

// Leaves the validators and all other columns as they are. The time is passed in so that a batch
// can give its rows one common stamp.
void updateDownloadOffsetRow(db::Connection& db, const QString& localPath, qint64 offset, const QDateTime& now) {
    db.execute("UPDATE resumable_downloads SET offset = ?, updated = ? WHERE localPath = ?", offset, now, localPath);
}

// Both validators are replaced together: an absent one clears the stored value instead of keeping
// it.
void updateDownloadValidatorsRow(db::Connection& db, const QString& localPath, const std::optional<QString>& etag,
                                 const std::optional<QString>& lastModified, const QDateTime& now) {
    db.execute("UPDATE resumable_downloads SET etag = ?, lastModified = ?, updated = ? WHERE localPath = ?", etag,
               lastModified, now, localPath);
}

void deleteDownloadRow(db::Connection& db, const QString& localPath) {
    db.execute("DELETE FROM resumable_downloads WHERE localPath = ?", localPath);
}

}  // namespace

// digestState and serverFilename are read as optional because rows from before v4 have neither.
ResumableUpload ResumableUpload::fromRow(const SQLite::Statement& row) {
    return ResumableUpload{
        .filePath = db::readText(row, Columns::filePath),
        .fileSize = db::readInt64(row, Columns::fileSize),
        .fileModified = db::readText(row, Columns::fileModified),
        .uploadId = db::readText(row, Columns::uploadId),
        .offset = db::readInt64(row, Columns::offset),
        .chunkSize = db::readInt64(row, Columns::chunkSize),
        .parentId = db::readText(row, Columns::parentId),
        .digestState = db::readOptionalBytes(row, Columns::digestState),
        .serverFilename = db::readOptionalText(row, Columns::serverFilename),
        .updated = db::readDate(row, Columns::updated),
    };
}

// etag and lastModified are nullable from the start; workPath is optional because v3 added it to
// existing rows.
ResumableDownload ResumableDownload::fromRow(const SQLite::Statement& row) {
    return ResumableDownload{
        .localPath = db::readText(row, Columns::localPath),
        .serverFileId = db::readText(row, Columns::serverFileId),
        .serverSize = db::readInt64(row, Columns::serverSize),
        .etag = db::readOptionalText(row, Columns::etag),
        .lastModified = db::readOptionalText(row, Columns::lastModified),
        .offset = db::readInt64(row, Columns::offset),
        .sourceClientId = db::readText(row, Columns::sourceClientId),
        .workPath = db::readOptionalText(row, Columns::workPath),
        .updated = db::readDate(row, Columns::updated),
    };
}

QString ResumeDB::defaultURL(const QString& dataRoot) {
    return Database::url(QStringLiteral("resume.sqlite"), dataRoot);
}

// Migrating here means no operation of this object can meet an older schema. If a migration
// throws, the already opened pool is destroyed with the half-built object, before
// openResumeDBRecovering gets to move the file.
ResumeDB::ResumeDB(const QString& databasePath, const Clock& clock) : clock_(clock) {
    pool_ = Database::openPool(databasePath, clock_);
    db::Migrator migrator;
    registerResumeMigrations(migrator);
    pool_->withWriter([&](db::Connection& db) { migrator.migrate(db); });
}

ResumeDB::~ResumeDB() = default;

QDateTime ResumeDB::now() const {
    return clock_.now();
}

// Answers from the map once the table's paths have been read; until then the first caller reads
// them. The mutex is released before the co_await, since a coroutine may resume on another thread
// and a std::mutex must be unlocked by the thread that locked it.
QCoro::Task<bool> ResumeDB::mayHaveUpload(QString filePath) {
    {
        const std::lock_guard lock(uploadPaths_.mutex);
        if (uploadPaths_.known)
            co_return uploadPaths_.marks.count(filePath.toUtf8()) > 0;
        // Another call is still reading the table. Answering true costs the caller one query,
        // whereas false could hide an existing row.
        if (uploadPaths_.loading)
            co_return true;
        uploadPaths_.loading = true;
    }
    std::vector<QByteArray> stored;
    // A failed read must reset `loading`, so that the next look-up tries again. Left set, it would
    // make every later look-up answer true and go to the database.
    try {
        stored = co_await pool_->read([](db::Connection& db) {
            std::vector<QByteArray> paths;
            db.forEachRow("SELECT filePath FROM resumable_uploads", [&](SQLite::Statement& row) {
                const SQLite::Column path = row.getColumn(0);
                // Taken as bytes with their length, to compare equal to the toUtf8() keys used
                // elsewhere.
                paths.emplace_back(static_cast<const char*>(path.getBlob()), path.getBytes());
            });
            return paths;
        });
    } catch (...) {
        const std::lock_guard lock(uploadPaths_.mutex);
        uploadPaths_.loading = false;
        throw;
    }
    const std::lock_guard lock(uploadPaths_.mutex);
    // Saves may have marked paths while the read ran, and try_emplace keeps their numbers. A path
    // deleted meanwhile can be added here although its row is gone; that costs a query that finds
    // nothing, never a missed row.
    for (const QByteArray& path : stored)
        uploadPaths_.marks.try_emplace(path, 0);
    uploadPaths_.loading = false;
    uploadPaths_.known = true;
    co_return uploadPaths_.marks.count(filePath.toUtf8()) > 0;
}

void ResumeDB::noteUploadSaved(const QString& filePath) {
    const std::lock_guard lock(uploadPaths_.mutex);
    // Incremented before use, so saves count from 1 and cannot be confused with the 0 of a path
    // found in the table. The counter is shared by all paths, so saving a path again always
    // changes its mark.
    uploadPaths_.marks[filePath.toUtf8()] = ++uploadPaths_.saves;
}

std::map<QByteArray, quint64> ResumeDB::uploadMarks(const QStringList& filePaths) {
    const std::lock_guard lock(uploadPaths_.mutex);
    std::map<QByteArray, quint64> marks;
    for (const QString& path : filePaths) {
        // A path without a mark is left out of the result, and forgetUploads then does not touch
        // it.
        const auto found = uploadPaths_.marks.find(path.toUtf8());
        if (found != uploadPaths_.marks.end())
            marks.insert(*found);
    }
    return marks;
}

void ResumeDB::forgetUploads(const std::map<QByteArray, quint64>& marks) {
    const std::lock_guard lock(uploadPaths_.mutex);
    for (const auto& [path, mark] : marks) {
        const auto found = uploadPaths_.marks.find(path);
        // Comparing the numbers protects a save that overlaps a delete. If the delete copied mark
        // 4 and a save then set 5, the entry stays and look-ups keep querying. Erasing by path
        // alone could hide the newly saved row.
        if (found != uploadPaths_.marks.end() && found->second == mark)
            uploadPaths_.marks.erase(found);
    }
}

// A true from mayHaveUpload is only a maybe; the query decides. filePath is the primary key, so
// the row callback runs at most once.
QCoro::Task<std::optional<ResumableUpload>> ResumeDB::loadUpload(QString filePath) {
    if (!co_await mayHaveUpload(filePath))
        co_return std::nullopt;
    co_return co_await pool_->read([&](db::Connection& db) {
        std::optional<ResumableUpload> found;
        db.forEachRow(
            "SELECT * FROM resumable_uploads WHERE filePath = ?",
            [&](auto& row) { found = ResumableUpload::fromRow(row); }, filePath);
        return found;
    });
}

QCoro::Task<void> ResumeDB::saveUpload(ResumableUpload upload) {
    // Marking after the write would leave a gap in which the row exists but a look-up reports
    // none. If the write throws, the mark stays and merely costs later look-ups a query.
    noteUploadSaved(upload.filePath);
    co_await pool_->write([&](db::Connection& db) {
        // Read inside the write, after any wait for the writer.
        upload.updated = now();
        // One statement: a new file's row is inserted without first looking
        // for it; an existing row is updated in place.
        db.execute(
            "INSERT INTO resumable_uploads (filePath, fileSize, fileModified, uploadId, offset, chunkSize, "
            "parentId, digestState, serverFilename, updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (filePath) DO UPDATE SET fileSize = excluded.fileSize, fileModified = excluded.fileModified, "
            "uploadId = excluded.uploadId, offset = excluded.offset, chunkSize = excluded.chunkSize, "
            "parentId = excluded.parentId, digestState = excluded.digestState, "
            "serverFilename = excluded.serverFilename, updated = excluded.updated",
            upload.filePath, upload.fileSize, upload.fileModified, upload.uploadId, upload.offset, upload.chunkSize,
            upload.parentId, upload.digestState, upload.serverFilename, upload.updated);
    });
}

// Offset and digest state change in one statement, so a reader cannot see one without the other.
// An absent digestState clears the stored one. No mark is needed, as an UPDATE never creates a
// row.
QCoro::Task<void> ResumeDB::updateOffset(QString filePath, qint64 newOffset, std::optional<QByteArray> digestState) {
    co_await pool_->write([&](db::Connection& db) {
        db.execute("UPDATE resumable_uploads SET offset = ?, digestState = ?, updated = ? WHERE filePath = ?",
                   newOffset, digestState, now(), filePath);
    });
}

QCoro::Task<void> ResumeDB::deleteUpload(QString filePath) {
    // The marks must be copied before the write and dropped after it. If the write throws,
    // forgetUploads is not reached and the path stays known, as its row may still exist.
    const std::map<QByteArray, quint64> marks = uploadMarks({filePath});
    co_await pool_->write(
        [&](db::Connection& db) { db.execute("DELETE FROM resumable_uploads WHERE filePath = ?", filePath); });
    forgetUploads(marks);
}

QCoro::Task<void> ResumeDB::deleteUploads(QStringList filePaths) {
    // Nothing to delete, so the writer is not taken at all.
    if (filePaths.isEmpty()) {
        co_return;
    }
    const std::map<QByteArray, quint64> marks = uploadMarks(filePaths);
    co_await pool_->write([&](db::Connection& db) {
        // A path listed twice does no harm: its second DELETE matches no row, and the marks hold
        // it once.
        for (const QString& filePath : filePaths) {
            db.execute("DELETE FROM resumable_uploads WHERE filePath = ?", filePath);
        }
    });
    forgetUploads(marks);
}

QCoro::Task<void> ResumeDB::deleteAllUploads() {
    std::map<QByteArray, quint64> marks;
    {
        const std::lock_guard lock(uploadPaths_.mutex);
        // A copy, instead of clearing the map after the write, so that a path saved while the
        // delete waits or runs keeps its newer number and remains known.
        marks = uploadPaths_.marks;
    }
    co_await pool_->write([](db::Connection& db) { db.execute("DELETE FROM resumable_uploads"); });
    forgetUploads(marks);
}

QCoro::Task<QList<ResumableUpload>> ResumeDB::listUploads() {
    co_return co_await pool_->read([](db::Connection& db) {
        QList<ResumableUpload> rows;
        // Rows with the same `updated` come in no defined order.
        db.forEachRow("SELECT * FROM resumable_uploads ORDER BY updated DESC",
                      [&](auto& row) { rows.append(ResumableUpload::fromRow(row)); });
        return rows;
    });
}

// Goes to the database each time, since downloads keep no map of known paths.
QCoro::Task<std::optional<ResumableDownload>> ResumeDB::loadDownload(QString localPath) {
    co_return co_await pool_->read([&](db::Connection& db) {
        std::optional<ResumableDownload> found;
        db.forEachRow(
            "SELECT * FROM resumable_downloads WHERE localPath = ?",
            [&](auto& row) { found = ResumableDownload::fromRow(row); }, localPath);
        return found;
    });
}

QCoro::Task<void> ResumeDB::saveDownload(ResumableDownload download) {
    co_await pool_->write([&](db::Connection& db) {
        // Replaces whatever time the caller put in the record, and is read only once the write
        // runs.
        download.updated = now();
        saveDownloadRow(db, download);
    });
}

QCoro::Task<void> ResumeDB::updateDownloadOffset(QString localPath, qint64 newOffset) {
    co_await pool_->write([&](db::Connection& db) { updateDownloadOffsetRow(db, localPath, newOffset, now()); });
}

QCoro::Task<void> ResumeDB::updateDownloadValidators(QString localPath, std::optional<QString> etag,
                                                     std::optional<QString> lastModified) {
    co_await pool_->write(
        [&](db::Connection& db) { updateDownloadValidatorsRow(db, localPath, etag, lastModified, now()); });
}

QCoro::Task<void> ResumeDB::deleteDownload(QString localPath) {
    co_await pool_->write([&](db::Connection& db) { deleteDownloadRow(db, localPath); });
}

// Changes to the same path build on each other, so their order counts. A save with offset 0
// followed by an offset change to 4096 leaves the row at 4096; the other way round, the save would
// put it back to 0.
QCoro::Task<void> ResumeDB::applyDownloadChanges(QList<DownloadChange> changes) {
    co_await pool_->write([&](db::Connection& db) {
        // One stamp for the whole batch, so its rows tie in the ordering of listDownloads.
        const QDateTime stamp = now();
        for (DownloadChange& change : changes) {
            ResumableDownload& row = change.row;
            switch (change.kind) {
            case DownloadChange::Kind::save:
                row.updated = stamp;
                saveDownloadRow(db, row);
                break;
            case DownloadChange::Kind::offset:
                // Only localPath and offset of the row are used here; its other fields are
                // ignored.
                updateDownloadOffsetRow(db, row.localPath, row.offset, stamp);
                break;
            case DownloadChange::Kind::validators:
                // Uses localPath and both validators, so the offset carried in this row has no
                // effect.
                updateDownloadValidatorsRow(db, row.localPath, row.etag, row.lastModified, stamp);
                break;
            case DownloadChange::Kind::remove:
                deleteDownloadRow(db, row.localPath);
                break;
            }
        }
    });
}

QCoro::Task<QList<ResumableDownload>> ResumeDB::listDownloads() {
    co_return co_await pool_->read([](db::Connection& db) {
        QList<ResumableDownload> rows;
        db.forEachRow("SELECT * FROM resumable_downloads ORDER BY updated DESC",
                      [&](auto& row) { rows.append(ResumableDownload::fromRow(row)); });
        return rows;
    });
}

// Makes at most two attempts. The caller has to handle nullptr, which stands for running without a
// resume database.
std::shared_ptr<ResumeDB> openResumeDBRecovering(const QString& databasePath, const Clock& clock) {
    static const log::Logger logger(log::kLibrarySubsystem, QStringLiteral("Database"));
    try {
        return std::make_shared<ResumeDB>(databasePath, clock);
    } catch (const std::exception& error) {
        // A failure classed as transient returns at once and leaves the file in place, so the
        // stored progress is still there for a later start.
        if (Database::isTransientOpenFailure(error)) {
            logger.error("Resume database unavailable: %1", {log::pub(QString::fromUtf8(error.what()))});
            return nullptr;
        }
        // Resume rows only save re-sending bytes; starting empty is safe.
        Database::quarantine(databasePath, QStringLiteral("openFailed(\"%1\")").arg(QString::fromUtf8(error.what())),
                             clock);
    }
    // The second attempt runs all the migrations on the fresh file. A failure now is only logged;
    // nothing is moved aside again.
    try {
        return std::make_shared<ResumeDB>(databasePath, clock);
    } catch (const std::exception& error) {
        logger.error("Resume database unavailable: %1", {log::pub(QString::fromUtf8(error.what()))});
        return nullptr;
    }
}

}  // namespace quillborn
