#pragma once

// In-memory stand-ins for the web service's backup-client and file-list
// endpoints, for tests of the registration, the indexer and the engines.

#include "api/api_error.h"
#include "api/backup_clients_api.h"
#include "api/files_api.h"

#include <QList>
#include <QString>
#include <deque>
#include <optional>

namespace quillborn {

// Keeps clients in a list; a queued error is thrown by the next call of that
// operation instead of doing it. Counts calls per operation.
class FakeBackupClients : public BackupClientsProviding {
public:
    enum class Operation { list, create, deleteClient, get };

    QList<BackupClient> clients;
    // Folder id given to a created client; nothing leaves folderId absent.
    std::optional<QString> folderIdForCreated = QStringLiteral("folder-of-new-client");

    void failNext(Operation operation, APIError error);
    int calls(Operation operation) const;

    QCoro::Task<BackupClientsResponse> list(CancellationToken cancel) override;
    QCoro::Task<BackupClient> create(QString id, QString name, CancellationToken cancel) override;
    QCoro::Task<void> deleteClient(QString id, CancellationToken cancel) override;
    QCoro::Task<BackupClient> get(QString id, CancellationToken cancel) override;

private:
    void enter(Operation operation, const CancellationToken& cancel);

    std::deque<std::pair<Operation, APIError>> failures_;
    int calls_[4] = {0, 0, 0, 0};
};

// Answers every listing with `response`, or throws the queued error once.
class FakeFilelistProvider : public BackupFilelistProviding {
public:
    BackupFilelistResponse response;
    QList<QString> requestedFolderIds;
    std::optional<APIError> nextError;

    QCoro::Task<BackupFilelistResponse> backupFilelist(QString folderId, CancellationToken cancel) override;
    // `response` in the compact form, with the same requests and errors.
    QCoro::Task<FileListing> fileListing(QString folderId, CancellationToken cancel) override;
};

}  // namespace quillborn
