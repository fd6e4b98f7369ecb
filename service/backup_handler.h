#pragma once

// BackupHandler: the service's one backup orchestrator. Every backup-side
// command ends in one of its operations and every backup-side event leaves
// through its callbacks. It is split by concern, each a member sharing the
// handler's seams, log, callbacks and registered client (backup_side.h):
//
//   runs        BackupRuns: the engine, the one start of every file run
//               (under a run lease), the run task, pause, resume, cancel
//   selections  BackupSelections: the seven selection commands
//   triggers    BackupTriggers: automation, the schedule and the file watcher
//   reactions   BackupReactions: the network and the volumes
//   settings    BackupSettings: retention, upload concurrency and speed limit
//   accounts    BackupAccounts: other accounts' records and the wipe after
//               unregistering
//   Photos      PhotosPasses: Photos passes, their reconcile and parking,
//               and the Photos settings, status and restore preview
//   Photos restores  PhotosRestores: one Photos restore at a time
//
// What touches several concerns stays here: the registration cache
// (cacheRegistrationInfo), the tear-down on sign-out or loss of registration,
// and the checkpoint before an update.
//
// Main thread only. Owned by shared_ptr (the service's owner object); the
// loops, the pumps and the reactions hold it weakly, the command coroutines
// strongly.

#include "core/shared_task.h"
#include "engine/run_lease.h"
#include "service/backup_accounts.h"
#include "service/backup_handling.h"
#include "service/backup_reactions.h"
#include "service/backup_runs.h"
#include "service/backup_selections.h"
#include "service/backup_settings.h"
#include "service/backup_side.h"
#include "service/backup_triggers.h"
#include "service/photos_passes.h"
#include "service/photos_restores.h"

#include <QThreadPool>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

class ServiceRoot;
struct SharedDatabases;

// What the program keeps for the backup side's local work; all of it must
// outlive the handler.
struct BackupLocalSide {
    Clock* clock = nullptr;         // the walks' time
    Clock* sessionClock = nullptr;  // the upload and download sessions' exchange limits
    // Walks and file reads on one pool, move-detection hashing on another,
    // so neither starves the other.
    QThreadPool* workers = nullptr;
    QThreadPool* hashing = nullptr;
    LocalAvailability* availability = nullptr;
    platform::VolumeMonitor* volumes = nullptr;
    std::shared_ptr<platform::PhotoLibraryEnumerating> photoLibrary;
    QString photoTemporaryDirectory;  // empty: the private per-user folder
};

class BackupHandler final : public BackupHandling, public std::enable_shared_from_this<BackupHandler> {
    struct Passkey {};

public:
    using Seams = BackupSeams;

    // Every seam is required; a missing one throws std::invalid_argument.
    static std::shared_ptr<BackupHandler> create(Seams seams);
    BackupHandler(Passkey, Seams seams);
    ~BackupHandler() override;

    // The service's one way to make the handler: over the services' sign-in,
    // registration, policy, snapshot and run lock, the two databases and the
    // local side, with the system's file-system locator and time zone.
    // `adjust` may replace seams before the handler is made (tests).
    using Factory = std::function<std::shared_ptr<BackupHandling>(ServiceRoot&, SharedDatabases&)>;
    static Factory factory(BackupLocalSide local, std::function<void(Seams&)> adjust = {});

    // --- BackupHandling: wiring and reactions
    void setCallbacks(Callbacks callbacks) override;
    QCoro::Task<void> loadPersistedUserSettings() override;
    void handleNetworkChange(bool connected) override;
    void tearDown() override;
    void cacheRegistrationInfo(QString clientId, std::optional<QString> folderId, QString clientName) override;
    QCoro::Task<void> runDeferredCatchup() override;
    QCoro::Task<void> wipeLocalStateForUnregisteredClient(QString clientId) override;
    QCoro::Task<void> checkpointForUpdate() override;
    std::optional<qint64> cachedKeepDeletedDays() const override { return settings_.keepDeletedDays(); }
    std::optional<SharedTask<void>> currentPhotosTask() const override { return photos_.currentTask(); }
    std::optional<SharedTask<void>> currentPhotosRestoreTask() const override { return photosRestores_.currentTask(); }

    // --- BackupHandling: commands
    QCoro::Task<EngineResponse> listSelections() override;
    QCoro::Task<EngineResponse> addSelection(QString localPath, std::optional<QByteArray> bookmarkData) override;
    QCoro::Task<EngineResponse> removeSelection(QString localPath) override;
    QCoro::Task<EngineResponse> pauseSelection(QString localPath) override;
    QCoro::Task<EngineResponse> resumeSelection(QString localPath) override;
    QCoro::Task<EngineResponse> listInactiveSelections() override;
    QCoro::Task<EngineResponse> selectionServerStats(QString localPath) override;
    QCoro::Task<EngineResponse> startManualBackup() override;
    QCoro::Task<EngineResponse> cancelBackup() override;
    QCoro::Task<EngineResponse> pauseBackup(qint64 durationSeconds) override;
    QCoro::Task<EngineResponse> resumeBackup() override;
    void setBackupAutomationArmed(bool armed) override;
    QCoro::Task<EngineResponse> startManualPhotosBackup() override;
    QCoro::Task<EngineResponse> startPhotosRestore(QString destinationRoot) override;
    QCoro::Task<EngineResponse> getPhotosSettings() override;
    QCoro::Task<void> storePhotosSettings(PhotosSettingsDTO settings) override;
    QCoro::Task<EngineResponse> getPhotosStatus() override;
    QCoro::Task<EngineResponse> getPhotosRestorePreview() override;
    QCoro::Task<EngineResponse> otherAccountsLocalState() override;
    QCoro::Task<EngineResponse> clearOtherAccountsLocalState() override;
    void setSchedule(QString mode, qint64 hour, qint64 weekday) override;
    void setKeepDeletedDays(qint64 days) override;
    void setMaxConcurrentUploads(qint64 count) override;
    void setUploadSpeedLimit(qint64 bytesPerSecond) override;

    // --- the concerns, for the tests
    BackupSide& side() { return side_; }
    BackupRuns& runs() { return runs_; }
    const BackupSettings& settings() const { return settings_; }
    const BackupTriggers& triggers() const { return triggers_; }
    const BackupReactions& reactions() const { return reactions_; }
    PhotosPasses& photos() { return photos_; }

private:
    BackupSide side_;
    BackupSettings settings_;
    BackupRuns runs_;
    PhotosPasses photos_;
    BackupTriggers triggers_;
    BackupReactions reactions_;
    BackupSelections selections_;
    PhotosRestores photosRestores_;
    BackupAccounts accounts_;
};

}  // namespace quillborn
