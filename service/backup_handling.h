#pragma once

// What the service host needs of the backup side (the orchestration's
// BackupHandler). The host creates it through ServiceRoot's factory once
// both databases are open, wires its callbacks right then, and routes the
// backup commands to it; without it those commands answer
// "BackupHandler not initialized".
//
// Every operation runs on the main thread. Command operations yield the
// reply the application gets; the others are the host's reactions.

#include "contract/engine_response.h"
#include "contract/photos_records.h"
#include "contract/response_records.h"
#include "contract/run_state_records.h"
#include "core/shared_task.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace quillborn {

class BackupHandling {
public:
    struct Callbacks {
        std::function<void(const BackupRunStateDTO&)> stateChanged;
        std::function<void(const QList<SelectionDTO>&)> selectionsChanged;
        std::function<void(const QStringList& localPaths, bool replace)> selectionsNeedReauthorization;
        std::function<void(const PhotosBackupStateDTO&)> photosStateChanged;
        std::function<void(const PhotosRestoreStateDTO&)> photosRestoreStateChanged;
    };

    virtual ~BackupHandling() = default;

    // --- wiring and reactions
    virtual void setCallbacks(Callbacks callbacks) = 0;
    virtual QCoro::Task<void> loadPersistedUserSettings() = 0;
    virtual void handleNetworkChange(bool connected) = 0;
    virtual void tearDown() = 0;
    virtual void cacheRegistrationInfo(QString clientId, std::optional<QString> folderId, QString clientName) = 0;
    virtual QCoro::Task<void> runDeferredCatchup() = 0;
    virtual QCoro::Task<void> wipeLocalStateForUnregisteredClient(QString clientId) = 0;
    // Before an update or the service's end: stops the automation and every
    // run, pass and restore of the backup side, and returns once none of
    // them is left running.
    virtual QCoro::Task<void> checkpointForUpdate() = 0;
    virtual std::optional<qint64> cachedKeepDeletedDays() const = 0;
    // The running Photos pass / Photos restore, if any (cancelled and awaited
    // by cancelPhotosBackup / cancelPhotosRestore).
    virtual std::optional<SharedTask<void>> currentPhotosTask() const = 0;
    virtual std::optional<SharedTask<void>> currentPhotosRestoreTask() const = 0;

    // --- commands
    virtual QCoro::Task<EngineResponse> listSelections() = 0;
    virtual QCoro::Task<EngineResponse> addSelection(QString localPath, std::optional<QByteArray> bookmarkData) = 0;
    virtual QCoro::Task<EngineResponse> removeSelection(QString localPath) = 0;
    virtual QCoro::Task<EngineResponse> pauseSelection(QString localPath) = 0;
    virtual QCoro::Task<EngineResponse> resumeSelection(QString localPath) = 0;
    virtual QCoro::Task<EngineResponse> listInactiveSelections() = 0;
    virtual QCoro::Task<EngineResponse> selectionServerStats(QString localPath) = 0;
    // A run the user asked for (manual origin), which also starts a Photos
    // pass when Photos backup is on.
    virtual QCoro::Task<EngineResponse> startManualBackup() = 0;
    virtual QCoro::Task<EngineResponse> cancelBackup() = 0;
    virtual QCoro::Task<EngineResponse> pauseBackup(qint64 durationSeconds) = 0;
    virtual QCoro::Task<EngineResponse> resumeBackup() = 0;
    virtual void setBackupAutomationArmed(bool armed) = 0;
    virtual QCoro::Task<EngineResponse> startManualPhotosBackup() = 0;
    virtual QCoro::Task<EngineResponse> startPhotosRestore(QString destinationRoot) = 0;
    virtual QCoro::Task<EngineResponse> getPhotosSettings() = 0;
    // Stores the four Photos settings in one write; throws the database's error.
    virtual QCoro::Task<void> storePhotosSettings(PhotosSettingsDTO settings) = 0;
    virtual QCoro::Task<EngineResponse> getPhotosStatus() = 0;
    virtual QCoro::Task<EngineResponse> getPhotosRestorePreview() = 0;
    virtual QCoro::Task<EngineResponse> otherAccountsLocalState() = 0;
    virtual QCoro::Task<EngineResponse> clearOtherAccountsLocalState() = 0;
    virtual void setSchedule(QString mode, qint64 hour, qint64 weekday) = 0;
    virtual void setKeepDeletedDays(qint64 days) = 0;
    virtual void setMaxConcurrentUploads(qint64 count) = 0;
    virtual void setUploadSpeedLimit(qint64 bytesPerSecond) = 0;
};

}  // namespace quillborn
