#include "api/bandwidth_throttle.h"

#include <algorithm>
#include <cmath>

namespace quillborn {

BandwidthThrottle::BandwidthThrottle(Clock& clock, std::int64_t bytesPerSecond)
    : clock_(clock),
      bytesPerSecond_(bytesPerSecond),
      availableTokens_(bytesPerSecond),
      lastRefill_(clock.monotonic()) {}

void BandwidthThrottle::setRate(std::int64_t bytesPerSecond) {
    // The same rate again (a user's limit changed under a policy's cap) keeps
    // the bucket as it is: a refill there would be a burst the rate never allowed.
    if (bytesPerSecond == bytesPerSecond_)
        return;
    bytesPerSecond_ = bytesPerSecond;
    availableTokens_ = bytesPerSecond;
    lastRefill_ = clock_.monotonic();
}

void BandwidthThrottle::refill() {
    const std::int64_t rate = bytesPerSecond_;
    const auto now = clock_.monotonic();
    const double elapsed = Clock::seconds(now - lastRefill_);
    const double exact = double(rate) * elapsed;
    // Clamp to the bucket's capacity while still in floating point: a long idle
    // time or a huge rate must not overflow the integer conversion or the sum.
    std::int64_t add;
    if (!(exact < double(rate)))
        add = rate;
    else
        add = exact > 0 ? std::int64_t(exact) : 0;
    if (add <= 0)
        return;  // keep lastRefill so fractions of a byte add up
    availableTokens_ = add >= rate - availableTokens_ ? rate : availableTokens_ + add;
    lastRefill_ = now;
}

QCoro::Task<void> BandwidthThrottle::consume(std::int64_t bytes, CancellationToken token) {
    std::int64_t remaining = bytes;
    while (remaining > 0) {
        const std::int64_t rate = bytesPerSecond_;
        if (rate < 1)
            co_return;
        refill();
        const std::int64_t take = std::min(rate, remaining);
        if (availableTokens_ >= take) {
            availableTokens_ -= take;
            remaining -= take;
            continue;
        }
        const double wait = std::max(minimumWaitSeconds, double(take - availableTokens_) / double(rate));
        co_await clock_.sleep(std::chrono::nanoseconds(std::uint64_t(wait * 1e9)), token);
    }
}

}  // namespace quillborn
