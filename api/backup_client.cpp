/*
 * Converts backup client records and the create request between JSON and structs. Raw bytes are
 * parsed once in decode(), and single replies and list entries both go through
 * BackupClient::fromJson(), so they follow the same field rules.
 */
#include "api/backup_client.h"

#include "core/json.h"

namespace quillborn {

BackupClient BackupClient::fromJson(const QJsonObject& object) {
    BackupClient client;
    client.id = json::requireString(object, QStringLiteral("id"));
    client.name = json::requireString(object, QStringLiteral("name"));
    client.folderId = json::optionalString(object, QStringLiteral("folderId"));
    return client;
}

BackupClient BackupClient::decode(const QByteArray& bytes) {
    return fromJson(json::parseObject(bytes));
}

QJsonObject BackupClient::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    // An absent folder leaves the key out instead of writing null, and fromJson() reads that back
    // as absent.
    if (folderId) {
        object.insert(QStringLiteral("folderId"), *folderId);
    }
    return object;
}

BackupClientsResponse BackupClientsResponse::decode(const QByteArray& bytes) {
    const QJsonObject object = json::parseObject(bytes);
    BackupClientsResponse response;
    response.clients = json::required(object, QStringLiteral("clients"), [](const QJsonValue& value) {
        return json::readList(value,
                              [](const QJsonValue& entry) { return BackupClient::fromJson(json::readObject(entry)); });
    });
    return response;
}

CreateBackupClientRequest CreateBackupClientRequest::fromJson(const QJsonObject& object) {
    // The values are matched by position, id before name; both are strings, so a swap would still
    // compile.
    return {json::requireString(object, QStringLiteral("id")), json::requireString(object, QStringLiteral("name"))};
}

QJsonObject CreateBackupClientRequest::toJson() const {
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

}  // namespace quillborn
