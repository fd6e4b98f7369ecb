// Storage figures and selection lists: refreshed on demand without piling up
// queries, and never filled from a reply that a reset made stale.

#include "app/daemon_manager.h"

namespace quillborn::app {

// generation is the value of storageGeneration_ when the query was asked for. If a reset raises it
// from 4 to 5 during the wait, the reply to query 4 is dropped and the cleared figures stay
// cleared. Errors are logged whatever the generation.
QCoro::Task<void> DaemonManager::refreshStorage(qint64 generation) {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand query = command::GetStorageInfo{};
        const EngineResponse reply = co_await send(query);
        if (!self || storageGeneration_ != generation) {
            co_return;
        }
        if (const auto* info = reply.getIf<response::StorageInfo>()) {
            storage_->setStorageInfo(StorageInfo{.used = info->value.used,
                                                 .usedBackup = info->value.usedBackup,
                                                 .total = info->value.total,
                                                 .available = info->value.available});
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("refreshStorage failed (storage left unchanged): %1"), {error.description()});
        }
    }
}

// Keeps one query running per generation. The first caller runs the loop; requests that come in
// meanwhile only set the follow-up flag, so five of them lead to one more query, not five.
QCoro::Task<void> DaemonManager::requestStorageRefresh() {
    QPointer<DaemonManager> self(this);
    if (storageRefreshTask_) {
        storageRefreshFollowUp_ = true;
        // The copy stays in this coroutine's frame, because resetStorageInfo may empty the member
        // during the wait. The caller waits for the running query only, not for the follow-up it
        // asked for.
        SharedTask<void> running = *storageRefreshTask_;
        QCoro::Task<void> waiting = running.result(CancellationToken::none());
        co_await waiting;
        co_return;
    }
    storageRefreshFollowUp_ = false;
    qint64 generation = storageGeneration_;
    for (;;) {
        const quint64 serial = ++storageTaskSerial_;
        SharedTask<void> task{refreshStorage(generation)};
        storageRefreshTask_ = task;
        QCoro::Task<void> waiting = task.result(CancellationToken::none());
        co_await waiting;
        if (!self) {
            co_return;
        }
        // After a reset another call may have stored its own task here. The serial tells them
        // apart, so this loop removes only the task it stored itself.
        if (storageRefreshTask_ && storageTaskSerial_ == serial) {
            storageRefreshTask_.reset();
        }
        // After a reset this loop ends without touching the follow-up flag, which may by now
        // belong to a newer loop.
        if (storageGeneration_ != generation || !storageRefreshFollowUp_) {
            co_return;
        }
        storageRefreshFollowUp_ = false;
        generation = storageGeneration_;
    }
}

void DaemonManager::resetStorageInfo() {
    storage_->setStorageInfo(std::nullopt);
    ++storageGeneration_;
    // The voided query runs on; its reply is dropped by the generation check.
    storageRefreshTask_.reset();
    storageRefreshFollowUp_ = false;
}

// Each call sends its own query; calls are not merged as they are for storage. A failure leaves
// the list and its fetched flag alone.
QCoro::Task<void> DaemonManager::refreshSelections() {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand query = command::ListSelections{};
        const EngineResponse reply = co_await send(query);
        if (!self) {
            co_return;
        }
        if (const auto* selections = reply.getIf<response::Selections>()) {
            applySelectionReply(selections->value);
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            log_.error(QStringLiteral("refreshSelections failed (selections left unchanged): %1"),
                       {error.description()});
        }
    }
}

}  // namespace quillborn::app
