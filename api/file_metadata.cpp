#include "api/file_metadata.h"

#include "core/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

namespace quillborn {

namespace {

// A JSON string literal, escaped as QJsonDocument escapes it.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

}  // namespace

QString FileMetadata::formatModified(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QByteArray FileMetadata::toJson() const {
    // Written by hand so the members keep field order (QJsonObject sorts keys).
    QByteArray out;
    out.reserve(128 + filename.size() + parentId.size());
    out += "{\"filename\":" + jsonString(filename);
    out += ",\"parentId\":" + jsonString(parentId);
    out += ",\"fileSize\":" + QByteArray::number(fileSize);
    out += ",\"modified\":" + jsonString(modified);
    out += ",\"conflictHandling\":" + QByteArray::number(conflictHandling);
    out += '}';
    return out;
}

FileMetadata FileMetadata::fromJson(const QJsonObject& object) {
    FileMetadata m;
    m.filename = json::requireString(object, QStringLiteral("filename"));
    m.parentId = json::requireString(object, QStringLiteral("parentId"));
    m.fileSize = json::requireInt64(object, QStringLiteral("fileSize"));
    m.modified = json::requireString(object, QStringLiteral("modified"));
    m.conflictHandling = json::requireInt64(object, QStringLiteral("conflictHandling"));
    return m;
}

ResumableInitResponse ResumableInitResponse::fromJson(const QJsonObject& object) {
    return {json::requireString(object, QStringLiteral("uploadId"))};
}

}  // namespace quillborn
