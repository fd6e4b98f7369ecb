/*
 * Plays the server for registration tests. Each method notes its call, gives way once through
 * turn(), then takes the next reply from its own queue and either returns or throws it. An empty
 * queue has a fixed answer that differs by method, so tests script only the exceptions.
 */
#include "registration/testing/scripted_backup_clients.h"

#include <qcoro/qcorotimer.h>

namespace quillborn::testing {
namespace {

QCoro::Task<void> turn(const CancellationToken& cancel) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    // Checked after the suspension, so a cancelled call stays in `calls` but uses up no reply.
    cancel.throwIfCancelled();
}

}  // namespace

QCoro::Task<BackupClientsResponse> ScriptedBackupClients::list(CancellationToken cancel) {
    calls.append(QStringLiteral("list"));
    co_await turn(cancel);
    if (lists.empty()) {
        co_return BackupClientsResponse{};
    }
    // Copied out first, because pop_front() destroys the element.
    ListReply reply = lists.front();
    lists.pop_front();
    if (auto* error = std::get_if<APIError>(&reply)) {
        throw *error;
    }
    co_return std::get<BackupClientsResponse>(reply);
}

QCoro::Task<BackupClient> ScriptedBackupClients::create(QString id, QString name, CancellationToken cancel) {
    calls.append(QStringLiteral("create %1 %2").arg(id, name));
    createdIds.append(id);
    co_await turn(cancel);
    if (creates.empty()) {
        co_return BackupClient{id, name, QStringLiteral("F-") + id};
    }
    ClientReply reply = creates.front();
    creates.pop_front();
    if (auto* error = std::get_if<APIError>(&reply)) {
        throw *error;
    }
    co_return std::get<BackupClient>(reply);
}

QCoro::Task<void> ScriptedBackupClients::deleteClient(QString id, CancellationToken cancel) {
    calls.append(QStringLiteral("delete %1").arg(id));
    co_await turn(cancel);
    if (!deletes.empty()) {
        std::optional<APIError> reply = deletes.front();
        deletes.pop_front();
        // An empty entry means success, which lets a test place a successful delete before a
        // failing one.
        if (reply) {
            throw *reply;
        }
    }
}

QCoro::Task<BackupClient> ScriptedBackupClients::get(QString id, CancellationToken cancel) {
    calls.append(QStringLiteral("get %1").arg(id));
    co_await turn(cancel);
    // Here an empty queue is a failure: an unscripted detail request looks like a deleted client.
    if (details.empty()) {
        throw APIError::http(404, QStringLiteral("{}"), QStringLiteral("/backup/clients/") + id);
    }
    ClientReply reply = details.front();
    details.pop_front();
    if (auto* error = std::get_if<APIError>(&reply)) {
        throw *error;
    }
    co_return std::get<BackupClient>(reply);
}

}  // namespace quillborn::testing
