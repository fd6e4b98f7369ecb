#include "persistence/path_translator_gate.h"

#include <QMetaObject>

namespace quillborn {

bool PathTranslatorGate::Awaiter::await_ready() const noexcept {
    if (gate->held_) {
        return false;
    }
    gate->held_ = true;
    return true;
}

void PathTranslatorGate::Awaiter::await_suspend(std::coroutine_handle<> waiter) {
    gate->waiters_.push_back(waiter);
}

void PathTranslatorGate::release() {
    if (waiters_.empty()) {
        held_ = false;
        return;
    }
    // The gate stays held and passes to the next waiter. It resumes from the
    // event loop, not inside the releasing coroutine's frame teardown.
    const std::coroutine_handle<> next = waiters_.front();
    waiters_.pop_front();
    QMetaObject::invokeMethod(
        &context_, [next] { next.resume(); }, Qt::QueuedConnection);
}

}  // namespace quillborn
