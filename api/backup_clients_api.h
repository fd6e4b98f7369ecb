#pragma once

// The account's backup clients: list, create, read one, delete one.

#include "api/api_client.h"
#include "api/backup_client.h"
#include "core/cancellation.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace quillborn {

// What the registration needs of the backup-client endpoints; a fake stands in
// for it in the registration's tests. Every call fails with APIError.
class BackupClientsProviding {
public:
    virtual ~BackupClientsProviding() = default;
    virtual QCoro::Task<BackupClientsResponse> list(CancellationToken cancel) = 0;
    virtual QCoro::Task<BackupClient> create(QString id, QString name, CancellationToken cancel) = 0;
    virtual QCoro::Task<void> deleteClient(QString id, CancellationToken cancel) = 0;
    virtual QCoro::Task<BackupClient> get(QString id, CancellationToken cancel) = 0;
};

class BackupClientsAPI : public BackupClientsProviding {
public:
    explicit BackupClientsAPI(std::shared_ptr<APIClient> client) : client_(std::move(client)) {}

    const std::shared_ptr<APIClient>& client() const { return client_; }

    // GET /backup/clients
    QCoro::Task<BackupClientsResponse> list(CancellationToken cancel) override;
    // POST /backup/clients {"id", "name"}; the server's record of the new client.
    QCoro::Task<BackupClient> create(QString id, QString name, CancellationToken cancel) override;
    // DELETE /backup/clients/<id>; an unknown client is APIError http 404.
    QCoro::Task<void> deleteClient(QString id, CancellationToken cancel) override;
    // GET /backup/clients/<id>; an unknown client is APIError http 404.
    QCoro::Task<BackupClient> get(QString id, CancellationToken cancel) override;

    static QString clientPath(const QString& id);  // "/backup/clients/" + one encoded segment

private:
    std::shared_ptr<APIClient> client_;
};

}  // namespace quillborn
