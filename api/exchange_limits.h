#pragma once

// The idle and whole-exchange time limits of a session's HTTP exchanges,
// watched on the session's clock from the session's thread. Both session
// backends use it: the Qt one records activity from its reply's signals, the
// transfer thread bumps a counter the watchdog reads when it wakes.
//
// One watchdog serves every exchange of a session: a single sleeper on the
// clock, woken for the earliest check any exchange needs. An exchange that
// ends only leaves the list; the sleeper is stopped when the list empties, so
// an idle session leaves nothing waiting on its clock. (A sleeper per exchange
// cost a timer, a cancellation and a thrown CancelledError per request.)

#include "core/cancellation.h"
#include "core/clock.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

namespace quillborn {

// What an exchange's time limits watch, shared with the watchdog.
struct ExchangeTiming {
    explicit ExchangeTiming(std::chrono::nanoseconds start) : lastActivity(start) {}

    std::chrono::nanoseconds lastActivity;  // on the session's clock
    // Bumped by another thread on every movement when `countsActivity`; a
    // change seen when the watchdog looks counts as activity at that moment.
    // Such an exchange is looked at every quarter of the idle limit, so the
    // limit ends at most a quarter late.
    bool countsActivity = false;
    std::atomic<std::uint64_t> activityCount{0};
    std::uint64_t seenActivityCount = 0;
    bool timedOut = false;
};

// Lives on the session's thread; `clock` must outlive it.
class ExchangeWatchdog {
    struct State;
    struct Entry {
        std::shared_ptr<ExchangeTiming> timing;
        std::chrono::nanoseconds end;        // the whole-exchange limit
        std::chrono::nanoseconds nextCheck;  // when the watchdog looks at it next
        std::function<bool()> running;
        std::function<void()> abort;
        bool done = false;  // its limit has passed: no longer looked at
    };

public:
    ExchangeWatchdog(Clock& clock, std::chrono::milliseconds idle, std::chrono::milliseconds whole);
    ~ExchangeWatchdog();

    ExchangeWatchdog(const ExchangeWatchdog&) = delete;
    ExchangeWatchdog& operator=(const ExchangeWatchdog&) = delete;

    // An exchange being watched; destroying it (or reset()) stops watching.
    class Watch {
    public:
        Watch() = default;
        ~Watch() { reset(); }
        Watch(Watch&& other) noexcept;
        Watch& operator=(Watch&& other) noexcept;
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        void reset();

    private:
        friend class ExchangeWatchdog;
        std::weak_ptr<State> state_;
        std::list<Entry>::iterator entry_;
    };

    // Calls `abort` (after setting timing->timedOut) once the whole-exchange
    // limit has passed since now, or nothing has moved for the idle limit,
    // unless the watch ends first or `running` says the exchange has ended.
    // `abort` runs on the session's thread from the watchdog's wake-up.
    [[nodiscard]] Watch watch(std::shared_ptr<ExchangeTiming> timing, std::function<bool()> running,
                              std::function<void()> abort);

private:
    static QCoro::Task<void> sleepBetweenChecks(std::shared_ptr<State> state);
    static void check(State& state);
    static void rouse(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
};

}  // namespace quillborn
