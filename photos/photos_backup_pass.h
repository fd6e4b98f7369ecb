#pragma once

// The state of one Photos pass, shared by the coordinator's files.

#include "persistence/photos_records.h"
#include "photos/photo_resource_materializer.h"
#include "photos/photo_temporary_files.h"
#include "photos/photos_backup_coordinator.h"

#include <QHash>
#include <QSet>
#include <optional>

namespace quillborn {

struct PhotosBackupCoordinator::Pass {
    Progress progress;
    int checkpointEvery = 0;
    Checkpoint checkpoint;
    bool observing = false;  // a reconcile callback was given
    CancellationToken cancel;
    std::unique_ptr<PhotoResourceMaterializer> materializer;

    PhotosBackupSummary summary;
    QDateTime startedAt;
    int consecutiveTransientFailures = 0;
    PhotoReuseIndex reuse;
    QHash<QString, QString> assetKeysByLocalIdentifier;
    QSet<QString> presentAssetKeys;
    qint64 unknownLocalIdCount = 0;
};

// The asset in hand once its primary resource was read.
struct PhotosBackupCoordinator::Asset {
    const platform::EnumeratedAsset& asset;
    platform::EnumeratedResource primary;
    MaterializedResource materialized;  // tempPath empty until read, and once removed
    QString key;
    bool incomplete = false;  // another resource was left out
    bool anyResourceFailed = false;

    void removePrimaryFile() {
        PhotoTemporaryFiles::remove(materialized.tempPath);
        materialized.tempPath.clear();
    }
    ~Asset() { removePrimaryFile(); }
};

}  // namespace quillborn
