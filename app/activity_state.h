#pragma once

// What is running now, as the screens read it: the last state of the file
// backup, the file restore, the Photos backup and the Photos restore, the
// transfer rates over the last three seconds, the run start times the
// dashboard shows, the samples of the throughput sparkline, the network, and
// the flags derived from the run states. Every progress event replaces its
// run's value and the rate and samples it moved; nothing else wakes.

#include "app/run_states.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <optional>

namespace quillborn::app {

class DaemonManager;

class ActivityState : public QObject {
    Q_OBJECT
    Q_PROPERTY(BackupRun backupRun READ backupRun NOTIFY backupRunChanged)
    Q_PROPERTY(RestoreRun restoreRun READ restoreRun NOTIFY restoreRunChanged)
    Q_PROPERTY(PhotosBackupRun photosBackupRun READ photosBackupRun NOTIFY photosBackupRunChanged)
    Q_PROPERTY(PhotosRestoreRun photosRestoreRun READ photosRestoreRun NOTIFY photosRestoreRunChanged)
    // Bytes per second while the transfer moves; 0 otherwise.
    Q_PROPERTY(double backupBytesPerSecond READ backupBytesPerSecond NOTIFY backupBytesPerSecondChanged)
    Q_PROPERTY(double restoreBytesPerSecond READ restoreBytesPerSecond NOTIFY restoreBytesPerSecondChanged)
    Q_PROPERTY(double photosBytesPerSecond READ photosBytesPerSecond NOTIFY photosBytesPerSecondChanged)
    Q_PROPERTY(double totalBytesPerSecond READ totalBytesPerSecond NOTIFY totalBytesPerSecondChanged)
    // When the running file backup or restore started; invalid when none runs.
    Q_PROPERTY(QDateTime backupStartTime READ backupStartTime NOTIFY backupStartTimeChanged)
    Q_PROPERTY(QDateTime restoreStartTime READ restoreStartTime NOTIFY restoreStartTimeChanged)
    // The total rate at each progress event, oldest first, at most kThroughputSamples.
    Q_PROPERTY(QList<double> throughputSamples READ throughputSamples NOTIFY throughputSamplesChanged)
    Q_PROPERTY(bool isNetworkConnected READ isNetworkConnected NOTIFY isNetworkConnectedChanged)
    // False from the moment the service is found gone (its connection broke,
    // or nothing answers on its socket) until it answers again. The run
    // states above are then only what it last reported.
    Q_PROPERTY(bool isServiceReachable READ isServiceReachable NOTIFY isServiceReachableChanged)
    // A file backup indexing, working or paused, or a Photos pass running.
    Q_PROPERTY(bool isBackupActive READ isBackupActive NOTIFY isBackupActiveChanged)
    // A file restore moving or paused, or a Photos restore moving.
    Q_PROPERTY(bool isRestoreActive READ isRestoreActive NOTIFY isRestoreActiveChanged)
    // As isRestoreActive, but a paused file restore does not count.
    Q_PROPERTY(bool isRestoreInProgress READ isRestoreInProgress NOTIFY isRestoreInProgressChanged)
public:
    static constexpr qsizetype kThroughputSamples = 60;

    explicit ActivityState(QObject* parent = nullptr);

    BackupRun backupRun() const { return BackupRun::from(backupState_); }
    RestoreRun restoreRun() const { return RestoreRun::from(restoreState_); }
    PhotosBackupRun photosBackupRun() const { return PhotosBackupRun::from(photosState_); }
    PhotosRestoreRun photosRestoreRun() const { return PhotosRestoreRun::from(photosRestoreState_); }
    double backupBytesPerSecond() const { return backupBytesPerSecond_; }
    double restoreBytesPerSecond() const { return restoreBytesPerSecond_; }
    double photosBytesPerSecond() const { return photosBytesPerSecond_; }
    double totalBytesPerSecond() const {
        return backupBytesPerSecond_ + restoreBytesPerSecond_ + photosBytesPerSecond_;
    }
    QDateTime backupStartTime() const { return backupStartTime_; }
    QDateTime restoreStartTime() const { return restoreStartTime_; }
    const QList<double>& throughputSamples() const { return throughputSamples_; }
    bool isNetworkConnected() const { return isNetworkConnected_; }
    bool isServiceReachable() const { return isServiceReachable_; }
    bool isBackupActive() const { return isBackupActive_; }
    bool isRestoreActive() const { return isRestoreActive_; }
    bool isRestoreInProgress() const { return isRestoreInProgress_; }

    // The records as the service last reported them (the presenters' input).
    const std::optional<BackupRunStateDTO>& backupState() const { return backupState_; }
    const std::optional<RestoreRunStateDTO>& restoreState() const { return restoreState_; }
    const std::optional<PhotosBackupStateDTO>& photosState() const { return photosState_; }
    const std::optional<PhotosRestoreStateDTO>& photosRestoreState() const { return photosRestoreState_; }

signals:
    void backupRunChanged();
    void restoreRunChanged();
    void photosBackupRunChanged();
    void photosRestoreRunChanged();
    void backupBytesPerSecondChanged();
    void restoreBytesPerSecondChanged();
    void photosBytesPerSecondChanged();
    void totalBytesPerSecondChanged();
    void backupStartTimeChanged();
    void restoreStartTimeChanged();
    void throughputSamplesChanged();
    void isNetworkConnectedChanged();
    void isServiceReachableChanged();
    void isBackupActiveChanged();
    void isRestoreActiveChanged();
    void isRestoreInProgressChanged();

private:
    friend class DaemonManager;

    void setBackupState(std::optional<BackupRunStateDTO> state);
    void setRestoreState(std::optional<RestoreRunStateDTO> state);
    void setPhotosState(std::optional<PhotosBackupStateDTO> state);
    void setPhotosRestoreState(std::optional<PhotosRestoreStateDTO> state);
    void setBackupBytesPerSecond(double rate);
    void setRestoreBytesPerSecond(double rate);
    void setPhotosBytesPerSecond(double rate);
    void setBackupStartTime(QDateTime time);
    void setRestoreStartTime(QDateTime time);
    // Appends the current total rate, dropping the oldest beyond the cap.
    void appendThroughputSample();
    void clearThroughputSamples();
    void setNetworkConnected(bool connected);
    void setServiceReachable(bool reachable);
    void setRate(double& field, double rate, void (ActivityState::*changed)());
    void updateRunFlags();

    std::optional<BackupRunStateDTO> backupState_;
    std::optional<RestoreRunStateDTO> restoreState_;
    std::optional<PhotosBackupStateDTO> photosState_;
    std::optional<PhotosRestoreStateDTO> photosRestoreState_;
    double backupBytesPerSecond_ = 0;
    double restoreBytesPerSecond_ = 0;
    double photosBytesPerSecond_ = 0;
    QDateTime backupStartTime_;
    QDateTime restoreStartTime_;
    QList<double> throughputSamples_;
    bool isNetworkConnected_ = true;
    bool isServiceReachable_ = true;
    bool isBackupActive_ = false;
    bool isRestoreActive_ = false;
    bool isRestoreInProgress_ = false;
};

}  // namespace quillborn::app
