#pragma once

// A transfer's speed from its cumulative byte counts: the bytes gained since
// the oldest sample of the last three seconds, over the time since then.
// Times are monotonic readings, so a change of the wall clock cannot make a
// rate jump or go negative.

#include <QtGlobal>
#include <chrono>
#include <deque>

namespace quillborn::app {

struct ByteSample {
    std::chrono::nanoseconds time;  // monotonic
    qint64 bytes = 0;
};

using ByteSamples = std::deque<ByteSample>;

// Records (now, bytes) and returns bytes per second, never negative.
double recordByteSample(ByteSamples& samples, std::chrono::nanoseconds now, qint64 bytes);

}  // namespace quillborn::app
