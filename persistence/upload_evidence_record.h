#pragma once

#include "persistence/connection.h"

#include <SQLiteCpp/Statement.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace quillborn {

// Proof of what content was last uploaded to a server path of a client
// (table upload_evidence, key: clientId, serverPath).
struct UploadEvidenceRecord {
    static constexpr const char* databaseTableName = "upload_evidence";
    static constexpr int digestByteCount = 32;
    struct Columns {
        static constexpr const char* clientId = "clientId";
        static constexpr const char* serverPath = "serverPath";
        static constexpr const char* sha256 = "sha256";
        static constexpr const char* size = "size";
        static constexpr const char* modified = "modified";
        static constexpr const char* serverId = "serverId";
        static constexpr const char* uploadedAt = "uploadedAt";
    };

    QString clientId;
    QString serverPath;
    QByteArray sha256;
    qint64 size = 0;
    // The ISO-8601 modification time the upload declared to the server.
    QString modified;
    std::optional<QString> serverId;
    QDateTime uploadedAt;

    // 32 digest bytes and a size that is not negative.
    bool isWellFormed() const { return sha256.size() == digestByteCount && size >= 0; }

    static UploadEvidenceRecord fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void deleteByKey(db::Connection& db) const;

    friend bool operator==(const UploadEvidenceRecord&, const UploadEvidenceRecord&) = default;
};

}  // namespace quillborn
