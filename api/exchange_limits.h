#pragma once

// The idle and whole-exchange time limits of one HTTP exchange, watched on the
// session's clock by a coroutine on the session's thread. Both session
// backends use it: the Qt one records activity from its reply's signals, the
// transfer thread bumps a counter the watchdog reads when it wakes.

#include "core/cancellation.h"
#include "core/clock.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace quillborn {

// What an exchange's time limits watch, shared with their watchdog.
struct ExchangeTiming {
    explicit ExchangeTiming(std::chrono::nanoseconds start) : lastActivity(start) {}

    std::chrono::nanoseconds lastActivity;  // on the session's clock
    // Bumped by another thread on every movement when `countsActivity`; a
    // change seen when the watchdog wakes counts as activity at that moment.
    // Such a watchdog wakes every quarter of the idle limit, so the limit ends
    // at most a quarter late.
    bool countsActivity = false;
    std::atomic<std::uint64_t> activityCount{0};
    std::uint64_t seenActivityCount = 0;
    bool timedOut = false;
};

// Calls `abort` (after setting timing->timedOut) when the whole-exchange limit
// has passed, or when nothing has moved for the idle limit, on `clock`, unless
// `stop` fires first or `running` says the exchange has ended. Holds nothing of
// the exchange but shared state, so it may outlive the exchange by a moment.
QCoro::Task<void> enforceLimits(Clock& clock, std::chrono::milliseconds idle, std::chrono::milliseconds whole,
                                CancellationToken stop, std::function<bool()> running, std::function<void()> abort,
                                std::shared_ptr<ExchangeTiming> timing);

}  // namespace quillborn
