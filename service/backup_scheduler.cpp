/*
 * Runs one coroutine at a time that sleeps on the given clock and then asks its owner, through the
 * hooks, to start a backup. Starting picks the real-time loop or the timer loop, and stopping
 * cancels it. The loops are static and work on copies, reaching the scheduler only through a weak
 * pointer, because they may still be finishing when it is gone.
 */
#include "service/backup_scheduler.h"

#include <chrono>

namespace quillborn {
namespace {

std::chrono::nanoseconds secondsToWait(double seconds) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

}  // namespace

BackupScheduler::BackupScheduler(Clock& clock, Hooks hooks, log::Logger log)
    : clock_(clock), hooks_(std::move(hooks)), log_(std::move(log)), self_(std::make_shared<BackupScheduler*>(this)) {}

BackupScheduler::~BackupScheduler() {
    // Expires the loops' weak pointer before the cancel, so a loop that wakes because of it finds
    // no scheduler and ends without touching the members.
    self_.reset();
    stop();
}

void BackupScheduler::setSchedule(ScheduleMode mode, qint64 hour, qint64 weekday) {
    mode_ = mode;
    hour_ = hour;
    weekday_ = weekday;
}

void BackupScheduler::start() {
    if (task_.isValid()) {
        return;
    }
    log_.info(QStringLiteral("Starting scheduler: mode=%1"), {log::pub(rawValue(mode_))});
    // Copies for the loop, which must not use members through this. The clock is passed as a
    // pointer and therefore has to outlive the loop.
    Self self = self_;
    Clock* clock = &clock_;
    Hooks hooks = hooks_;
    log::Logger log = log_;
    const ScheduleMode mode = mode_;
    task_ = SharedTask<void>::start(
        [self, clock, hooks, log, mode](CancellationToken token) {
            if (mode == ScheduleMode::realtime) {
                return runPeriodicCatchup(self, clock, hooks, log, token);
            }
            return runTimer(self, clock, hooks, log, mode == ScheduleMode::weekly, token);
        },
        CancellationToken::none());
}

void BackupScheduler::stop() {
    if (task_.isValid()) {
        task_.cancel();
        // An empty task lets start() begin a new loop at once, even if the cancelled one has not
        // finished.
        task_ = SharedTask<void>();
    }
}

QCoro::Task<void> BackupScheduler::runPeriodicCatchup(Self self, Clock* clock, Hooks hooks, log::Logger log,
                                                      CancellationToken token) {
    co_await clock->sleep(schedule::kFirstCatchupDelay, token);
    for (;;) {
        if (token.isCancelled() || self.expired()) {
            co_return;
        }
        if (hooks.hasClient() && !hooks.isRunBusy()) {
            if (schedule::endedMomentsAgo(hooks.lastRunCompletedAt(), clock->now())) {
                log.info(QStringLiteral("Periodic catchup skipped — a run completed moments ago"));
            } else {
                log.notice(QStringLiteral("Periodic catchup backup triggered"));
                // The twelve hours below begin only when this call has returned.
                co_await hooks.startBackup(true, RunOrigin::periodic);
            }
        }
        co_await clock->sleep(schedule::kCatchupInterval, token);
    }
}

QCoro::Task<void> BackupScheduler::runTimer(Self self, Clock* clock, Hooks hooks, log::Logger log, bool weekly,
                                            CancellationToken token) {
    const QString scheduledText =
        weekly ? QStringLiteral("Weekly backup scheduled in %1s") : QStringLiteral("Daily backup scheduled in %1s");
    const QString triggeredText =
        weekly ? QStringLiteral("Weekly backup triggered") : QStringLiteral("Daily backup triggered");
    for (;;) {
        qint64 hour = 0;
        std::optional<qint64> weekday;
        {
            // Not held across a wait: holding it would not keep the scheduler alive.
            const std::shared_ptr<BackupScheduler*> alive = self.lock();
            if (token.isCancelled() || !alive) {
                co_return;
            }
            // Read just before the wait is computed, so a changed hour applies from the next round
            // and leaves a sleep under way alone.
            hour = (*alive)->hour_;
            if (weekly) {
                weekday = (*alive)->weekday_;
            }
        }
        const double seconds = schedule::secondsUntilNextRun(clock->now(), hooks.timeZone(), hour, weekday);
        log.info(scheduledText, {log::pub(qint64(seconds))});
        co_await clock->sleep(secondsToWait(seconds), token);
        if (token.isCancelled() || self.expired() || !hooks.hasClient() || hooks.isRunBusy()) {
            // Back at the top a cancelled or orphaned loop ends, while a busy or unregistered one
            // computes its next wait: the missed run is not made up.
            continue;
        }
        log.notice(triggeredText);
        co_await hooks.startBackup(true, weekly ? RunOrigin::weekly : RunOrigin::daily);
    }
}

}  // namespace quillborn
