#include "restore/download_slots.h"

#include <algorithm>
#include <deque>

namespace quillborn {

struct DownloadSlots::State {
    int inFlight = 0;
    // Waiting take()s, oldest first. One leaves the queue before it is
    // resumed, so it is resumed once (by a release or by its cancellation).
    std::deque<std::coroutine_handle<>> waiters;

    void wakeOldest() {
        if (waiters.empty())
            return;
        const std::coroutine_handle<> oldest = waiters.front();
        waiters.pop_front();
        oldest.resume();
    }

    void wake(std::coroutine_handle<> handle) {
        const auto found = std::find(waiters.begin(), waiters.end(), handle);
        if (found == waiters.end())
            return;
        waiters.erase(found);
        handle.resume();
    }
};

class DownloadSlots::Waiter {
public:
    Waiter(std::shared_ptr<State> state, CancellationToken cancel)
        : state_(std::move(state)), cancel_(std::move(cancel)) {}

    bool await_ready() const noexcept { return cancel_.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        state_->waiters.push_back(handle);
        std::weak_ptr<State> weak = state_;
        registration_ = cancel_.onCancel([weak, handle] {
            if (const std::shared_ptr<State> state = weak.lock())
                state->wake(handle);
        });
    }

    void await_resume() { registration_.reset(); }

private:
    std::shared_ptr<State> state_;
    CancellationToken cancel_;
    CancellationRegistration registration_;
};

DownloadSlots::DownloadSlots() : state_(std::make_shared<State>()) {}

int DownloadSlots::inFlight() const {
    return state_->inFlight;
}

QCoro::Task<void> DownloadSlots::take(std::function<int()> limit, CancellationToken cancel) {
    const std::shared_ptr<State> state = state_;
    while (state->inFlight >= std::max(1, limit())) {
        cancel.throwIfCancelled();
        co_await Waiter(state, cancel);
    }
    cancel.throwIfCancelled();
    ++state->inFlight;
    // Room for more (a raised limit): the next in line need not wait for another end.
    if (state->inFlight < std::max(1, limit()))
        state->wakeOldest();
}

QCoro::Task<void> DownloadSlots::waitForRoom(int room, std::function<int()> limit, CancellationToken cancel) {
    const std::shared_ptr<State> state = state_;
    // More room than the limit holds is never there: the whole limit will do.
    while (state->inFlight + std::min(room, std::max(1, limit())) > std::max(1, limit())) {
        cancel.throwIfCancelled();
        co_await Waiter(state, cancel);
    }
    cancel.throwIfCancelled();
    // Still room after this one: the next in line need not wait for another end.
    if (state->inFlight < std::max(1, limit()))
        state->wakeOldest();
}

void DownloadSlots::release() {
    --state_->inFlight;
    state_->wakeOldest();
}

}  // namespace quillborn
