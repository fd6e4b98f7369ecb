// File restores (start, pause, resume, cancel) and what the restore screen
// lists: the account's backup clients and one client's server file tree.

#include "app/daemon_manager.h"

namespace quillborn::app {

// Sends the request through sendStart and hands its result straight back: an empty optional means
// no refusal, otherwise the text is for the caller to show. selectedItemIds is passed on unopened,
// so no list and an empty list reach the service as two different requests.
QCoro::Task<std::optional<QString>> DaemonManager::startRestore(QString sourceClientId, QString sourceFolderId,
                                                                QString destinationRoot,
                                                                std::optional<QStringList> selectedItemIds) {
    const EngineCommand start = command::StartRestore{.sourceClientId = sourceClientId,
                                                      .sourceFolderId = sourceFolderId,
                                                      .destinationRoot = destinationRoot,
                                                      .selectedItemIds = selectedItemIds};
    std::optional<QString> refusal = co_await sendStart(start, "startRestore", "Restore started via daemon");
    co_return refusal;
}

// Nothing of the manager is touched after the await, so this method and the two below hold no
// QPointer to it. One that begins to use members after its await needs such a guard.
QCoro::Task<void> DaemonManager::cancelRestore() {
    const EngineCommand request = command::CancelRestore{};
    const QString done = QStringLiteral("Restore cancelled via daemon");
    co_await sendAcknowledged(request, "cancelRestore failed: %1", done);
}

QCoro::Task<void> DaemonManager::pauseRestore(qint64 durationSeconds) {
    const EngineCommand request = command::PauseRestore{.durationSeconds = durationSeconds};
    // The duration is put into the text before the request goes out: 900 gives "Restore pause
    // requested (900s)".
    const QString done = QStringLiteral("Restore pause requested (%1s)").arg(durationSeconds);
    co_await sendAcknowledged(request, "pauseRestore failed: %1", done);
}

QCoro::Task<void> DaemonManager::resumeRestore() {
    const EngineCommand request = command::ResumeRestore{};
    const QString done = QStringLiteral("Restore resume requested");
    co_await sendAcknowledged(request, "resumeRestore failed: %1", done);
}

QCoro::Task<void> DaemonManager::listBackupClients() {
    // The manager can be destroyed while the coroutine is suspended; the QPointer turns null then,
    // and it has to be tested before account_ is used.
    QPointer<DaemonManager> self(this);
    const EngineCommand query = command::ListBackupClients{};
    const std::optional<EngineResponse> reply = co_await sendLogged(query, "listBackupClients failed: %1");
    if (!self || !reply) {
        co_return;
    }
    // A reply of another kind leaves the client list as it was.
    if (const auto* clients = reply->getIf<response::BackupClients>()) {
        account_->setBackupClients(clients->value);
    }
}

// The caller gets an empty list when there was no reply, when the reply was of another kind and
// when the tree itself is empty; only the log tells a failed query from an empty backup.
QCoro::Task<QList<ServerFileItemDTO>> DaemonManager::fetchBackupFileTree(QString sourceFolderId) {
    const EngineCommand query = command::GetBackupFileTree{.sourceFolderId = sourceFolderId};
    const std::optional<EngineResponse> reply = co_await sendLogged(query, "fetchBackupFileTree failed: %1");
    QList<ServerFileItemDTO> items;
    if (reply) {
        if (const auto* tree = reply->getIf<response::BackupFileTree>()) {
            items = tree->value;
        }
    }
    co_return items;
}

}  // namespace quillborn::app
