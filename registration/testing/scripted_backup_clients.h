#pragma once

// A BackupClientsProviding that answers from queues of scripted replies and
// records every call, for registration tests. Every call suspends once (so
// concurrent callers really overlap) and honours cancellation.

#include "api/api_error.h"
#include "api/backup_clients_api.h"

#include <QStringList>
#include <deque>
#include <variant>

namespace quillborn::testing {

class ScriptedBackupClients final : public BackupClientsProviding {
public:
    using ListReply = std::variant<BackupClientsResponse, APIError>;
    using ClientReply = std::variant<BackupClient, APIError>;

    QCoro::Task<BackupClientsResponse> list(CancellationToken cancel) override;
    // Without a scripted reply, answers the record {id, name, folder "F-" + id}.
    QCoro::Task<BackupClient> create(QString id, QString name, CancellationToken cancel) override;
    QCoro::Task<void> deleteClient(QString id, CancellationToken cancel) override;
    QCoro::Task<BackupClient> get(QString id, CancellationToken cancel) override;

    std::deque<ListReply> lists;
    std::deque<ClientReply> creates;
    std::deque<ClientReply> details;
    std::deque<std::optional<APIError>> deletes;

    // "list", "create <id> <name>", "get <id>", "delete <id>".
    QStringList calls;
    QStringList createdIds;
};

}  // namespace quillborn::testing
