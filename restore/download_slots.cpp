#include "restore/download_slots.h"

#include <algorithm>

namespace quillborn {

struct DownloadSlots::State {
    int inFlight = 0;
    // The one waiting take(), if any; cleared before it is resumed, so it is
    // resumed once (by a release or by its cancellation).
    std::coroutine_handle<> waiter;

    void wake() {
        if (const std::coroutine_handle<> waiting = std::exchange(waiter, {}))
            waiting.resume();
    }
};

class DownloadSlots::Waiter {
public:
    Waiter(std::shared_ptr<State> state, CancellationToken cancel)
        : state_(std::move(state)), cancel_(std::move(cancel)) {}

    bool await_ready() const noexcept { return cancel_.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        state_->waiter = handle;
        std::weak_ptr<State> weak = state_;
        registration_ = cancel_.onCancel([weak, handle] {
            const std::shared_ptr<State> state = weak.lock();
            if (state && state->waiter == handle)
                state->wake();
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
}

void DownloadSlots::release() {
    --state_->inFlight;
    state_->wake();
}

}  // namespace quillborn
