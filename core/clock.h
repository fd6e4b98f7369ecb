#pragma once

// The injectable clock: wall time, a monotonic clock that keeps counting while
// the computer sleeps, and cancellable sleeps on that monotonic clock. Code
// takes a `Clock&`; the service passes a SystemClock, tests a FakeClock
// (core/testing/fake_clock.h) so that nothing waits for real time.

#include "core/cancellation.h"

#include <QtCore/qglobal.h>
#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <chrono>

namespace quillborn {

class Clock {
public:
    virtual ~Clock() = default;

    // Wall-clock time in UTC.
    virtual QDateTime now() const = 0;
    // Monotonic time since an arbitrary origin; keeps running through suspend.
    virtual std::chrono::nanoseconds monotonic() const = 0;
    // Suspends for `duration` of monotonic time. Throws CancelledError if the
    // token is cancelled before or during the sleep; a zero or negative
    // duration still checks the token.
    virtual QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) = 0;

    // Suspends until monotonic() reaches `deadline`.
    QCoro::Task<void> sleepUntil(std::chrono::nanoseconds deadline, CancellationToken token);

    // `instant + duration`, saturating instead of overflowing (a sleep of
    // nanoseconds::max() means "until cancelled").
    static std::chrono::nanoseconds deadlineAfter(std::chrono::nanoseconds instant, std::chrono::nanoseconds duration);

    // Convenience: the elapsed monotonic time as seconds (double), the unit
    // durations are reported in.
    static double seconds(std::chrono::nanoseconds duration);
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    // CLOCK_BOOTTIME.
    std::chrono::nanoseconds monotonic() const override;
    QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) override;
};

}  // namespace quillborn
