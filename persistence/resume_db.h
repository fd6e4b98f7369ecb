#pragma once

// ResumeDB: the service's second database, "resume.sqlite": how far each
// interrupted upload and restore download got, so a transfer continues where
// it stopped. Rows are not scoped by account. Every operation is one read or
// one write of the pool, but for upload look-ups: the first also reads the
// table's paths, and one of a path that certainly has no row reads nothing
// (see uploadPaths_). Paths compare exactly; errors of the database layer
// reach the caller unchanged. Update and delete operations on a missing row
// change nothing and report nothing.
//
// The data is throwaway: a file that cannot be opened or migrated is moved
// aside and started afresh (openResumeDBRecovering), so it never keeps the
// service from running.

#include "core/clock.h"
#include "persistence/database_pool.h"
#include "persistence/resume_records.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace quillborn {

class ResumeDB {
public:
    // "resume.sqlite" in the database folder; `dataRoot` replaces
    // $XDG_DATA_HOME when given.
    static QString defaultURL(const QString& dataRoot = {});

    // Opens the pool (folder, start-up recovery) and applies the four
    // migrations. Throws when either fails. `clock` stamps `updated` and
    // quarantine names; it must outlive the object.
    ResumeDB(const QString& databasePath, const Clock& clock);
    ~ResumeDB();

    ResumeDB(const ResumeDB&) = delete;
    ResumeDB& operator=(const ResumeDB&) = delete;

    db::DatabasePool& dbPool() { return *pool_; }

    QCoro::Task<std::optional<ResumableUpload>> loadUpload(QString filePath);
    // Stores the record as the row of its path, `updated` set to now.
    QCoro::Task<void> saveUpload(ResumableUpload upload);
    QCoro::Task<void> updateOffset(QString filePath, qint64 newOffset, std::optional<QByteArray> digestState);
    QCoro::Task<void> deleteUpload(QString filePath);
    // The rows of several paths in one write.
    QCoro::Task<void> deleteUploads(QStringList filePaths);
    QCoro::Task<void> deleteAllUploads();
    // Most recently updated first.
    QCoro::Task<QList<ResumableUpload>> listUploads();

    QCoro::Task<std::optional<ResumableDownload>> loadDownload(QString localPath);
    QCoro::Task<void> saveDownload(ResumableDownload download);
    QCoro::Task<void> updateDownloadOffset(QString localPath, qint64 newOffset);
    QCoro::Task<void> updateDownloadValidators(QString localPath, std::optional<QString> etag,
                                               std::optional<QString> lastModified);
    QCoro::Task<void> deleteDownload(QString localPath);
    QCoro::Task<QList<ResumableDownload>> listDownloads();

    // One of the download operations above, for applyDownloadChanges.
    struct DownloadChange {
        enum class Kind { save, offset, validators, remove };
        Kind kind = Kind::save;
        // localPath always; the fields the kind writes (save: all of them).
        ResumableDownload row;
    };
    // The changes in their order as one write: what several restores in
    // flight record at once costs one transaction instead of one each.
    QCoro::Task<void> applyDownloadChanges(QList<DownloadChange> changes);

private:
    QDateTime now() const;
    // False only when `filePath` certainly has no upload row.
    QCoro::Task<bool> mayHaveUpload(QString filePath);
    // Marks `filePath` as having a row, before the write that stores it.
    void noteUploadSaved(const QString& filePath);
    // The marks of `filePaths` as they stand before a delete of their rows.
    std::map<QByteArray, quint64> uploadMarks(const QStringList& filePaths);
    // After that delete committed: the paths no save has marked again since.
    void forgetUploads(const std::map<QByteArray, quint64>& marks);

    const Clock& clock_;
    std::unique_ptr<db::DatabasePool> pool_;

    // The paths that may have an upload row, so that looking up one with none
    // (every new file of a first backup) needs no trip to the database. The
    // first look-up reads the table's paths; a path is marked before its row
    // is written and forgotten only once a delete of it has committed with no
    // save issued since, so the set never lacks a path whose row exists. Only
    // this object writes the table while it is open.
    struct UploadPaths {
        std::mutex mutex;
        bool known = false;    // the table's paths have been read
        bool loading = false;  // a look-up is reading them
        // Path as the table compares it (UTF-8) -> number of its last save (0: found in the table).
        std::map<QByteArray, quint64> marks;
        quint64 saves = 0;
    };
    UploadPaths uploadPaths_;
};

// Opens the resume database; when that fails the file (and its companions)
// is moved aside under the stamped broken name and opened once more, empty.
// Returns nullptr (after logging) only when even a fresh file fails.
std::shared_ptr<ResumeDB> openResumeDBRecovering(const QString& databasePath, const Clock& clock);

}  // namespace quillborn
