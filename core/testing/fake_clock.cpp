/*
 * Simulated time held in a shared State: a wall-clock base and offset, a monotonic reading and an
 * ordered map of suspended coroutines. sleep() parks its caller in that map through Awaiter;
 * advance() or a cancelled token takes the entry out before resuming it, so the two cannot both
 * wake the same sleeper. Sleeping coroutines hold the State itself, cancel callbacks only a weak
 * pointer to it.
 */
#include "core/testing/fake_clock.h"

#include <algorithm>

namespace quillborn {

using std::chrono::nanoseconds;

namespace {
constexpr nanoseconds kStartMonotonic = std::chrono::seconds(1000);
}

struct FakeClock::State {
    struct Sleeper {
        std::coroutine_handle<> handle;
        // Points into the Awaiter, which lives in the suspended coroutine's frame, so it must not
        // be touched after the handle is resumed.
        bool* cancelled;
    };
    // (deadline, sequence): deadline order, then the order of sleeping.
    using Key = std::pair<nanoseconds, std::uint64_t>;

    QDateTime wallBase;
    nanoseconds wallOffset{0};
    nanoseconds monotonic{kStartMonotonic};
    std::map<Key, Sleeper> sleepers;
    std::uint64_t nextSequence = 0;

    // Ignores instants in the past: a woken sleeper may itself advance the clock, and the outer
    // advance() must not pull time back.
    void moveTo(nanoseconds instant) {
        if (instant > monotonic) {
            // Needs the old monotonic reading, so it comes before the assignment.
            wallOffset += instant - monotonic;
            monotonic = instant;
        }
    }
};

class FakeClock::Awaiter {
public:
    Awaiter(std::shared_ptr<State> state, nanoseconds deadline, CancellationToken token)
        : state_(std::move(state)), deadline_(deadline), token_(std::move(token)) {}

    bool await_ready() noexcept {
        cancelled_ = token_.isCancelled();
        return cancelled_;
    }

    void await_suspend(std::coroutine_handle<> handle) {
        const State::Key key{deadline_, state_->nextSequence++};
        state_->sleepers.emplace(key, State::Sleeper{handle, &cancelled_});
        std::weak_ptr<State> weak = state_;
        registration_ = token_.onCancel([weak, key] {
            auto state = weak.lock();
            if (!state) {
                return;
            }
            // Finds nothing once advance() has taken the sleeper; sequence numbers are not reused,
            // so a stale key cannot match a later one.
            auto it = state->sleepers.find(key);
            if (it == state->sleepers.end()) {
                return;
            }
            // Copied and erased first, because resume() may change the map or destroy the frame
            // holding the flag. The flag is set before resuming since await_resume() reads it.
            const auto sleeper = it->second;
            state->sleepers.erase(it);
            *sleeper.cancelled = true;
            sleeper.handle.resume();
        });
    }

    void await_resume() {
        registration_.reset();
        if (cancelled_) {
            throw CancelledError();
        }
    }

private:
    std::shared_ptr<State> state_;
    nanoseconds deadline_;
    CancellationToken token_;
    CancellationRegistration registration_;
    bool cancelled_ = false;
};

FakeClock::FakeClock() : FakeClock(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)) {}

FakeClock::FakeClock(QDateTime start) : state_(std::make_shared<State>()) {
    state_->wallBase = start.toUTC();
}

// Sleepers still waiting are abandoned: they are never resumed.
FakeClock::~FakeClock() = default;

QDateTime FakeClock::now() const {
    // Cuts to whole milliseconds only for the result; the offset keeps the rest, so two steps of
    // 600 µs read as 1 ms.
    return state_->wallBase.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(state_->wallOffset).count());
}

nanoseconds FakeClock::monotonic() const {
    return state_->monotonic;
}

QCoro::Task<void> FakeClock::sleep(nanoseconds duration, CancellationToken token) {
    token.throwIfCancelled();
    if (duration <= nanoseconds::zero()) {
        co_return;
    }
    // The state, not `this`: the clock may go away while we sleep.
    auto state = state_;
    co_await Awaiter(state, deadlineAfter(state->monotonic, duration), std::move(token));
}

void FakeClock::advance(nanoseconds step) {
    auto state = state_;
    const nanoseconds target = deadlineAfter(state->monotonic, std::max(step, nanoseconds::zero()));
    // Looks at the map afresh each turn, as woken code may add or cancel sleepers. With a target
    // of 1002 s and sleepers due at 1001 s and 1003 s, the first wakes at 1001 s and the second
    // stays.
    while (!state->sleepers.empty() && state->sleepers.begin()->first.first <= target) {
        auto node = state->sleepers.extract(state->sleepers.begin());
        state->moveTo(node.key().first);
        node.mapped().handle.resume();
    }
    state->moveTo(target);
}

bool FakeClock::advanceToNextSleeper() {
    const auto next = nextDeadline();
    if (!next) {
        return false;
    }
    advance(*next - state_->monotonic);
    return true;
}

void FakeClock::setNow(QDateTime now) {
    state_->wallBase = now.toUTC();
    state_->wallOffset = nanoseconds::zero();
}

std::size_t FakeClock::sleeperCount() const {
    return state_->sleepers.size();
}

std::optional<nanoseconds> FakeClock::nextDeadline() const {
    if (state_->sleepers.empty()) {
        return std::nullopt;
    }
    return state_->sleepers.begin()->first.first;
}

}  // namespace quillborn
