// How the handler follows the network (scheduler, runs, the parking of
// Photos passes) and the volumes (selections on an unmounted disk).

#include "service/backup_handler.h"
#include "service/backup_schedule.h"
#include "service/error_text.h"
#include "service/volume_reactions.h"

namespace quillborn {

// Turns network and disk changes into actions on the scheduler, the file run and the Photos pass.
// pausedForOffline_ lets only a real change through: a loss stops the triggers, cancels a busy run
// and asks the parking object what to do, while a return starts a delayed reconnect task that
// checks the state anew before it starts work. The parking object only decides; applyParkingAction
// carries out its answer and keeps the countdown task. Delayed work locks the handler again after
// its sleep, since the handler may be gone by then. For an unmounted volume, the stored selections
// on it are looked up and reported.
void BackupHandler::handleNetworkChange(bool connected) {
    if (!connected) {
        if (pausedForOffline_) {
            return;
        }
        pausedForOffline_ = true;
        log_.notice(QStringLiteral("Network lost — pausing scheduler"));
        // A reconnect still waiting from an earlier return of the network must not restart the
        // scheduler now that the link is gone again.
        reconnectTask_.cancel();
        reconnectTask_ = SharedTask<void>();
        scheduler_.stop();
        // The watcher object is kept, so the next reload can start it again with fresh paths.
        stopFSWatcher(false);
        if (isRunBusy()) {
            // The handler is passed as a parameter, not captured: the closure dies at the end of
            // this statement, while parameters live on in the coroutine's frame.
            fireAndForget(
                [](std::shared_ptr<BackupHandler> self) -> QCoro::Task<void> {
                    co_await self->cancelBackup();
                    // cancelBackup reports idle before it waits for the run. This second idle
                    // follows the run's end, so a state sent in between does not remain the last
                    // one.
                    if (self->callbacks_.stateChanged) {
                        self->callbacks_.stateChanged(BackupRunStateDTO{});
                    }
                }(shared_from_this()),
                log_, QStringLiteral("cancel on network loss"));
        }
        applyParkingAction(photosParking_.networkDown());
        return;
    }
    if (!pausedForOffline_) {
        return;
    }
    pausedForOffline_ = false;
    log_.notice(QStringLiteral("Network restored — resuming scheduler in 5s"));
    // Applied at once, not after the reconnect delay, so a pending park countdown can be stopped
    // before it fires.
    applyParkingAction(photosParking_.networkUp());
    reconnectTask_.cancel();
    const Weak weak = weak_from_this();
    Clock* clock = seams_.clock;
    reconnectTask_ = SharedTask<void>::start(
        [weak, clock](CancellationToken token) { return reconnect(weak, clock, token); }, CancellationToken::none());
}

QCoro::Task<void> BackupHandler::reconnect(Weak weak, Clock* clock, CancellationToken token) {
    co_await clock->sleep(kReconnectDelay, token);
    {
        const std::shared_ptr<BackupHandler> self = weak.lock();
        // The network may have dropped again during the delay, or a newer reconnect may have
        // replaced this one.
        if (!self || self->pausedForOffline_ || token.isCancelled()) {
            co_return;
        }
    }
    bool runFiles = false;
    // Disarmed automation leaves out the scheduler and the file catch-up, but the Photos check at
    // the end is still made.
    if (const std::shared_ptr<BackupHandler> self = weak.lock(); !self->isAutomationArmed_) {
        self->log_.info(QStringLiteral("Network restored but automation is disarmed — leaving scheduler stopped"));
    } else {
        self->startScheduler();
        runFiles = true;
    }
    if (runFiles) {
        // The cancel begun at the loss may still be running, and startBackup refuses while it is.
        // The wait is bounded: after kReconnectCancelWaits rounds the code goes on regardless.
        for (int wait = 0; wait < kReconnectCancelWaits; ++wait) {
            const std::shared_ptr<BackupHandler> self = weak.lock();
            if (!self || !self->isCancelling_) {
                break;
            }
            co_await clock->sleep(kReconnectDelay, token);
        }
        const std::shared_ptr<BackupHandler> self = weak.lock();
        if (!self || token.isCancelled()) {
            co_return;
        }
        if (self->resolveClientId() && !self->isRunBusy()) {
            // A run that completed just now has done the work of a catch-up. Only completed runs
            // set this time, so a run cancelled by the outage does not suppress one.
            if (schedule::endedMomentsAgo(self->lastRunCompletedAt_, clock->now())) {
                self->log_.notice(QStringLiteral("Post-offline catchup skipped — a run completed moments ago"));
            } else {
                self->log_.notice(QStringLiteral("Post-offline catchup backup"));
                // Photos are left out here, because the parking object decides about them below.
                co_await self->startBackup(false, RunOrigin::postOffline);
            }
        }
    }
    const std::shared_ptr<BackupHandler> self = weak.lock();
    // Asked even when the file part was skipped; a pass restarts only if the parking object says
    // one is owed.
    if (self && self->photosParking_.shouldRunCatchup() && self->resolveClientId()) {
        self->log_.notice(QStringLiteral("Post-offline Photos catchup — parked pass owed a restart"));
        co_await self->startPhotosBackup(RunOrigin::postOffline);
    }
}

// May run again from parkDebounce, when a countdown ends and the parking object gives its next
// answer.
void BackupHandler::applyParkingAction(PhotosOfflineParking::Action action) {
    using Case = PhotosOfflineParking::Action::Case;
    switch (action.actionCase) {
    case Case::scheduleParkDebounce: {
        parkDebounceTask_.cancel();
        const Weak weak = weak_from_this();
        Clock* clock = seams_.clock;
        // The number travels with the countdown and comes back through debounceFired, so the
        // parking object can tell which countdown has fired.
        const std::uint64_t generation = action.generation;
        parkDebounceTask_ = SharedTask<void>::start(
            [weak, clock, generation](CancellationToken token) { return parkDebounce(weak, clock, generation, token); },
            CancellationToken::none());
        break;
    }
    case Case::parkPass:
        log_.notice(QStringLiteral("Offline sustained %1s — parking Photos pass"),
                    {log::pub(qint64(kParkDebounce.count()))});
        // Set before the cancel, so the flag is already there if the pass ends at once.
        photosCancelledForOffline_ = true;
        if (currentPhotosTask_) {
            currentPhotosTask_->cancel();
        }
        break;
    case Case::none:
        break;
    case Case::cancelParkDebounce:
        parkDebounceTask_.cancel();
        parkDebounceTask_ = SharedTask<void>();
        break;
    }
}

QCoro::Task<void> BackupHandler::parkDebounce(Weak weak, Clock* clock, std::uint64_t generation,
                                              CancellationToken token) {
    co_await clock->sleep(kParkDebounce, token);
    const std::shared_ptr<BackupHandler> self = weak.lock();
    if (!self || token.isCancelled()) {
        co_return;
    }
    // Cleared before the action is applied, since the action may store a new countdown in this
    // same field.
    self->parkDebounceTask_ = SharedTask<void>();
    self->applyParkingAction(self->photosParking_.debounceFired(generation));
}

// Needs a handler already owned by a shared_ptr. Called from the constructor, weak_from_this would
// be empty and both observers would do nothing.
void BackupHandler::installVolumeObservers() {
    const Weak weak = weak_from_this();
    // The raw this serves only to reach log_, and only after the lock has succeeded, when self
    // keeps the handler alive.
    volumeObservers_.append(QObject::connect(
        seams_.volumes, &platform::VolumeMonitor::volumeUnmounted, seams_.volumes, [weak, this](const QString& path) {
            if (const std::shared_ptr<BackupHandler> self = weak.lock()) {
                fireAndForget(self->handleVolumeUnmounted(path), log_, QStringLiteral("volume unmount"));
            }
        }));
    volumeObservers_.append(QObject::connect(seams_.volumes, &platform::VolumeMonitor::volumeMounted, seams_.volumes,
                                             [weak](const QString& path) {
                                                 if (const std::shared_ptr<BackupHandler> self = weak.lock()) {
                                                     self->handleVolumeMounted(path);
                                                 }
                                             }));
}

QCoro::Task<void> BackupHandler::handleVolumeUnmounted(QString path) {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    const std::optional<QString> clientId = resolveClientId();
    // An empty path names no volume, and without a client id there are no rows to look up.
    if (path.isEmpty() || !clientId) {
        co_return;
    }
    QList<SelectionPath> rows;
    try {
        rows = co_await seams_.stateDB->activeSelections(*clientId);
    } catch (const std::exception& error) {
        log_.error(QStringLiteral("handleVolumeUnmounted: stateDB.activeSelections failed: %1"),
                   {log::pub(errorText(error))});
        co_return;
    }
    const QStringList paths = volumes::selectionsOnVolume(rows, path);
    if (paths.isEmpty()) {
        co_return;
    }
    log_.error(QStringLiteral("Volume unmounted: %1 — %2 selection(s) now unreachable"),
               {log::pub(path), log::pub(qint64(paths.size()))});
    // The second argument is what the run events call replace; it is false here, as the list
    // covers the selections of this one volume only.
    if (callbacks_.selectionsNeedReauthorization) {
        callbacks_.selectionsNeedReauthorization(paths, false);
    }
}

// Only logs. Whether a selection can be reached again is found out by the next run, when it
// acquires access to the selections.
void BackupHandler::handleVolumeMounted(const QString& path) {
    if (!path.isEmpty()) {
        log_.info(QStringLiteral("Volume mounted: %1"), {log::pub(path)});
    }
}

}  // namespace quillborn
