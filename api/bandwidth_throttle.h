#pragma once

#include "core/cancellation.h"
#include "core/clock.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quillborn {

// A token bucket that paces transfer bytes to a rate shared by every transfer
// holding the same instance. The bucket holds at most one second's worth of
// bytes, so an idle period never saves up a burst larger than that.
//
// Main-thread object: every holder calls it from the main thread, and a caller
// waiting in consume() is suspended, never blocking the others. Only
// isLimited() may be asked from another thread (a transfer thread deciding
// whether it must ask the main thread before taking bytes).
class BandwidthThrottle {
public:
    // A rate below 1 means unlimited. The bucket starts full.
    explicit BandwidthThrottle(Clock& clock, std::int64_t bytesPerSecond = 0);
    virtual ~BandwidthThrottle() = default;

    BandwidthThrottle(const BandwidthThrottle&) = delete;
    BandwidthThrottle& operator=(const BandwidthThrottle&) = delete;

    // New rate and a full bucket of it; a waiting caller picks it up at its next step.
    virtual void setRate(std::int64_t bytesPerSecond);

    // Returns once `bytes` may be sent. Throws CancelledError when `token` is
    // cancelled while waiting; tokens taken before that stay taken.
    virtual QCoro::Task<void> consume(std::int64_t bytes, CancellationToken token);

    std::int64_t bytesPerSecond() const { return bytesPerSecond_; }
    // Whether consume() can make a caller wait at all; any thread.
    bool isLimited() const { return bytesPerSecond_.load(std::memory_order_relaxed) >= 1; }
    std::int64_t availableTokens() const { return availableTokens_; }

    // No wait is shorter than this, even when a single byte is missing.
    static constexpr double minimumWaitSeconds = 0.01;

private:
    void refill();

    Clock& clock_;
    std::atomic<std::int64_t> bytesPerSecond_;  // written on the main thread only
    std::int64_t availableTokens_;
    std::chrono::nanoseconds lastRefill_;
};

}  // namespace quillborn
