#include "api/file_metadata.h"

#include "core/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <algorithm>

namespace quillborn {

namespace {

// Printable ASCII other than the quote and the backslash stands in a JSON
// string as it is.
bool needsNoEscaping(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u >= 0x20 && u < 0x80 && u != u'"' && u != u'\\';
    });
}

// Appends a JSON string literal, escaped as QJsonDocument escapes it. Most
// names, ids and dates need no escaping: they are copied without building a
// document (one upload's session request writes three per file).
void appendJsonString(QByteArray& out, const QString& text) {
    if (needsNoEscaping(text)) {
        out += '"';
        out += text.toLatin1();
        out += '"';
        return;
    }
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    out += QByteArrayView(array).sliced(1, array.size() - 2);
}

}  // namespace

QString FileMetadata::formatModified(const QDateTime& time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QByteArray FileMetadata::toJson() const {
    // Written by hand so the members keep field order (QJsonObject sorts keys).
    QByteArray out;
    out.reserve(128 + filename.size() + parentId.size());
    out += "{\"filename\":";
    appendJsonString(out, filename);
    out += ",\"parentId\":";
    appendJsonString(out, parentId);
    out += ",\"fileSize\":";
    out += QByteArray::number(fileSize);
    out += ",\"modified\":";
    appendJsonString(out, modified);
    out += ",\"conflictHandling\":";
    out += QByteArray::number(conflictHandling);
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
