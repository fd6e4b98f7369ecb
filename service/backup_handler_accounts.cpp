// Other accounts' records in the state database, and the wipe of this
// computer's client after it was unregistered.

#include "service/backup_handler.h"
#include "service/error_text.h"

namespace quillborn {

// Answers with default-constructed counts, not a failure, while no client id is resolved: without
// this computer's own id, other accounts cannot be told from it.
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
        // The delete takes this client's id as the one to spare, so without an id it must not run
        // at all.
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

// Stops whatever could still write rows before deleting any: the file run, the Photos pass, the
// Photos restore, the reconnect task, then the parking. Deleting earlier would let a task that is
// still finishing put rows back.
QCoro::Task<void> BackupHandler::wipeLocalStateForUnregisteredClient(QString clientId) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    // Held until the last delete, so that no trigger starts a run that writes
    // rows for the client being wiped.
    isCancelling_ = true;
    // Clears the flag on every way out, the early return after a failed delete included. It is
    // declared after `self`, so it is destroyed while the handler still exists.
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{isCancelling_};

    if (engine_) {
        co_await cancelRunAndDropEngine();
    } else {
        co_await awaitRunTask();
        currentRunTask_ = SharedTask<void>();
    }
    // Waits on a copy, because the pass resets currentPhotosTask_ itself in endPhotosPass while
    // this coroutine is suspended.
    const std::optional<SharedTask<void>> photos = currentPhotosTask_;
    co_await cancelAndAwait(photos);
    currentPhotosTask_.reset();
    const std::optional<SharedTask<void>> photosRestore = currentPhotosRestoreTask_;
    co_await cancelAndAwait(photosRestore);
    currentPhotosRestoreTask_.reset();
    reconnectTask_.cancel();
    reconnectTask_ = SharedTask<void>();
    applyParkingAction(photosParking_.teardown());

    try {
        // If this delete throws, the resume database is left untouched. The failure is only
        // logged, so the caller sees a normal return either way.
        co_await seams_.stateDB->deleteAllForClient(clientId);
        co_await seams_.resumeDB->deleteAllUploads();
    } catch (const std::exception& error) {
        log_.error(QStringLiteral("Cleanup after unregister failed: %1"), {log::pub(errorText(error))});
        co_return;
    }
    log_.info(QStringLiteral("Wiped local state for unregistered client %1"), {log::priv(clientId)});
}

}  // namespace quillborn
