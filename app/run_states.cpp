/*
 * Turns the service's optional state records into the plain run values that the screens read. The
 * four from() functions take the same path: a missing record returns the default run, whose phase
 * is None, and a present one has its kind shifted to a phase and its absent fields filled with
 * neutral values. They keep no state between calls, so each result depends only on the record
 * passed in.
 */
#include "app/run_states.h"

#include "app/engine_error_text.h"

namespace quillborn::app {

namespace {

// Each Phase lists None and then the service's kinds in the service's order
// (run_states_test checks the names).
template <class Phase, class Kind>
Phase phaseOf(Kind kind) {
    // The +1 makes room for None: a kind of value 0 becomes 1, which is Idle in all four Phase
    // enums. The cast checks no range, so a kind added or moved on one side only would silently
    // shift the phases after it.
    return static_cast<Phase>(static_cast<int>(kind) + 1);
}

QString errorDetailOf(const std::optional<EngineErrorCode>& code, const std::optional<QString>& message) {
    // A known code wins even when a message came with it; the message is then dropped.
    if (code && *code != EngineErrorCode::unknown) {
        return localizedEngineErrorMessage(*code);
    }
    return message.value_or(QString());
}

}  // namespace

BackupRun BackupRun::from(const std::optional<BackupRunStateDTO>& state) {
    BackupRun run;
    if (!state) {
        return run;
    }
    run.phase = phaseOf<Phase>(state->kind);
    run.pausedUntil = state->pausedUntil.value_or(QDateTime());
    run.totalEvents = state->totalEvents.value_or(0);
    run.succeeded = state->succeeded.value_or(0);
    run.failed = state->failed.value_or(0);
    // These flags read the record, not the run, because value_or(0) has already made an absent
    // count look like a reported 0. With totalEvents 0 and succeeded absent, totalReported is true
    // and countsReported false.
    run.countsReported = state->totalEvents.has_value() && state->succeeded.has_value();
    run.totalReported = state->totalEvents.has_value();
    run.durationSeconds = state->durationSeconds.value_or(0);
    run.errorDetail = errorDetailOf(state->errorCode, state->errorMessage);
    run.currentItem = state->currentItem.value_or(QString());
    run.bytesProcessed = state->bytesProcessed.value_or(0);
    run.recentlyCompletedPaths = state->recentlyCompletedPaths.value_or(QStringList());
    return run;
}

RestoreRun RestoreRun::from(const std::optional<RestoreRunStateDTO>& state) {
    RestoreRun run;
    if (!state) {
        return run;
    }
    run.phase = phaseOf<Phase>(state->kind);
    run.pausedUntil = state->pausedUntil.value_or(QDateTime());
    run.destinationRoot = state->destinationRoot.value_or(QString());
    run.totalFiles = state->totalFiles.value_or(0);
    run.downloaded = state->downloaded.value_or(0);
    run.skipped = state->skipped.value_or(0);
    run.failed = state->failed.value_or(0);
    run.durationSeconds = state->durationSeconds.value_or(0);
    run.errorDetail = errorDetailOf(state->errorCode, state->errorMessage);
    run.translationsIncomplete = state->translationsIncomplete;
    run.currentFile = state->currentFile.value_or(QString());
    run.bytesDownloaded = state->bytesDownloaded.value_or(0);
    run.recentlyCompletedPaths = state->recentlyCompletedPaths.value_or(QStringList());
    return run;
}

PhotosBackupRun PhotosBackupRun::from(const std::optional<PhotosBackupStateDTO>& state) {
    PhotosBackupRun run;
    if (!state) {
        return run;
    }
    run.phase = phaseOf<Phase>(state->kind);
    run.assetsTotal = state->assetsTotal.value_or(0);
    run.assetsProcessed = state->assetsProcessed.value_or(0);
    run.resourcesUploaded = state->resourcesUploaded.value_or(0);
    run.resourcesDeduped = state->resourcesDeduped.value_or(0);
    run.bytesUploaded = state->bytesUploaded.value_or(0);
    run.failedAssets = state->failedAssets.value_or(0);
    run.skippedCloudOnly = state->skippedCloudOnly.value_or(0);
    run.assetsReused = state->assetsReused.value_or(0);
    run.durationSeconds = state->durationSeconds.value_or(0);
    run.errorDetail = errorDetailOf(state->errorCode, state->errorMessage);
    run.isTransferring = state->isTransferring.value_or(false);
    return run;
}

PhotosRestoreRun PhotosRestoreRun::from(const std::optional<PhotosRestoreStateDTO>& state) {
    PhotosRestoreRun run;
    if (!state) {
        return run;
    }
    run.phase = phaseOf<Phase>(state->kind);
    run.filesWritten = state->filesWritten.value_or(0);
    run.resourcesDownloaded = state->resourcesDownloaded.value_or(0);
    run.missingResources = state->missingResources.value_or(0);
    run.durationSeconds = state->durationSeconds.value_or(0);
    // Takes the service's message as it is, without the code lookup that errorDetailOf does for
    // the other three runs.
    run.errorMessage = state->errorMessage.value_or(QString());
    return run;
}

}  // namespace quillborn::app
