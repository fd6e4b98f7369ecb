/*
 * Keeps the latest run states, transfer rates and throughput samples, and derives the activity
 * flags from them. A run setter stores its record and, if assignAndNotify returns true, calls
 * updateRunFlags(), which recomputes all three flags from all four runs. Rate setters share
 * setRate(), which also announces the total; appendThroughputSample() records that total, so the
 * rates have to be set before it is called.
 */
#include "app/activity_state.h"

#include "app/state_slice.h"

namespace quillborn::app {

ActivityState::ActivityState(QObject* parent) : QObject(parent) {}

void ActivityState::setBackupState(std::optional<BackupRunStateDTO> state) {
    // The run's own signal is passed to assignAndNotify, ahead of updateRunFlags(), so a slot
    // connected directly to it can still read the previous flags. Code that depends on a flag
    // should follow the flag's own signal.
    if (assignAndNotify(this, backupState_, std::move(state), &ActivityState::backupRunChanged)) {
        updateRunFlags();
    }
}

void ActivityState::setRestoreState(std::optional<RestoreRunStateDTO> state) {
    if (assignAndNotify(this, restoreState_, std::move(state), &ActivityState::restoreRunChanged)) {
        updateRunFlags();
    }
}

void ActivityState::setPhotosState(std::optional<PhotosBackupStateDTO> state) {
    if (assignAndNotify(this, photosState_, std::move(state), &ActivityState::photosBackupRunChanged)) {
        updateRunFlags();
    }
}

void ActivityState::setPhotosRestoreState(std::optional<PhotosRestoreStateDTO> state) {
    if (assignAndNotify(this, photosRestoreState_, std::move(state), &ActivityState::photosRestoreRunChanged)) {
        updateRunFlags();
    }
}

void ActivityState::updateRunFlags() {
    // These readings are taken before the first flag is announced, so both restore flags are
    // worked out from the same values. With a paused file restore that is not moving and no moving
    // Photos restore, isRestoreActive_ becomes true and isRestoreInProgress_ false.
    const bool fileRestoreMoves = restoreRun().isMoving();
    const bool fileRestorePaused = restoreState_ && restoreState_->kind == RestoreRunStateDTO::Kind::paused;
    const bool photosRestoreMoves = photosRestoreRun().isMoving();
    assignAndNotify(this, isBackupActive_, backupRun().isRunning() || photosBackupRun().isRunning(),
                    &ActivityState::isBackupActiveChanged);
    assignAndNotify(this, isRestoreInProgress_, fileRestoreMoves || photosRestoreMoves,
                    &ActivityState::isRestoreInProgressChanged);
    assignAndNotify(this, isRestoreActive_, fileRestoreMoves || fileRestorePaused || photosRestoreMoves,
                    &ActivityState::isRestoreActiveChanged);
}

// The total is a sum computed on request, so a change to one part must announce it too. With rates
// 100, 50 and 0, setting the last to 25 moves the total from 150 to 175.
void ActivityState::setRate(double& field, double rate, void (ActivityState::*changed)()) {
    if (assignAndNotify(this, field, rate, changed)) {
        emit totalBytesPerSecondChanged();
    }
}

void ActivityState::setBackupBytesPerSecond(double rate) {
    setRate(backupBytesPerSecond_, rate, &ActivityState::backupBytesPerSecondChanged);
}

void ActivityState::setRestoreBytesPerSecond(double rate) {
    setRate(restoreBytesPerSecond_, rate, &ActivityState::restoreBytesPerSecondChanged);
}

void ActivityState::setPhotosBytesPerSecond(double rate) {
    setRate(photosBytesPerSecond_, rate, &ActivityState::photosBytesPerSecondChanged);
}

void ActivityState::setBackupStartTime(QDateTime time) {
    assignAndNotify(this, backupStartTime_, std::move(time), &ActivityState::backupStartTimeChanged);
}

void ActivityState::setRestoreStartTime(QDateTime time) {
    assignAndNotify(this, restoreStartTime_, std::move(time), &ActivityState::restoreStartTimeChanged);
}

void ActivityState::appendThroughputSample() {
    throughputSamples_.append(totalBytesPerSecond());
    // One sample is added per call, so removing one is enough to hold the cap: with 60 stored, the
    // append makes 61 and the removal restores 60.
    if (throughputSamples_.size() > kThroughputSamples) {
        throughputSamples_.removeFirst();
    }
    emit throughputSamplesChanged();
}

void ActivityState::clearThroughputSamples() {
    // Clearing an empty list emits nothing, which makes repeated calls harmless to bound views.
    if (!throughputSamples_.isEmpty()) {
        throughputSamples_.clear();
        emit throughputSamplesChanged();
    }
}

void ActivityState::setNetworkConnected(bool connected) {
    assignAndNotify(this, isNetworkConnected_, connected, &ActivityState::isNetworkConnectedChanged);
}

// Changes this flag alone; the run states and rates keep their last values.
void ActivityState::setServiceReachable(bool reachable) {
    assignAndNotify(this, isServiceReachable_, reachable, &ActivityState::isServiceReachableChanged);
}

}  // namespace quillborn::app
