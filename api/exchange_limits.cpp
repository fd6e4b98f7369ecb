#include "api/exchange_limits.h"

namespace quillborn {

QCoro::Task<void> enforceLimits(Clock& clock, std::chrono::milliseconds idle, std::chrono::milliseconds whole,
                                CancellationToken stop, std::function<bool()> running, std::function<void()> abort,
                                std::shared_ptr<ExchangeTiming> timing) {
    const std::chrono::nanoseconds end = Clock::deadlineAfter(clock.monotonic(), whole);
    try {
        for (;;) {
            const std::chrono::nanoseconds idleEnd = Clock::deadlineAfter(timing->lastActivity, idle);
            co_await clock.sleepUntil(std::min(idleEnd, end), stop);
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
