/*
 * Rebuilds contract records from the flattened values of the Photos state and the two run structs.
 * Each function first checks whether anything was reported and returns nullopt if not. After that,
 * an empty error text, a zero duration or an invalid date becomes an absent field.
 */
#include "ui/photos/photos_slice_records.h"

namespace quillborn::ui {

namespace {

// Each Phase is None followed by the record's kinds in their order.
template <class Kind, class Phase>
Kind kindOf(Phase phase) {
    // Subtracting 1 takes None out: phase 1 becomes kind 0, phase 2 becomes kind 1. None itself
    // would give -1, so callers must return before they get here. An entry added to one enum needs
    // its counterpart at the same place in the other.
    return static_cast<Kind>(static_cast<int>(phase) - 1);
}

std::optional<QString> unlessEmpty(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

// A run that really took 0 seconds can't be told from one without a duration; both come out
// absent.
std::optional<double> unlessZero(double value) {
    return value != 0 ? std::optional(value) : std::nullopt;
}

}  // namespace

std::optional<PhotosSettingsDTO> photosSettingsOf(const app::PhotosState& photos) {
    // Without this check, the values held before the first report would pass for real settings.
    if (!photos.hasSettings()) {
        return std::nullopt;
    }
    return PhotosSettingsDTO{.enabled = photos.enabled(),
                             .includeHidden = photos.includeHidden(),
                             .includeShared = photos.includeShared(),
                             .icloudMode = rawValue(photos.icloudMode())};
}

std::optional<PhotosStatusDTO> photosStatusOf(const app::PhotosState& photos) {
    if (!photos.hasStatus()) {
        return std::nullopt;
    }
    // A default QDateTime is invalid, so a state with no last run gives an absent field, not a
    // meaningless date.
    const QDateTime lastRunAt = photos.lastRunAt();
    return PhotosStatusDTO{.totalAssets = photos.totalAssets(),
                           .footprintBytes = photos.footprintBytes(),
                           .lastRunAt = lastRunAt.isValid() ? std::optional(lastRunAt) : std::nullopt};
}

std::optional<PhotosRestorePreviewDTO> photosPreviewOf(const app::PhotosState& photos) {
    if (!photos.hasRestorePreview()) {
        return std::nullopt;
    }
    return PhotosRestorePreviewDTO{.totalAssets = photos.previewTotalAssets(),
                                   .footprintBytes = photos.previewFootprintBytes(),
                                   .albums = photos.previewAlbums().items()};
}

std::optional<PhotosBackupStateDTO> photosPassOf(const app::PhotosBackupRun& run) {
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

std::optional<PhotosRestoreStateDTO> photosRestoreOf(const app::PhotosRestoreRun& run) {
    if (run.phase == app::PhotosRestoreRun::Phase::None) {
        return std::nullopt;
    }
    PhotosRestoreStateDTO record;
    record.kind = kindOf<PhotosRestoreStateDTO::Kind>(run.phase);
    record.filesWritten = run.filesWritten;
    record.resourcesDownloaded = run.resourcesDownloaded;
    record.missingResources = run.missingResources;
    record.durationSeconds = unlessZero(run.durationSeconds);
    record.errorMessage = unlessEmpty(run.errorMessage);
    return record;
}

}  // namespace quillborn::ui
