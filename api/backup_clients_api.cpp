/*
 * Maps the backup client operations onto REST calls under one base path. Each method copies what
 * it needs into its coroutine frame, awaits the shared APIClient and returns the decoded reply, if
 * there is one.
 */
#include "api/backup_clients_api.h"

#include "api/path_segment.h"

namespace quillborn {

namespace {
const QString kClientsPath = QStringLiteral("/backup/clients");
}

QString BackupClientsAPI::clientPath(const QString& id) {
    // Encoding keeps the id to one segment, so a slash in it cannot lead to another endpoint.
    return kClientsPath + QLatin1Char('/') + pathSegment(id);
}

QCoro::Task<BackupClientsResponse> BackupClientsAPI::list(CancellationToken cancel) {
    // From here on the frame holds its own reference, so the call can finish even if this object
    // is destroyed meanwhile.
    auto client = client_;
    const QList<QueryItem> noQuery;
    const CallOptions options;
    co_return co_await client->get<BackupClientsResponse>(kClientsPath, noQuery, options, cancel);
}

QCoro::Task<BackupClient> BackupClientsAPI::create(QString id, QString name, CancellationToken cancel) {
    auto client = client_;
    // Named, not a braced temporary: g++ 12 destroys a braced temporary passed
    // to a coroutine's by-value parameter twice.
    CreateBackupClientRequest body{std::move(id), std::move(name)};
    const CallOptions options;
    co_return co_await client->post<BackupClient>(kClientsPath, std::move(body), options, cancel);
}

QCoro::Task<void> BackupClientsAPI::deleteClient(QString id, CancellationToken cancel) {
    auto client = client_;
    const QString path = clientPath(id);
    co_await client->deleteResource(path, cancel);
}

QCoro::Task<BackupClient> BackupClientsAPI::get(QString id, CancellationToken cancel) {
    auto client = client_;
    const QString path = clientPath(id);
    const QList<QueryItem> noQuery;
    const CallOptions options;
    co_return co_await client->get<BackupClient>(path, noQuery, options, cancel);
}

}  // namespace quillborn
