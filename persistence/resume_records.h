#pragma once

// The rows of the resume database: one per interrupted upload (keyed by the
// local file path) and one per interrupted restore download (keyed by the
// local destination path).

#include <SQLiteCpp/Statement.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace quillborn {

struct ResumableUpload {
    static constexpr const char* databaseTableName = "resumable_uploads";
    struct Columns {
        static constexpr const char* filePath = "filePath";
        static constexpr const char* fileSize = "fileSize";
        static constexpr const char* fileModified = "fileModified";
        static constexpr const char* uploadId = "uploadId";
        static constexpr const char* offset = "offset";
        static constexpr const char* chunkSize = "chunkSize";
        static constexpr const char* parentId = "parentId";
        static constexpr const char* digestState = "digestState";
        static constexpr const char* serverFilename = "serverFilename";
        static constexpr const char* updated = "updated";
    };

    QString filePath;
    qint64 fileSize = 0;
    QString fileModified;
    QString uploadId;
    qint64 offset = 0;
    qint64 chunkSize = 0;
    QString parentId;
    // The resumable SHA-256 state after `offset` bytes; opaque here.
    std::optional<QByteArray> digestState;
    std::optional<QString> serverFilename;
    // Set to the time of the write by every save; a caller's value is ignored.
    QDateTime updated;

    static ResumableUpload fromRow(const SQLite::Statement& row);

    friend bool operator==(const ResumableUpload&, const ResumableUpload&) = default;
};

struct ResumableDownload {
    static constexpr const char* databaseTableName = "resumable_downloads";
    struct Columns {
        static constexpr const char* localPath = "localPath";
        static constexpr const char* serverFileId = "serverFileId";
        static constexpr const char* serverSize = "serverSize";
        static constexpr const char* etag = "etag";
        static constexpr const char* lastModified = "lastModified";
        static constexpr const char* offset = "offset";
        static constexpr const char* sourceClientId = "sourceClientId";
        static constexpr const char* workPath = "workPath";
        static constexpr const char* updated = "updated";
    };

    QString localPath;
    QString serverFileId;
    qint64 serverSize = 0;
    std::optional<QString> etag;
    std::optional<QString> lastModified;
    qint64 offset = 0;
    QString sourceClientId;
    std::optional<QString> workPath;
    QDateTime updated;

    static ResumableDownload fromRow(const SQLite::Statement& row);

    friend bool operator==(const ResumableDownload&, const ResumableDownload&) = default;
};

}  // namespace quillborn
