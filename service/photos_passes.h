#pragma once

// Photos backup passes and the Photos commands of the backup side: the
// guarded start of a pass, the pass task with its progress pump and endings,
// the reconcile and clean-up after a completed pass, the offline parking of a
// pass, and the settings, status and restore preview read from the state
// database.
//
//   start     duplicate? ok -> run lease (refused: run_start_refusals.h)
//             -> offline? ok, catch-up owed -> session, client and folder
//             -> per-pass objects, settings -> enumerating -> task
//   pass      uploading + pump -> coordinator run -> writingManifest ->
//             manifest -> lastRunAt -> done -> reconcile and clean-up
//   endings   manifest (best effort) -> idle (parked) or failed -> pass end:
//             task and flags cleared, lease released, parking told
//
// Files by role: photos_passes.cpp (start, pass, endings),
// photos_pass_reconcile.cpp, photos_pass_parking.cpp and
// photos_status_commands.cpp.
//
// Main thread only; a member of the handler (backup_side.h).

#include "contract/photos_records.h"
#include "core/shared_task.h"
#include "engine/photos_offline_parking.h"
#include "persistence/photos_reconcile.h"
#include "persistence/photos_settings.h"
#include "photos/photos_pass_results.h"
#include "service/backup_settings.h"
#include "service/backup_side.h"
#include "service/run_origin.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace quillborn {

class APIClient;
class FilesAPI;
struct PhotosPassContext;

class PhotosPasses {
public:
    static constexpr std::chrono::seconds kParkDebounce{30};
    static constexpr std::chrono::milliseconds kPhotosPumpPeriod{250};
    static constexpr int kPhotosCheckpointEvery = 1000;
    static constexpr qint64 kPhotosEscalationThreshold = 3;

    PhotosPasses(BackupSide& side, BackupSettings& settings);

    // The one start of every Photos pass.
    QCoro::Task<EngineResponse> startPhotosBackup(RunOrigin origin);
    // Starts a pass when Photos backup is on (a file run's Photos kick).
    QCoro::Task<void> startIfEnabled(RunOrigin origin);

    QCoro::Task<EngineResponse> getPhotosSettings();
    // Stores the four Photos settings in one write; throws the database's error.
    QCoro::Task<void> storePhotosSettings(PhotosSettingsDTO settings);
    QCoro::Task<EngineResponse> getPhotosStatus();
    QCoro::Task<EngineResponse> getPhotosRestorePreview();

    const std::optional<SharedTask<void>>& currentTask() const { return currentPhotosTask_; }
    // Cancels the running pass without waiting; it ends through its own path.
    void cancelCurrent();
    // Cancels the running pass and waits for its end.
    QCoro::Task<void> cancelAndAwait();
    // After the wipe's cancel: the field goes even if the pass left it.
    void forgetCurrent() { currentPhotosTask_.reset(); }

    // The offline parking of passes (the reactions report the network).
    const PhotosOfflineParking& parking() const { return parking_; }
    void networkDown() { applyParkingAction(parking_.networkDown()); }
    void networkUp() { applyParkingAction(parking_.networkUp()); }
    void teardownParking() { applyParkingAction(parking_.teardown()); }

    // The pass's reconcile and clean-up; neither throws. No report when the
    // reconcile could not run; a skipped one still reports.
    QCoro::Task<std::optional<PhotosReconcileReport>> reconcilePhotos(PhotosReconcileObservation observation,
                                                                      QString clientId, bool fullyAuthorized,
                                                                      bool hiddenInclusive);
    QCoro::Task<void> collectOrphanedPhotoBytes(QList<PhotoOrphanByte> orphans, std::shared_ptr<FilesAPI> files,
                                                QString clientId, QString rootFolderId);

private:
    using Weak = std::weak_ptr<PhotosPasses>;

    QCoro::Task<PhotosSettings> photosSettingsOrDefaults();
    QCoro::Task<bool> userSettingIsOn(QString key);
    std::shared_ptr<PhotosPassContext> buildPhotosPass(std::shared_ptr<RunLease> lease, QString clientId,
                                                       QString rootFolderId, std::shared_ptr<APIClient> client);
    // The pass's coordinator, uploader and manifest writer, and its settings.
    QCoro::Task<void> preparePass(std::shared_ptr<PhotosPassContext> pass, std::shared_ptr<APIClient> client);
    static QCoro::Task<void> runPhotosPass(Weak weak, std::shared_ptr<PhotosPassContext> pass,
                                           CancellationToken cancel);
    static QCoro::Task<void> photosProgressPump(Weak weak, std::shared_ptr<PhotosPassContext> pass,
                                                CancellationToken token);
    QCoro::Task<void> finishCompletedPass(std::shared_ptr<PhotosPassContext> pass, PhotosBackupSummary summary);
    QCoro::Task<void> endPhotosPassWithError(std::shared_ptr<PhotosPassContext> pass, std::exception_ptr error,
                                             bool cancelled);
    void endPhotosPass(PhotosPassContext& pass, PhotosOfflineParking::PassOutcome outcome);
    QCoro::Task<std::optional<QList<PhotosFailedAssetDTO>>> escalatedFailureDetails(QString clientId);
    QCoro::Task<void> reconcileAndCleanUp(std::shared_ptr<PhotosPassContext> pass);

    void applyParkingAction(PhotosOfflineParking::Action action);
    static QCoro::Task<void> parkDebounce(Weak weak, Clock* clock, std::uint64_t generation, CancellationToken token);

    BackupSide& side_;
    BackupSettings& settings_;
    std::optional<SharedTask<void>> currentPhotosTask_;
    bool isStartingPhotosRun_ = false;
    PhotosOfflineParking parking_;
    SharedTask<void> parkDebounceTask_;
    // The running pass was cancelled because the network stayed down.
    bool photosCancelledForOffline_ = false;
};

}  // namespace quillborn
