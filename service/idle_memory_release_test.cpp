#include "service/idle_memory_release.h"

#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace idle_memory_release_test {

using namespace std::chrono_literals;

struct Released {
    FakeClock clock;
    int count = 0;
    IdleMemoryRelease release{clock, 1000ms, [this] { ++count; }};
};

TEST(IdleMemoryRelease, ReleasesOnceAfterAQuietWhileAndNeverWhileARunGoes) {
    Released r;
    r.release.runsEnded();
    r.clock.advance(999ms);
    EXPECT_EQ(r.count, 0);
    r.clock.advance(1ms);
    EXPECT_EQ(r.count, 1);
    r.clock.advance(10s);
    EXPECT_EQ(r.count, 1);

    // A run starting within the quiet while puts the release off until the
    // runs end again, and the quiet while counts from that end.
    r.release.runsEnded();
    r.clock.advance(500ms);
    r.release.runStarted();
    r.clock.advance(10s);
    EXPECT_EQ(r.count, 1);
    r.release.runsEnded();
    r.clock.advance(600ms);
    r.release.runsEnded();  // a short run came and went
    r.clock.advance(600ms);
    EXPECT_EQ(r.count, 1);
    r.clock.advance(400ms);
    EXPECT_EQ(r.count, 2);
}

TEST(IdleMemoryRelease, NothingIsReleasedOnceItIsGone) {
    FakeClock clock;
    int count = 0;
    {
        IdleMemoryRelease release(clock, 1000ms, [&count] { ++count; });
        release.runsEnded();
    }
    clock.advance(10s);
    EXPECT_EQ(count, 0);
}

}  // namespace idle_memory_release_test
}  // namespace quillborn
