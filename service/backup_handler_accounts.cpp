// Other accounts' records in the state database, and the wipe of this
// computer's client after it was unregistered.

#include "service/backup_handler.h"
#include "service/error_text.h"

namespace quillborn {

// Named tokens, never temporaries inside a co_await (g++ 12 destroys those twice).
static const CancellationToken notCancellable;

QCoro::Task<EngineResponse> BackupHandler::otherAccountsLocalState() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        co_return response::OtherAccountsState{.value = OtherAccountsStateDTO{}};
    }
    try {
        const StateDB::OtherAccountsSummary summary = co_await seams_.stateDB->otherAccountsLocalSummary(*clientId);
        co_return response::OtherAccountsState{
            .value = OtherAccountsStateDTO{.accountCount = summary.accountCount, .folderCount = summary.folderCount}};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("otherAccountsLocalState failed: ") + errorText(error));
    }
}

QCoro::Task<EngineResponse> BackupHandler::clearOtherAccountsLocalState() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        co_return EngineResponse::failure(QStringLiteral("Not registered — cannot clear other accounts"));
    }
    try {
        const qint64 cleared = co_await seams_.stateDB->clearOtherAccountsLocalState(*clientId);
        log_.notice(QStringLiteral("Manually cleared local state for %1 other account(s)"), {log::pub(cleared)});
        co_return response::Ok{};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("clearOtherAccountsLocalState failed: ") + errorText(error));
    }
}

QCoro::Task<void> BackupHandler::wipeLocalStateForUnregisteredClient(QString clientId) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    // Held until the last delete, so that no trigger starts a run that writes
    // rows for the client being wiped.
    isCancelling_ = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{isCancelling_};

    if (engine_) {
        const std::shared_ptr<BackupEngine> engine = engine_;
        // As a user cancel: the uploads under way are stopped too, so the
        // wait for the run is short.
        const SharedTask<void> cleanUp(engine->cancel());
        co_await awaitRunTask();
        currentRunTask_ = SharedTask<void>();
        if (engine_ == engine) {
            dropEngine();
        }
    } else {
        co_await awaitRunTask();
        currentRunTask_ = SharedTask<void>();
    }
    for (std::optional<SharedTask<void>>* task : {&currentPhotosTask_, &currentPhotosRestoreTask_}) {
        if (*task) {
            const SharedTask<void> running = **task;
            running.cancel();
            try {
                co_await running.result(notCancellable);
            } catch (...) {
            }
            task->reset();
        }
    }
    reconnectTask_.cancel();
    reconnectTask_ = SharedTask<void>();
    applyParkingAction(photosParking_.teardown());

    try {
        co_await seams_.stateDB->deleteAllForClient(clientId);
        co_await seams_.resumeDB->deleteAllUploads();
    } catch (const std::exception& error) {
        log_.error(QStringLiteral("Cleanup after unregister failed: %1"), {log::pub(errorText(error))});
        co_return;
    }
    log_.info(QStringLiteral("Wiped local state for unregistered client %1"), {log::priv(clientId)});
}

}  // namespace quillborn
