/*
 * Chooses the answer for a start the run lock has already refused, from the side holding the lock
 * and, for backups, from what triggered the start. Neither function takes or releases the lock.
 */
#include "service/run_start_refusals.h"

namespace quillborn {

EngineResponse refusedBackupSideStart(RunArbiter& arbiter, RunSide blockedBy, RunOrigin origin,
                                      const QString& operation, const QString& restoreRunningText,
                                      const log::Logger& log) {
    // Comes before the look at the origin, so a manual start during a backup is answered Ok as
    // well.
    if (blockedBy == RunSide::backup) {
        log.info(QStringLiteral("%1: backup side already holds the run lock — ignoring duplicate trigger"),
                 {log::pub(operation)});
        return response::Ok{};
    }
    if (origin == RunOrigin::manual) {
        log.info(QStringLiteral("%1 rejected — restore run active"), {log::pub(operation)});
        return EngineResponse::failure(restoreRunningText, EngineErrorCode::restoreInProgress);
    }
    // The note is what makes the catch-up follow once the restore lets the lock go; Ok alone would
    // lose the trigger.
    arbiter.noteSuppressedBackupTrigger();
    log.info(QStringLiteral("%1 deferred — restore run active; catchup armed"), {log::pub(operation)});
    return response::Ok{};
}

EngineResponse refusedRestoreSideStart(RunSide blockedBy, const QString& operation, const QString& restoreActiveText,
                                       const QString& backupActiveText, const log::Logger& log) {
    if (blockedBy == RunSide::restore) {
        log.info(QStringLiteral("%1 rejected — another restore is active"), {log::pub(operation)});
        return EngineResponse::failure(restoreActiveText, EngineErrorCode::restoreInProgress);
    }
    // Nothing is noted here: a refused restore is not repeated later.
    log.info(QStringLiteral("%1 rejected — backup run active"), {log::pub(operation)});
    return EngineResponse::failure(backupActiveText, EngineErrorCode::backupInProgress);
}

}  // namespace quillborn
