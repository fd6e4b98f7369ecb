#include "core/clock.h"

#include <time.h>

#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <memory>

namespace quillborn {

namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// QTimer follows CLOCK_MONOTONIC, which stops while the computer is
// suspended. Waiting in slices and re-reading the boot-time clock between
// them lets a sleep end soon after a resume instead of a whole duration late.
constexpr milliseconds kMaxTimerSlice{10'000};

struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Waits for one timer slice or for the token, whichever comes first.
class SliceAwaiter {
public:
    SliceAwaiter(milliseconds slice, CancellationToken token) : slice_(slice), token_(std::move(token)) {}

    bool await_ready() noexcept {
        cancelled_ = token_.isCancelled();
        return cancelled_;
    }

    void await_suspend(std::coroutine_handle<> handle) {
        handle_ = handle;
        // The timer may not be deleted inside its own timeout signal, which is
        // where this coroutine resumes and ends.
        timer_.reset(new QTimer);
        timer_->setSingleShot(true);
        timer_->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] { wake(false); });
        timer_->start(slice_);
        registration_ = token_.onCancel([this] { wake(true); });
    }

    // Throws CancelledError when the token woke us.
    void await_resume() {
        registration_.reset();
        timer_.reset();
        if (cancelled_) {
            throw CancelledError();
        }
    }

private:
    void wake(bool cancelled) {
        if (resumed_) {
            return;
        }
        resumed_ = true;
        cancelled_ = cancelled;
        timer_->stop();
        handle_.resume();
    }

    milliseconds slice_;
    CancellationToken token_;
    std::coroutine_handle<> handle_;
    std::unique_ptr<QTimer, DeleteLater> timer_;
    CancellationRegistration registration_;
    bool resumed_ = false;
    bool cancelled_ = false;
};

}  // namespace

QCoro::Task<void> Clock::sleepUntil(nanoseconds deadline, CancellationToken token) {
    const nanoseconds now = monotonic();
    co_await sleep(deadline > now ? deadline - now : nanoseconds::zero(), std::move(token));
}

nanoseconds Clock::deadlineAfter(nanoseconds instant, nanoseconds duration) {
    if (duration > nanoseconds::zero() && instant > nanoseconds::max() - duration) {
        return nanoseconds::max();
    }
    if (duration < nanoseconds::zero() && instant < nanoseconds::min() - duration) {
        return nanoseconds::min();
    }
    return instant + duration;
}

double Clock::seconds(nanoseconds duration) {
    return std::chrono::duration<double>(duration).count();
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTimeUtc();
}

nanoseconds SystemClock::monotonic() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + nanoseconds(ts.tv_nsec);
}

QCoro::Task<void> SystemClock::sleep(nanoseconds duration, CancellationToken token) {
    token.throwIfCancelled();
    const nanoseconds deadline = deadlineAfter(monotonic(), duration);
    for (;;) {
        const nanoseconds remaining = deadline - monotonic();
        if (remaining <= nanoseconds::zero()) {
            co_return;
        }
        // Rounded up: waking a fraction early would only mean another slice.
        const auto slice = std::min(std::chrono::ceil<milliseconds>(remaining), kMaxTimerSlice);
        co_await SliceAwaiter(slice, token);
    }
}

}  // namespace quillborn
