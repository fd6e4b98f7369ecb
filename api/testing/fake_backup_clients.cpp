/*
 * Answers backup client and file list calls from records held in memory, so tests can script
 * results and failures. Each client operation first passes through enter, which counts the call,
 * checks for cancellation and throws a queued failure if one fits; only then are the records read
 * or changed. The file list provider does the same with a single pending error and a log of the
 * requested folder ids.
 */
#include "api/testing/fake_backup_clients.h"

namespace quillborn {

void FakeBackupClients::failNext(Operation operation, APIError error) {
    failures_.emplace_back(operation, std::move(error));
}

int FakeBackupClients::calls(Operation operation) const {
    return calls_[static_cast<int>(operation)];
}

void FakeBackupClients::enter(Operation operation, const CancellationToken& cancel) {
    // Counted before the cancellation check, so a cancelled call still shows in calls() but uses
    // up no queued failure.
    ++calls_[static_cast<int>(operation)];
    cancel.throwIfCancelled();
    // The oldest failure for this operation is taken and others stay queued: with list, get, list
    // waiting, a get removes just the second.
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->first == operation) {
            // Copied out first, because erase destroys the element that the iterator points to.
            APIError error = it->second;
            failures_.erase(it);
            throw error;
        }
    }
}

QCoro::Task<BackupClientsResponse> FakeBackupClients::list(CancellationToken cancel) {
    enter(Operation::list, cancel);
    co_return BackupClientsResponse{clients};
}

QCoro::Task<BackupClient> FakeBackupClients::create(QString id, QString name, CancellationToken cancel) {
    enter(Operation::create, cancel);
    BackupClient client{id, name, folderIdForCreated};
    clients.push_back(client);
    co_return client;
}

QCoro::Task<void> FakeBackupClients::deleteClient(QString id, CancellationToken cancel) {
    enter(Operation::deleteClient, cancel);
    const auto removed = clients.removeIf([&](const BackupClient& c) { return c.id == id; });
    // Deleting an unknown id fails with 404, as get does, so a second delete of the same client
    // throws.
    if (removed == 0) {
        throw APIError::http(404, QStringLiteral("{\"error\":\"Not Found\"}"), BackupClientsAPI::clientPath(id));
    }
    co_return;
}

QCoro::Task<BackupClient> FakeBackupClients::get(QString id, CancellationToken cancel) {
    enter(Operation::get, cancel);
    for (const auto& client : clients) {
        if (client.id == id) {
            co_return client;
        }
    }
    throw APIError::http(404, QStringLiteral("{\"error\":\"Not Found\"}"), BackupClientsAPI::clientPath(id));
}

QCoro::Task<BackupFilelistResponse> FakeFilelistProvider::backupFilelist(QString folderId, CancellationToken cancel) {
    requestedFolderIds.push_back(folderId);
    cancel.throwIfCancelled();
    if (nextError) {
        APIError error = *nextError;
        nextError.reset();
        throw error;
    }
    // A copy: QCoro's co_return moves from a member, which would empty it for the next pass.
    BackupFilelistResponse copy = response;
    co_return copy;
}

QCoro::Task<FileListing> FakeFilelistProvider::fileListing(QString folderId, CancellationToken cancel) {
    // Goes through backupFilelist, so the folder id log, cancellation and nextError work here too.
    QCoro::Task<BackupFilelistResponse> listing = backupFilelist(std::move(folderId), cancel);
    const BackupFilelistResponse response = co_await listing;
    co_return FileListing::of(response);
}

}  // namespace quillborn
