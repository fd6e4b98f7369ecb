#pragma once

// Backup clients: every computer that backs up into an account.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace quillborn {

struct BackupClient {
    QString id;
    QString name;
    std::optional<QString> folderId;  // absent until the server made the client's root folder

    // "folderId" missing or null: absent. Unknown keys are ignored.
    static BackupClient fromJson(const QJsonObject& object);
    static BackupClient decode(const QByteArray& bytes);
    QJsonObject toJson() const;  // "folderId" only when present

    friend bool operator==(const BackupClient&, const BackupClient&) = default;
};

struct BackupClientsResponse {
    QList<BackupClient> clients;  // in the server's order

    static BackupClientsResponse decode(const QByteArray& bytes);
};

// The body of the create request: exactly "id" and "name".
struct CreateBackupClientRequest {
    QString id;
    QString name;

    static CreateBackupClientRequest fromJson(const QJsonObject& object);
    QJsonObject toJson() const;
};

}  // namespace quillborn
