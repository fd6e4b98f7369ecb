#include "api/exchange_limits.h"

namespace quillborn {

namespace {

// How often per idle limit a watchdog reading an activity counter looks at it:
// the limit then ends at most a quarter late, for four timer wakes per limit.
constexpr int kActivityChecksPerIdleLimit = 4;

}  // namespace

QCoro::Task<void> enforceLimits(Clock& clock, std::chrono::milliseconds idle, std::chrono::milliseconds whole,
                                CancellationToken stop, std::function<bool()> running, std::function<void()> abort,
                                std::shared_ptr<ExchangeTiming> timing) {
    const std::chrono::nanoseconds end = Clock::deadlineAfter(clock.monotonic(), whole);
    try {
        for (;;) {
            std::chrono::nanoseconds wake = std::min(Clock::deadlineAfter(timing->lastActivity, idle), end);
            if (timing->countsActivity) {
                wake = std::min(wake, Clock::deadlineAfter(clock.monotonic(), idle / kActivityChecksPerIdleLimit));
            }
            co_await clock.sleepUntil(wake, stop);
            const std::chrono::nanoseconds now = clock.monotonic();
            const std::uint64_t count = timing->activityCount.load(std::memory_order_relaxed);
            if (count != timing->seenActivityCount) {
                timing->seenActivityCount = count;
                timing->lastActivity = now;
            }
            if (now >= end || now >= Clock::deadlineAfter(timing->lastActivity, idle)) {
                break;
            }
        }
    } catch (const CancelledError&) {
        co_return;
    }
    if (running()) {
        timing->timedOut = true;
        abort();
    }
}

}  // namespace quillborn
