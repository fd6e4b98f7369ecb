// The Photos commands: settings, status and restore preview read the state
// database. Photos passes and Photos restores are not run by this service
// yet; their commands say so instead of pretending to start.

#include "persistence/photos_settings.h"
#include "service/backup_handler.h"
#include "service/error_text.h"

namespace quillborn {
namespace {

const QString kPhotosUnavailable = QStringLiteral("Photos backup is not available in this version of the service");

}  // namespace

QCoro::Task<EngineResponse> BackupHandler::startPhotosBackup(RunOrigin origin) {
    log_.info(QStringLiteral("startPhotosBackup(%1): Photos passes are not available"),
              {log::pub(runOriginName(origin))});
    co_return EngineResponse::failure(kPhotosUnavailable);
}

QCoro::Task<EngineResponse> BackupHandler::startManualPhotosBackup() {
    co_return co_await startPhotosBackup(RunOrigin::manual);
}

QCoro::Task<EngineResponse> BackupHandler::getPhotosSettings() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    try {
        const PhotosSettings settings = co_await seams_.stateDB->photosSettings();
        co_return response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = settings.enabled,
                                                                      .includeHidden = settings.includeHidden,
                                                                      .includeShared = settings.includeShared,
                                                                      .icloudMode = rawValue(settings.icloudMode)}};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosSettings failed: ") + errorText(error));
    }
}

QCoro::Task<void> BackupHandler::storePhotosSettings(PhotosSettingsDTO settings) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    PhotosSettings stored;
    stored.enabled = settings.enabled;
    stored.includeHidden = settings.includeHidden;
    stored.includeShared = settings.includeShared;
    stored.icloudMode = photos_settings::icloudModeFromText(settings.icloudMode);
    co_await seams_.stateDB->setPhotosSettings(stored);
}

QCoro::Task<EngineResponse> BackupHandler::getPhotosStatus() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosStatus: not registered yet — client id unresolved"));
    }
    try {
        const StateDB::PhotosStats stats = co_await seams_.stateDB->photosStats(*clientId);
        const std::optional<QDateTime> lastRunAt = co_await seams_.stateDB->photosLastRunAt();
        co_return response::PhotosStatus{.value = PhotosStatusDTO{.totalAssets = stats.totalAssets,
                                                                  .footprintBytes = stats.footprintBytes,
                                                                  .lastRunAt = lastRunAt}};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosStatus failed: ") + errorText(error));
    }
}

QCoro::Task<EngineResponse> BackupHandler::getPhotosRestorePreview() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    if (!clientId) {
        co_return EngineResponse::failure(
            QStringLiteral("getPhotosRestorePreview: not registered yet — client id unresolved"));
    }
    try {
        const StateDB::PhotosStats stats = co_await seams_.stateDB->photosStats(*clientId);
        const QList<StateDB::PhotoAlbumSummary> albums = co_await seams_.stateDB->photoAlbumSummaries(*clientId);
        PhotosRestorePreviewDTO preview{.totalAssets = stats.totalAssets, .footprintBytes = stats.footprintBytes};
        for (const StateDB::PhotoAlbumSummary& album : albums) {
            preview.albums.append(PhotoAlbumSummaryDTO{.title = album.title, .count = album.count});
        }
        co_return response::PhotosRestorePreview{.value = preview};
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("getPhotosRestorePreview failed: ") + errorText(error));
    }
}

}  // namespace quillborn
