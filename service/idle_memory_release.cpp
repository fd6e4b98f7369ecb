/*
 * Each end of runs cancels the pending wait and starts a new one, which sleeps for the quiet time
 * and then calls the release. A run's start or the object's destruction only cancels.
 */
#include "service/idle_memory_release.h"

#include <utility>

namespace quillborn {

namespace {

// Touches nothing of its object after the sleep: the release is its own copy.
QCoro::Task<void> releaseAfterQuiet(Clock& clock, std::chrono::milliseconds quiet, std::function<void()> release,
                                    CancellationToken token) {
    try {
        co_await clock.sleep(quiet, token);
    } catch (const CancelledError&) {
        co_return;
    }
    release();
}

}  // namespace

IdleMemoryRelease::IdleMemoryRelease(Clock& clock, std::chrono::milliseconds quiet, std::function<void()> release)
    : clock_(clock), quiet_(quiet), release_(std::move(release)) {}

IdleMemoryRelease::~IdleMemoryRelease() {
    pending_.cancel();
}

void IdleMemoryRelease::runsEnded() {
    pending_.cancel();
    // The new wait needs its own token, since the old source was just cancelled.
    pending_ = CancellationSource();
    waiting_ = SharedTask<void>(releaseAfterQuiet(clock_, quiet_, release_, pending_.token()));
}

void IdleMemoryRelease::runStarted() {
    pending_.cancel();
}

}  // namespace quillborn
