#pragma once

// The server file list: one flat reply holding every folder and file below a
// server folder. The listed folder itself is the folder entry whose parent is
// the nil UUID; every other entry names its parent folder's id.
//
// Wire keys are short and case-sensitive. A folder gives its parent under "P"
// and carries "MD5"; a file gives its parent under "D" and carries "S" (size).
// Date texts are kept exactly as sent, not parsed.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace quillborn {

inline constexpr QLatin1StringView kNilFolderId{"00000000-0000-0000-0000-000000000000"};

struct BackupDir {
    QString id;                           // "I"
    QString parentId;                     // "P"
    std::optional<QString> md5;           // "MD5", read by nobody
    QString name;                         // "N"
    std::optional<QString> created;       // "C"
    std::optional<QString> lastAccessed;  // "L"
    std::optional<QString> modified;      // "M"
    qint64 attributes = 0;                // "A"

    QJsonObject toJson() const;
    friend bool operator==(const BackupDir&, const BackupDir&) = default;
};

struct BackupFile {
    QString id;                           // "I"
    QString parentId;                     // "D"
    qint64 size = 0;                      // "S"
    QString name;                         // "N"
    std::optional<QString> created;       // "C"
    std::optional<QString> lastAccessed;  // "L"
    std::optional<QString> modified;      // "M"
    qint64 attributes = 0;                // "A"

    QJsonObject toJson() const;
    friend bool operator==(const BackupFile&, const BackupFile&) = default;
};

struct BackupFilelistResponse {
    QList<BackupDir> dirs;    // "Dirs", required
    QList<BackupFile> files;  // "Files", required

    // The whole reply or a json::DecodeError: nothing partial (through
    // FileListing::decode).
    static BackupFilelistResponse decode(const QByteArray& bytes);
    QJsonObject toJson() const;
    friend bool operator==(const BackupFilelistResponse&, const BackupFilelistResponse&) = default;
};

}  // namespace quillborn
