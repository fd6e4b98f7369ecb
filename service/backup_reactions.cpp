/*
 * Stops automatic backup work when the network goes, brings it back in steps when the network
 * returns, and asks for re-authorisation of selections whose volume was unmounted. The flag
 * side_.pausedForOffline turns repeated reports of the same network state into no-ops. The way
 * back is one cancellable task, reconnect: scheduler first, then a file catch-up, then a Photos
 * pass still owed, and a new loss cancels it. It starts from a weak pointer and looks at the state
 * again after waiting, since the handler may have gone or the network dropped meanwhile.
 */
#include "service/backup_reactions.h"

#include "service/backup_schedule.h"
#include "service/error_text.h"
#include "service/volume_reactions.h"

namespace quillborn {

BackupReactions::BackupReactions(BackupSide& side, BackupRuns& runs, BackupTriggers& triggers, PhotosPasses& photos)
    : side_(side), runs_(runs), triggers_(triggers), photos_(photos) {}

BackupReactions::~BackupReactions() {
    // The connections have the volume monitor as their context object, so they would outlast this
    // object unless cut here.
    for (const QMetaObject::Connection& connection : volumeObservers_) {
        QObject::disconnect(connection);
    }
}

void BackupReactions::handleNetworkChange(bool connected) {
    if (!connected) {
        if (side_.pausedForOffline) {
            return;
        }
        // Set before the cancel below: a run that ends with an error while this is true can then
        // be reported as idle instead of failed.
        side_.pausedForOffline = true;
        side_.log.notice(QStringLiteral("Network lost — pausing scheduler"));
        // A loss within the 5 s delay must stop the pending restart, or it would go on beside the
        // stop below.
        cancelReconnect();
        triggers_.stopScheduler();
        triggers_.stopFSWatcher(false);
        if (runs_.isRunBusy()) {
            const std::weak_ptr<BackupReactions> weak = side_.watch(this);
            // The weak pointer is a parameter, not a capture: the lambda object dies at the end of
            // this statement, while parameters live on in the coroutine's frame.
            fireAndForget(
                [](std::weak_ptr<BackupReactions> weak) -> QCoro::Task<void> {
                    const std::shared_ptr<BackupReactions> self = weak.lock();
                    if (!self) {
                        co_return;
                    }
                    co_await self->runs_.cancelBackup();
                    self->side_.emitRunState(BackupRunStateDTO{});
                }(weak),
                side_.log, QStringLiteral("cancel on network loss"));
        }
        photos_.networkDown();
        return;
    }
    // Connected without an earlier loss, as a first report may be: nothing was stopped, so nothing
    // is restarted.
    if (!side_.pausedForOffline) {
        return;
    }
    side_.pausedForOffline = false;
    side_.log.notice(QStringLiteral("Network restored — resuming scheduler in 5s"));
    photos_.networkUp();
    reconnectTask_.cancel();
    const std::weak_ptr<BackupReactions> weak = side_.watch(this);
    Clock* clock = side_.seams.clock;
    reconnectTask_ = SharedTask<void>::start(
        [weak, clock](CancellationToken token) { return reconnect(weak, clock, token); }, CancellationToken::none());
}

void BackupReactions::cancelReconnect() {
    reconnectTask_.cancel();
    reconnectTask_ = SharedTask<void>();
}

// Holds the handler only between its waits: the loops end with it.
QCoro::Task<void> BackupReactions::reconnect(std::weak_ptr<BackupReactions> weak, Clock* clock,
                                             CancellationToken token) {
    co_await clock->sleep(kReconnectDelay, token);
    {
        const std::shared_ptr<BackupReactions> self = weak.lock();
        // The three reasons to give up after the delay: the handler is gone, the network dropped
        // again, or a newer reconnect or a loss cancelled this one.
        if (!self || self->side_.pausedForOffline || token.isCancelled()) {
            co_return;
        }
    }
    bool runFiles = false;
    if (const std::shared_ptr<BackupReactions> self = weak.lock(); !self->triggers_.isAutomationArmed()) {
        // Disarmed automation skips the scheduler and the file catch-up, yet the Photos part at
        // the end is still considered.
        self->side_.log.info(QStringLiteral("Network restored but automation is disarmed — leaving scheduler stopped"));
    } else {
        self->triggers_.startScheduler();
        runFiles = true;
    }
    // Waits at most 24 times 5 s, so two minutes. If the cancel is still not through by then, the
    // busy check in catchUpFiles decides.
    if (runFiles) {
        // A cancel still under way (the one the loss started) ends first.
        for (int wait = 0; wait < kReconnectCancelWaits; ++wait) {
            const std::shared_ptr<BackupReactions> self = weak.lock();
            if (!self || !self->runs_.isCancelling()) {
                break;
            }
            co_await clock->sleep(kReconnectDelay, token);
        }
        const std::shared_ptr<BackupReactions> self = weak.lock();
        if (!self || token.isCancelled()) {
            co_return;
        }
        co_await self->catchUpFiles();
    }
    const std::shared_ptr<BackupReactions> self = weak.lock();
    // Asked only now, after the waits and the file catch-up, so the decision rests on the parking
    // state of this moment.
    if (self && self->photos_.parking().shouldRunCatchup() && self->side_.resolveClientId()) {
        self->side_.log.notice(QStringLiteral("Post-offline Photos catchup — parked pass owed a restart"));
        co_await self->photos_.startPhotosBackup(RunOrigin::postOffline);
    }
}

QCoro::Task<void> BackupReactions::catchUpFiles() {
    // Checked here and not by the caller, because another run may have started during the waits.
    if (!side_.resolveClientId() || runs_.isRunBusy()) {
        co_return;
    }
    // A run that has just ended leaves little to catch up on, so a short network drop does not
    // cause a second run right after it.
    if (schedule::endedMomentsAgo(runs_.lastRunCompletedAt(), side_.seams.clock->now())) {
        side_.log.notice(QStringLiteral("Post-offline catchup skipped — a run completed moments ago"));
    } else {
        side_.log.notice(QStringLiteral("Post-offline catchup backup"));
        co_await runs_.startBackup(false, RunOrigin::postOffline);
    }
}

void BackupReactions::installVolumeObservers() {
    const std::weak_ptr<BackupReactions> weak = side_.watch(this);
    platform::VolumeMonitor* volumes = side_.seams.volumes;
    volumeObservers_.append(
        QObject::connect(volumes, &platform::VolumeMonitor::volumeUnmounted, volumes, [weak](const QString& path) {
            if (const std::shared_ptr<BackupReactions> self = weak.lock()) {
                fireAndForget(self->handleVolumeUnmounted(path), self->side_.log, QStringLiteral("volume unmount"));
            }
        }));
    volumeObservers_.append(
        QObject::connect(volumes, &platform::VolumeMonitor::volumeMounted, volumes, [weak](const QString& path) {
            if (const std::shared_ptr<BackupReactions> self = weak.lock()) {
                self->handleVolumeMounted(path);
            }
        }));
}

// Takes the path by value: the signal's string reference need not outlive the first suspension of
// this coroutine.
QCoro::Task<void> BackupReactions::handleVolumeUnmounted(QString path) {
    // Keeps the owner alive across the database read, since side_ is used again after it.
    const std::shared_ptr<void> alive = side_.keepAlive();
    const std::optional<QString> clientId = side_.resolveClientId();
    if (path.isEmpty() || !clientId) {
        co_return;
    }
    QList<SelectionPath> rows;
    try {
        rows = co_await side_.seams.stateDB->activeSelections(*clientId);
    } catch (const std::exception& error) {
        side_.log.error(QStringLiteral("handleVolumeUnmounted: stateDB.activeSelections failed: %1"),
                        {log::pub(errorText(error))});
        // Without the rows the affected selections are unknown, so nothing is sent.
        co_return;
    }
    const QStringList paths = volumes::selectionsOnVolume(rows, path);
    if (paths.isEmpty()) {
        co_return;
    }
    side_.log.error(QStringLiteral("Volume unmounted: %1 — %2 selection(s) now unreachable"),
                    {log::pub(path), log::pub(qint64(paths.size()))});
    // Sent with false because these are only the paths of one volume, unlike the full list a
    // finished run sends with replace = true.
    side_.emitReauthorization(paths, false);
}

void BackupReactions::handleVolumeMounted(const QString& path) {
    if (!path.isEmpty()) {
        side_.log.info(QStringLiteral("Volume mounted: %1"), {log::pub(path)});
    }
}

}  // namespace quillborn
