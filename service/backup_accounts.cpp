/*
 * Answers questions about other accounts' local records and wipes those of an unregistered client.
 * The wipe blocks new starts, stops the backup run, the Photos pass and the Photos restore, and
 * only then deletes, since a writer still at work could put rows back. Its database errors are
 * logged, not passed to the caller.
 */
#include "service/backup_accounts.h"

#include "service/error_text.h"

namespace quillborn {

BackupAccounts::BackupAccounts(BackupSide& side, BackupRuns& runs, PhotosPasses& photos, BackupReactions& reactions,
                               StopPhotosRestore stopPhotosRestore)
    : side_(side),
      runs_(runs),
      photos_(photos),
      reactions_(reactions),
      stopPhotosRestore_(std::move(stopPhotosRestore)) {}

QCoro::Task<EngineResponse> BackupAccounts::otherAccountsLocalState() {
    // Held in the coroutine's frame until it ends, so what it keeps alive survives the await.
    const std::shared_ptr<void> alive = side_.keepAlive();
    const std::optional<QString> clientId = side_.resolveClientId();
    if (!clientId) {
        // Without a client id no account can be told apart as another one, so the answer is a
        // default record; the clear below refuses instead.
        co_return response::OtherAccountsState{.value = OtherAccountsStateDTO{}};
    }
    try {
        const StateDB::OtherAccountsSummary summary =
            co_await side_.seams.stateDB->otherAccountsLocalSummary(*clientId);
        co_return response::OtherAccountsState{
            .value = OtherAccountsStateDTO{.accountCount = summary.accountCount, .folderCount = summary.folderCount}};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("otherAccountsLocalState failed: ") + errorText(error));
    }
}

QCoro::Task<EngineResponse> BackupAccounts::clearOtherAccountsLocalState() {
    const std::shared_ptr<void> alive = side_.keepAlive();
    const std::optional<QString> clientId = side_.resolveClientId();
    if (!clientId) {
        co_return EngineResponse::failure(QStringLiteral("Not registered — cannot clear other accounts"));
    }
    try {
        const qint64 cleared = co_await side_.seams.stateDB->clearOtherAccountsLocalState(*clientId);
        side_.log.notice(QStringLiteral("Manually cleared local state for %1 other account(s)"), {log::pub(cleared)});
        co_return response::Ok{};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("clearOtherAccountsLocalState failed: ") + errorText(error));
    }
}

QCoro::Task<void> BackupAccounts::wipeLocalStateForUnregisteredClient(QString clientId) {
    const std::shared_ptr<void> alive = side_.keepAlive();
    // Held until the last delete, so that no trigger starts a run that writes
    // rows for the client being wiped.
    const ScopedFlag refusing = runs_.refuseStarts();

    co_await runs_.stopForWipe();
    co_await photos_.cancelAndAwait();
    // Forgotten only after the await, once the pass has been cancelled and waited for.
    photos_.forgetCurrent();
    // Calling an empty std::function throws, so a wipe without a restore to stop skips this.
    if (stopPhotosRestore_) {
        co_await stopPhotosRestore_();
    }
    reactions_.cancelReconnect();
    photos_.teardownParking();

    try {
        co_await side_.seams.stateDB->deleteAllForClient(clientId);
        // This call takes no client id: uploads are deleted as a whole, where the state rows go by
        // client.
        co_await side_.seams.resumeDB->deleteAllUploads();
    } catch (const std::exception& error) {
        side_.log.error(QStringLiteral("Cleanup after unregister failed: %1"), {log::pub(errorText(error))});
        co_return;
    }
    side_.log.info(QStringLiteral("Wiped local state for unregistered client %1"), {log::priv(clientId)});
}

}  // namespace quillborn
