// Storage figures and selection lists: refreshed on demand without piling up
// queries, and never filled from a reply that a reset made stale.

#include "app/daemon_manager.h"

namespace quillborn::app {

QCoro::Task<void> DaemonManager::refreshStorage(qint64 generation) {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand query = command::GetStorageInfo{};
        const EngineResponse reply = co_await send(query);
        if (!self || m_storageGeneration != generation) {
            co_return;
        }
        if (const auto* info = reply.getIf<response::StorageInfo>()) {
            m_storageInfo = StorageInfo{.used = info->value.used,
                                        .usedBackup = info->value.usedBackup,
                                        .total = info->value.total,
                                        .available = info->value.available};
            notify("storageInfo");
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            m_log.error(QStringLiteral("refreshStorage failed (storage left unchanged): %1"), {error.description()});
        }
    }
}

QCoro::Task<void> DaemonManager::requestStorageRefresh() {
    QPointer<DaemonManager> self(this);
    if (m_storageRefreshTask) {
        m_storageRefreshFollowUp = true;
        SharedTask<void> running = *m_storageRefreshTask;
        QCoro::Task<void> waiting = running.result(CancellationToken::none());
        co_await waiting;
        co_return;
    }
    m_storageRefreshFollowUp = false;
    qint64 generation = m_storageGeneration;
    for (;;) {
        const quint64 serial = ++m_storageTaskSerial;
        SharedTask<void> task{refreshStorage(generation)};
        m_storageRefreshTask = task;
        QCoro::Task<void> waiting = task.result(CancellationToken::none());
        co_await waiting;
        if (!self) {
            co_return;
        }
        if (m_storageRefreshTask && m_storageTaskSerial == serial) {
            m_storageRefreshTask.reset();
        }
        if (m_storageGeneration != generation || !m_storageRefreshFollowUp) {
            co_return;
        }
        m_storageRefreshFollowUp = false;
        generation = m_storageGeneration;
    }
}

void DaemonManager::resetStorageInfo() {
    m_storageInfo.reset();
    notify("storageInfo");
    ++m_storageGeneration;
    notify("storageGeneration");
    // The voided query runs on; its reply is dropped by the generation check.
    m_storageRefreshTask.reset();
    m_storageRefreshFollowUp = false;
}

QCoro::Task<void> DaemonManager::refreshSelections() {
    QPointer<DaemonManager> self(this);
    try {
        const EngineCommand query = command::ListSelections{};
        const EngineResponse reply = co_await send(query);
        if (!self) {
            co_return;
        }
        if (const auto* selections = reply.getIf<response::Selections>()) {
            m_selections = selections->value;
            notify("daemonSelections");
            if (!m_selectionsFetched) {
                m_selectionsFetched = true;
                notify("selectionsHaveBeenFetched");
            }
        }
    } catch (const DaemonClientError& error) {
        if (self) {
            m_log.error(QStringLiteral("refreshSelections failed (selections left unchanged): %1"),
                        {error.description()});
        }
    }
}

}  // namespace quillborn::app
