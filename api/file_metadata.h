#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace quillborn {

// The description of one file sent when an upload starts.
struct FileMetadata {
    QString filename;
    QString parentId;
    qint64 fileSize = 0;
    QString modified;  // always from formatModified()
    qint64 conflictHandling = 1;

    // The one text form of modification times towards the web service:
    // "2001-01-01T00:00:00.000Z" (UTC, milliseconds).
    static QString formatModified(const QDateTime& time);

    // Compact JSON with the members in field order.
    QByteArray toJson() const;
    // Throws json::DecodeError when a member is missing or of the wrong type.
    static FileMetadata fromJson(const QJsonObject& object);

    friend bool operator==(const FileMetadata&, const FileMetadata&) = default;
};

// The reply to opening a resumable session.
struct ResumableInitResponse {
    QString uploadId;
    // Throws json::DecodeError when "uploadId" is missing, null or not text.
    static ResumableInitResponse fromJson(const QJsonObject& object);
};

}  // namespace quillborn
