#pragma once

// What one Photos pass holds from its start to its end: the run lease,
// the settings it started with, its own web-service clients, uploader,
// coordinator and manifest writer (none is reused by a later pass), and the
// cells the coordinator's callbacks and the progress pump share. Everything
// runs on the main thread, so the cells need no lock.

#include "api/api_client.h"
#include "api/files_api.h"
#include "api/upload_api.h"
#include "core/shared_task.h"
#include "engine/run_lease.h"
#include "persistence/photos_manifest_writer.h"
#include "persistence/photos_settings.h"
#include "persistence/state_db.h"
#include "photos/photos_backup_coordinator.h"
#include "photos/photos_pass_results.h"
#include "photos/photos_uploaders.h"
#include "platform/photo_library.h"
#include "upload/upload_coordinator.h"

#include <QDateTime>
#include <QUuid>
#include <algorithm>
#include <memory>
#include <optional>

namespace quillborn {

struct PhotosPassContext {
    // Released at the pass's end, or with the last holder of this context.
    std::shared_ptr<RunLease> lease;
    QUuid passId;
    QDateTime passStartedAt;
    QString clientId;
    QString rootFolderId;
    PhotosSettings settings;
    platform::PhotoAuthorizationStatus authorizationStatus = platform::PhotoAuthorizationStatus::notDetermined;
    bool reconcileEnabled = false;

    std::shared_ptr<StateDB> stateDB;
    std::shared_ptr<APIClient> apiClient;
    std::shared_ptr<UploadAPI> uploadAPI;
    std::shared_ptr<UploadCoordinator> uploadCoordinator;
    std::shared_ptr<PhotosBackupCoordinator> coordinator;
    std::shared_ptr<PhotosManifestUploaderImpl> manifestUploader;
    std::shared_ptr<PhotosManifestWriter> manifestWriter;

    // The last summary the coordinator reported (all zero before the first).
    PhotosBackupSummary progressCell;
    // Reported byte counts never go down.
    qint64 bytesHighWater = 0;
    // Whether the last emitting pump tick saw a file transfer in flight.
    bool transferringCell = false;
    std::optional<PhotosReconcileObservation> observationCell;
    SharedTask<void> progressPump;

    qint64 raiseBytesHighWater(qint64 bytes) {
        bytesHighWater = std::max(bytesHighWater, bytes);
        return bytesHighWater;
    }
};

}  // namespace quillborn
