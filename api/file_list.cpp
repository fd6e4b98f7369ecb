/*
 * Turns file list entries into the server's JSON and reads a reply back. Writing builds each
 * object key by key, whereas reading goes through FileListing, so both forms of the list share one
 * decoder and its rules.
 */
#include "api/file_list.h"

#include "api/file_listing.h"
#include "core/json.h"

namespace quillborn {

namespace {

// Leaves the key out when there is no value and never writes null; an empty but present text is
// still written.
void insertOptional(QJsonObject& object, const QString& key, const std::optional<QString>& value) {
    if (value) {
        object.insert(key, *value);
    }
}

}  // namespace

QJsonObject BackupDir::toJson() const {
    QJsonObject object{{QStringLiteral("I"), id}, {QStringLiteral("P"), parentId}};
    insertOptional(object, QStringLiteral("MD5"), md5);
    object.insert(QStringLiteral("N"), name);
    insertOptional(object, QStringLiteral("C"), created);
    insertOptional(object, QStringLiteral("L"), lastAccessed);
    insertOptional(object, QStringLiteral("M"), modified);
    object.insert(QStringLiteral("A"), json::writeInt64(attributes));
    return object;
}

// The parent goes under "D" here but under "P" for a folder, so the two writers cannot be merged.
QJsonObject BackupFile::toJson() const {
    QJsonObject object{{QStringLiteral("I"), id}, {QStringLiteral("D"), parentId}};
    object.insert(QStringLiteral("S"), json::writeInt64(size));
    object.insert(QStringLiteral("N"), name);
    insertOptional(object, QStringLiteral("C"), created);
    insertOptional(object, QStringLiteral("L"), lastAccessed);
    insertOptional(object, QStringLiteral("M"), modified);
    object.insert(QStringLiteral("A"), json::writeInt64(attributes));
    return object;
}

BackupFilelistResponse BackupFilelistResponse::decode(const QByteArray& bytes) {
    return FileListing::decode(bytes).toResponse();
}

// Both keys are written even for empty lists, because a reply must have them.
QJsonObject BackupFilelistResponse::toJson() const {
    QJsonArray dirArray;
    for (const auto& dir : dirs) {
        dirArray.append(dir.toJson());
    }
    QJsonArray fileArray;
    for (const auto& file : files) {
        fileArray.append(file.toJson());
    }
    return {{QStringLiteral("Dirs"), dirArray}, {QStringLiteral("Files"), fileArray}};
}

}  // namespace quillborn
