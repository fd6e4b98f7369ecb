/*
 * Turns a pass's results into the state records the application receives. The function bare is the
 * common start: withCounters calls it, then copies the counters from a summary. The two list
 * functions fill the failure fields that the pass endings attach afterwards, one from the failures
 * of the pass itself, the other from rows stored across passes. No state is kept here, so a result
 * depends on the arguments alone.
 */
#include "service/photos_pass_states.h"

namespace quillborn::photos_states {

PhotosBackupStateDTO bare(PhotosBackupStateDTO::Kind kind) {
    PhotosBackupStateDTO state;
    state.kind = kind;
    return state;
}

PhotosBackupStateDTO withCounters(PhotosBackupStateDTO::Kind kind, const PhotosBackupSummary& summary,
                                  qint64 bytesUploaded) {
    PhotosBackupStateDTO state = bare(kind);
    // With 500 assets seen and 120 persisted, the state reads 120 processed of 500.
    state.assetsTotal = summary.assetsSeen;
    state.assetsProcessed = summary.assetsPersisted;
    state.resourcesUploaded = summary.resourcesUploaded;
    state.resourcesDeduped = summary.resourcesDeduped;
    // Not summary.bytesUploaded, because the figure given while a pass runs can include bytes
    // still in flight.
    state.bytesUploaded = bytesUploaded;
    state.albumsPersisted = summary.albumsPersisted;
    state.skippedNoPrimaryResource = summary.skippedNoPrimaryResource;
    state.failedAssets = summary.failedAssets;
    state.failedResources = summary.failedResources;
    state.skippedCloudOnly = summary.skippedCloudOnly;
    state.assetsReused = summary.assetsReused;
    return state;
}

std::optional<QList<PhotosFailedAssetDTO>> failureDetails(const QList<PhotosAssetFailure>& failures) {
    if (failures.isEmpty()) {
        return std::nullopt;
    }
    QList<PhotosFailedAssetDTO> details;
    details.reserve(failures.size());
    for (const PhotosAssetFailure& failure : failures) {
        // consecutivePasses and firstFailedAt keep their defaults, as a single pass has no such
        // history.
        details.append(PhotosFailedAssetDTO{.localIdentifier = failure.localIdentifier,
                                            .filename = failure.filename,
                                            .kind = rawValue(failure.kind),
                                            .errorDescription = failure.errorDescription,
                                            .date = failure.date});
    }
    return details;
}

// Unlike failureDetails, no rows gives an empty list; the caller keeps nullopt for a failed read.
QList<PhotosFailedAssetDTO> escalatedDetails(const QList<PhotoFailedAsset>& rows) {
    QList<PhotosFailedAssetDTO> details;
    details.reserve(rows.size());
    for (const PhotoFailedAsset& row : rows) {
        details.append(PhotosFailedAssetDTO{.localIdentifier = row.localIdentifier,
                                            .filename = row.originalFilename,
                                            .kind = row.kind,
                                            .errorDescription = row.errorDescription,
                                            .date = row.lastFailedAt,
                                            .consecutivePasses = row.consecutivePasses,
                                            .firstFailedAt = row.firstFailedAt});
    }
    return details;
}

}  // namespace quillborn::photos_states
