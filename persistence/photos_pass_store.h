#pragma once

// What a Photos backup pass (the photos module: the coordinator, its
// uploaders and the album capture) needs of the state database, and nothing
// more: the assets, resources and albums it saves, the reuse of what an
// earlier pass uploaded, the failure and cloud-only records, and the
// selections and settings the reserved server folder is placed by. The pass
// owns this list; StateDB implements it, and its tests may give it a fake.
// (It lives here, below the photos module, because StateDB must name it.)

#include "persistence/photos_records.h"
#include "persistence/state_records.h"
#include "persistence/user_settings_store.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace quillborn {

class PhotosPassStore : public virtual UserSettingsStore {
public:
    // ---- assets, resources and albums
    virtual QCoro::Task<void> upsertPhotoAsset(PhotoAsset asset) = 0;
    virtual QCoro::Task<void> upsertPhotoResource(PhotoResource resource) = 0;
    virtual QCoro::Task<void> upsertPhotoAlbums(QList<PhotoAlbum> albums) = 0;
    virtual QCoro::Task<void> replaceAlbumMembers(QString clientId, QString albumId,
                                                  QList<PhotoAlbumMember> members) = 0;
    virtual QCoro::Task<std::optional<QString>> photoAssetKey(QString clientId, QString localIdentifier) = 0;
    virtual QCoro::Task<PhotoReuseIndex> photoReuseIndex(QString clientId) = 0;
    virtual QCoro::Task<std::optional<PhotoResource>> uploadedPhotoResource(QString clientId, QString contentHash) = 0;

    // ---- cloud-only skips and failures
    virtual QCoro::Task<bool> isCloudOnlySkipCached(QString clientId, QString localIdentifier,
                                                    std::optional<QDateTime> modificationDate, QString icloudMode,
                                                    double ttlSeconds, QDateTime now) = 0;
    virtual QCoro::Task<void> recordCloudOnlySkip(QString clientId, QString localIdentifier,
                                                  std::optional<QDateTime> modificationDate, QString icloudMode,
                                                  QDateTime at) = 0;
    virtual QCoro::Task<void> clearCloudOnlySkip(QString clientId, QString localIdentifier) = 0;
    virtual QCoro::Task<void> recordPhotoAssetFailure(QString clientId, QString localIdentifier,
                                                      std::optional<QString> originalFilename, QString kind,
                                                      QString errorDescription, QDateTime passStartedAt,
                                                      QDateTime at) = 0;
    virtual QCoro::Task<void> clearPhotoAssetFailure(QString clientId, QString localIdentifier) = 0;
    virtual QCoro::Task<QList<PhotoFailedAsset>> failedPhotoAssets(QString clientId) = 0;

    // ---- where the reserved folder goes
    virtual QCoro::Task<QList<SelectionPath>> selections(QString clientId) = 0;

protected:
    ~PhotosPassStore() = default;
};

}  // namespace quillborn
