/*
 * Converts the run values held by the app layer into the optional-laden records that the
 * presenters take. Each conversion first returns nothing for a run that was never reported, then
 * maps the phase to a kind and copies the figures. Small helpers turn the values that stand for
 * "not known" (empty text, an invalid time, a zero duration) back into absent fields. The
 * functions share no state and can be called in any order.
 */
#include "ui/overview/run_records.h"

namespace quillborn::ui {

namespace {

// Each Phase is None followed by the record's kinds in their order.
template <class Kind, class Phase>
Kind kindOf(Phase phase) {
    // The phase after None, value 1, becomes kind 0, the next becomes kind 1, and so on. None
    // itself would give -1, so callers return before they get here. A kind added to or moved in
    // just one of the two enums shifts the mapping without an error.
    return static_cast<Kind>(static_cast<int>(phase) - 1);
}

std::optional<QString> unlessEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// A default-built QDateTime is invalid, which is how a run without a pause deadline arrives here.
std::optional<QDateTime> unlessInvalid(const QDateTime& time) {
    return time.isValid() ? std::optional(time) : std::nullopt;
}

// 3723 seconds is passed on, 0 becomes absent, so a run that took no measurable time can't be told
// from one without a duration.
std::optional<double> unlessZero(double value) {
    return value != 0 ? std::optional(value) : std::nullopt;
}

}  // namespace

std::optional<BackupRunStateDTO> backupRecord(const app::BackupRun& run) {
    // Has to come before kindOf, which has no kind for None. An idle run is not None: it does
    // yield a record.
    if (run.phase == app::BackupRun::Phase::None) {
        return std::nullopt;
    }
    BackupRunStateDTO record;
    record.kind = kindOf<BackupRunStateDTO::Kind>(run.phase);
    record.pausedUntil = unlessInvalid(run.pausedUntil);
    // The counters are copied as they are, zeros included; only texts, times and the duration pass
    // through the helpers.
    record.totalEvents = run.totalEvents;
    record.succeeded = run.succeeded;
    record.failed = run.failed;
    record.currentItem = unlessEmpty(run.currentItem);
    record.durationSeconds = unlessZero(run.durationSeconds);
    record.errorMessage = unlessEmpty(run.errorDetail);
    record.bytesProcessed = run.bytesProcessed;
    record.recentlyCompletedPaths = run.recentlyCompletedPaths;
    return record;
}

std::optional<RestoreRunStateDTO> restoreRecord(const app::RestoreRun& run) {
    if (run.phase == app::RestoreRun::Phase::None) {
        return std::nullopt;
    }
    RestoreRunStateDTO record;
    record.kind = kindOf<RestoreRunStateDTO::Kind>(run.phase);
    record.pausedUntil = unlessInvalid(run.pausedUntil);
    record.destinationRoot = unlessEmpty(run.destinationRoot);
    record.totalFiles = run.totalFiles;
    record.downloaded = run.downloaded;
    record.skipped = run.skipped;
    record.failed = run.failed;
    record.currentFile = unlessEmpty(run.currentFile);
    record.durationSeconds = unlessZero(run.durationSeconds);
    record.errorMessage = unlessEmpty(run.errorDetail);
    record.bytesDownloaded = run.bytesDownloaded;
    record.recentlyCompletedPaths = run.recentlyCompletedPaths;
    // Copied unconditionally, so this flag is handed on whatever the phase.
    record.translationsIncomplete = run.translationsIncomplete;
    return record;
}

std::optional<PhotosBackupStateDTO> photosPassRecord(const app::PhotosBackupRun& run) {
    if (run.phase == app::PhotosBackupRun::Phase::None) {
        return std::nullopt;
    }
    PhotosBackupStateDTO record;
    record.kind = kindOf<PhotosBackupStateDTO::Kind>(run.phase);
    record.assetsTotal = run.assetsTotal;
    record.assetsProcessed = run.assetsProcessed;
    record.resourcesUploaded = run.resourcesUploaded;
    record.resourcesDeduped = run.resourcesDeduped;
    record.bytesUploaded = run.bytesUploaded;
    record.failedAssets = run.failedAssets;
    record.skippedCloudOnly = run.skippedCloudOnly;
    record.assetsReused = run.assetsReused;
    record.durationSeconds = unlessZero(run.durationSeconds);
    record.errorMessage = unlessEmpty(run.errorDetail);
    record.isTransferring = run.isTransferring;
    return record;
}

std::optional<PhotosStatusDTO> photosStatusRecord(const app::PhotosState& photos) {
    // Without this check, a library that was never reported would show the state's figures as if
    // they were known; the Photos tile shows a dash for an absent record.
    if (!photos.hasStatus()) {
        return std::nullopt;
    }
    return PhotosStatusDTO{.totalAssets = photos.totalAssets(),
                           .footprintBytes = photos.footprintBytes(),
                           .lastRunAt = unlessInvalid(photos.lastRunAt())};
}

}  // namespace quillborn::ui
