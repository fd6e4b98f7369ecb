#include "app/rate_window.h"

#include <algorithm>

namespace quillborn::app {

namespace {
// Three seconds smooths the bursts of chunked uploads yet follows a change
// of speed quickly; below half a second the division is mostly noise.
constexpr std::chrono::nanoseconds kWindow = std::chrono::seconds(3);
constexpr std::chrono::nanoseconds kShortestSpan = std::chrono::milliseconds(500);
}  // namespace

double recordByteSample(ByteSamples& samples, std::chrono::nanoseconds now, qint64 bytes) {
    samples.push_back({now, bytes});
    const std::chrono::nanoseconds cutoff = now - kWindow;
    while (!samples.empty() && samples.front().time < cutoff) {
        samples.pop_front();
    }
    if (samples.size() < 2) {
        return 0;
    }
    const std::chrono::nanoseconds span = now - samples.front().time;
    if (span < kShortestSpan) {
        return 0;
    }
    const qint64 gained = std::max<qint64>(bytes - samples.front().bytes, 0);
    return static_cast<double>(gained) / std::chrono::duration<double>(span).count();
}

}  // namespace quillborn::app
