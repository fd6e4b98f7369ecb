/*
 * Feeds recordByteSample scripted clock readings and cumulative byte counts, checking after each
 * step both the returned rate and how many samples the deque still holds.
 */
#include "app/rate_window.h"

#include <gtest/gtest.h>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;

TEST(RateWindowTest, RateComesFromTheOldestSampleOfTheLastThreeSeconds) {
    struct Step {
        std::chrono::milliseconds at;
        qint64 bytes;
        double rate;
        size_t kept;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // At 2000ms the oldest sample is still the one at 0ms, so 3000000 bytes over 2 s gives
    // 1500000. After the clock is set back the span is -4 s, below the shortest span, so the rate
    // is 0.
    const Case cases[] = {
        {"first sample", {{0ms, 100, 0, 1}}},
        {"span below half a second", {{0ms, 0, 0, 1}, {400ms, 1000, 0, 2}}},
        {"three samples", {{0ms, 0, 0, 1}, {1000ms, 1000000, 1000000, 2}, {2000ms, 3000000, 1500000, 3}}},
        {"gap drops the window", {{0ms, 0, 0, 1}, {10000ms, 500, 0, 1}}},
        {"exactly three seconds stays", {{0ms, 0, 0, 1}, {3000ms, 3000, 1000, 2}}},
        {"falling count", {{0ms, 1000, 0, 1}, {1000ms, 10, 0, 2}}},
        {"clock set back", {{5000ms, 0, 0, 1}, {1000ms, 100, 0, 2}}},
    };
    for (const Case& c : cases) {
        ByteSamples samples;
        for (const Step& step : c.steps) {
            EXPECT_DOUBLE_EQ(recordByteSample(samples, step.at, step.bytes), step.rate) << c.name;
            EXPECT_EQ(samples.size(), step.kept) << c.name;
        }
    }
}

}  // namespace
}  // namespace quillborn::app
