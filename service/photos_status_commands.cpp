// The Photos settings, status and restore preview, read from and written to
// the state database.

#include "service/error_text.h"
#include "service/photos_passes.h"

namespace quillborn {

QCoro::Task<EngineResponse> PhotosPasses::getPhotosSettings() {
    // Held until the coroutine ends, because side_ is needed again once the database has answered.
    // The other methods here do the same.
    const std::shared_ptr<void> alive = side_.keepAlive();
    try {
        const PhotosSettings settings = co_await side_.seams.stateDB->photosSettings();
        // The iCloud mode travels as text: rawValue() writes it here and icloudModeFromText()
        // reads it back in storePhotosSettings().
        co_return response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = settings.enabled,
                                                                      .includeHidden = settings.includeHidden,
                                                                      .includeShared = settings.includeShared,
                                                                      .icloudMode = rawValue(settings.icloudMode)}};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosSettings failed: ") + errorText(error));
    }
}

// Unlike the getters it catches nothing, so a failed write reaches the awaiting caller as an
// exception. The settings come by value because the coroutine frame needs its own copy.
QCoro::Task<void> PhotosPasses::storePhotosSettings(PhotosSettingsDTO settings) {
    const std::shared_ptr<void> alive = side_.keepAlive();
    // Filled entirely from the request without reading the stored settings first, so a caller that
    // wants to change one field must send the others along.
    PhotosSettings stored;
    stored.enabled = settings.enabled;
    stored.includeHidden = settings.includeHidden;
    stored.includeShared = settings.includeShared;
    stored.icloudMode = icloudModeFromText(settings.icloudMode);
    co_await side_.seams.stateDB->setPhotosSettings(stored);
}

QCoro::Task<EngineResponse> PhotosPasses::getPhotosStatus() {
    const std::shared_ptr<void> alive = side_.keepAlive();
    // The statistics are kept per client, so without an id the reply is a failure rather than
    // zeros that would look like an empty library.
    const std::optional<QString> clientId = side_.resolveClientId();
    if (!clientId) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosStatus: not registered yet — client id unresolved"));
    }
    try {
        const StateDB::PhotosStats stats = co_await side_.seams.stateDB->photosStats(*clientId);
        // Stays optional all the way to the reply, so a missing last run is passed on as missing.
        // Unlike the statistics, it is asked for without a client id.
        const std::optional<QDateTime> lastRunAt = co_await side_.seams.stateDB->photosLastRunAt();
        co_return response::PhotosStatus{.value = PhotosStatusDTO{.totalAssets = stats.totalAssets,
                                                                  .footprintBytes = stats.footprintBytes,
                                                                  .lastRunAt = lastRunAt}};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosStatus failed: ") + errorText(error));
    }
}

// Built from the state database alone; the manifest that a restore fetches is not consulted here.
QCoro::Task<EngineResponse> PhotosPasses::getPhotosRestorePreview() {
    const std::shared_ptr<void> alive = side_.keepAlive();
    const std::optional<QString> clientId = side_.resolveClientId();
    if (!clientId) {
        co_return EngineResponse::failure(
            QStringLiteral("getPhotosRestorePreview: not registered yet — client id unresolved"));
    }
    try {
        // The totals come from photosStats(), not from adding up the album counts below. Both
        // queries must use the same client id to describe one library.
        const StateDB::PhotosStats stats = co_await side_.seams.stateDB->photosStats(*clientId);
        const QList<StateDB::PhotoAlbumSummary> albums = co_await side_.seams.stateDB->photoAlbumSummaries(*clientId);
        PhotosRestorePreviewDTO preview{.totalAssets = stats.totalAssets, .footprintBytes = stats.footprintBytes};
        // Keeps the order the database returned. Without albums the list stays empty and the
        // totals are still sent.
        for (const StateDB::PhotoAlbumSummary& album : albums) {
            preview.albums.append(PhotoAlbumSummaryDTO{.title = album.title, .count = album.count});
        }
        co_return response::PhotosRestorePreview{.value = preview};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosRestorePreview failed: ") + errorText(error));
    }
}

}  // namespace quillborn
