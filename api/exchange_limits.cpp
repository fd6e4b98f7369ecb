#include "api/exchange_limits.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace quillborn {

namespace {

using std::chrono::nanoseconds;

// How often per idle limit an exchange read through an activity counter is
// looked at: the limit then ends at most a quarter late.
constexpr int kActivityChecksPerIdleLimit = 4;

}  // namespace

struct ExchangeWatchdog::State {
    State(Clock& clock, std::chrono::milliseconds idle, std::chrono::milliseconds whole)
        : clock(clock), idle(idle), whole(whole) {}

    Clock& clock;
    const std::chrono::milliseconds idle;
    const std::chrono::milliseconds whole;
    std::list<Entry> entries;
    bool sleeperAlive = false;  // the sleeping coroutine runs (asleep or checking)
    nanoseconds wakeAt{0};      // when it wakes, while asleep
    CancellationSource stopSleep;
    bool closed = false;  // the watchdog is gone

    // The next instant `entry` needs looking at, seen at `now`.
    nanoseconds nextCheckOf(const Entry& entry, nanoseconds now) const {
        nanoseconds next = std::min(Clock::deadlineAfter(entry.timing->lastActivity, idle), entry.end);
        if (entry.timing->countsActivity) {
            next = std::min(next, Clock::deadlineAfter(now, idle / kActivityChecksPerIdleLimit));
        }
        return next;
    }

    std::optional<nanoseconds> earliestCheck() const {
        std::optional<nanoseconds> earliest;
        for (const Entry& entry : entries) {
            if (!entry.done && (!earliest || entry.nextCheck < *earliest)) {
                earliest = entry.nextCheck;
            }
        }
        return earliest;
    }
};

ExchangeWatchdog::ExchangeWatchdog(Clock& clock, std::chrono::milliseconds idle, std::chrono::milliseconds whole)
    : state_(std::make_shared<State>(clock, idle, whole)) {}

ExchangeWatchdog::~ExchangeWatchdog() {
    state_->closed = true;
    state_->stopSleep.cancel();
}

ExchangeWatchdog::Watch::Watch(Watch&& other) noexcept : state_(std::move(other.state_)), entry_(other.entry_) {
    other.state_.reset();
}

ExchangeWatchdog::Watch& ExchangeWatchdog::Watch::operator=(Watch&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        entry_ = other.entry_;
        other.state_.reset();
    }
    return *this;
}

void ExchangeWatchdog::Watch::reset() {
    const std::shared_ptr<State> state = std::exchange(state_, {}).lock();
    if (!state || state->closed) {
        return;
    }
    state->entries.erase(entry_);
    if (!state->earliestCheck()) {
        // Nothing left to watch: no sleeper stays behind on the clock.
        state->stopSleep.cancel();
    }
}

ExchangeWatchdog::Watch ExchangeWatchdog::watch(std::shared_ptr<ExchangeTiming> timing, std::function<bool()> running,
                                                std::function<void()> abort) {
    const nanoseconds now = state_->clock.monotonic();
    Entry entry{std::move(timing), Clock::deadlineAfter(now, state_->whole), nanoseconds{0}, std::move(running),
                std::move(abort)};
    entry.nextCheck = state_->nextCheckOf(entry, now);
    Watch watch;
    watch.state_ = state_;
    watch.entry_ = state_->entries.insert(state_->entries.end(), std::move(entry));
    rouse(state_);
    return watch;
}

// Starts the sleeper, or makes it sleep again when a new exchange needs
// looking at before it would wake.
void ExchangeWatchdog::rouse(const std::shared_ptr<State>& state) {
    if (!state->sleeperAlive) {
        QCoro::Task<void> detached = sleepBetweenChecks(state);
        return;
    }
    const std::optional<nanoseconds> earliest = state->earliestCheck();
    if (earliest && *earliest < state->wakeAt) {
        state->stopSleep.cancel();
    }
}

QCoro::Task<void> ExchangeWatchdog::sleepBetweenChecks(std::shared_ptr<State> state) {
    state->sleeperAlive = true;
    for (;;) {
        const std::optional<nanoseconds> earliest = state->earliestCheck();
        if (state->closed || !earliest) {
            break;
        }
        state->wakeAt = *earliest;
        state->stopSleep = CancellationSource();
        const CancellationToken token = state->stopSleep.token();
        const nanoseconds now = state->clock.monotonic();
        const nanoseconds duration = *earliest > now ? *earliest - now : nanoseconds::zero();
        bool interrupted = false;
        try {
            co_await state->clock.sleep(duration, token);
        } catch (const CancelledError&) {
            // The exchanges changed (or the watchdog went): look again.
            interrupted = true;
        }
        if (!interrupted && !state->closed) {
            check(*state);
        }
    }
    state->sleeperAlive = false;
}

// Looks at every exchange whose check is due; those past a limit are aborted
// after the list has been walked, since an abort may end exchanges (and their
// watches) at once.
void ExchangeWatchdog::check(State& state) {
    const nanoseconds now = state.clock.monotonic();
    struct Expired {
        std::function<bool()> running;
        std::function<void()> abort;
        std::shared_ptr<ExchangeTiming> timing;
    };
    std::vector<Expired> expired;
    for (Entry& entry : state.entries) {
        if (entry.done || entry.nextCheck > now) {
            continue;
        }
        ExchangeTiming& timing = *entry.timing;
        const std::uint64_t count = timing.activityCount.load(std::memory_order_relaxed);
        if (count != timing.seenActivityCount) {
            timing.seenActivityCount = count;
            timing.lastActivity = now;
        }
        if (now >= entry.end || now >= Clock::deadlineAfter(timing.lastActivity, state.idle)) {
            entry.done = true;
            expired.push_back({std::move(entry.running), std::move(entry.abort), entry.timing});
        } else {
            entry.nextCheck = state.nextCheckOf(entry, now);
        }
    }
    for (const Expired& exchange : expired) {
        if (exchange.running()) {
            exchange.timing->timedOut = true;
            exchange.abort();
        }
    }
}

}  // namespace quillborn
