// Calls posted from another thread run on the home thread in order, and what
// they capture is released there, even while the home thread races the poster.

#include "core/home_thread_calls.h"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

namespace quillborn {
namespace home_thread_calls_test {

// Counts releases away from the thread that made it.
struct ReleaseWatch {
    QThread* home = QThread::currentThread();
    std::atomic<int> released{0};
    std::atomic<int> releasedAway{0};
};

struct Capture {
    explicit Capture(ReleaseWatch* watch) : watch(watch) {}
    ~Capture() {
        watch->released.fetch_add(1);
        if (QThread::currentThread() != watch->home) {
            watch->releasedAway.fetch_add(1);
        }
    }
    ReleaseWatch* watch;
};

TEST(HomeThreadCalls, CapturesAreReleasedOnTheHomeThreadWhileItRacesThePoster) {
    // The home thread drains as fast as it can, so it often runs and drops a
    // call before the poster's post() has returned.
    constexpr int kCalls = 20'000;
    ReleaseWatch watch;
    std::atomic<int> ran{0};
    {
        HomeThreadCalls calls;
        std::thread poster([&] {
            for (int i = 0; i < kCalls; ++i) {
                auto capture = std::make_shared<Capture>(&watch);
                calls.post([capture = std::move(capture), &ran] { ran.fetch_add(1); });
            }
        });
        while (ran.load() < kCalls) {
            calls.runPending();
        }
        poster.join();
    }
    EXPECT_EQ(watch.released.load(), kCalls);
    EXPECT_EQ(watch.releasedAway.load(), 0);
}

TEST(HomeThreadCalls, RunInTheOrderPostedAndWhatIsLeftRunsWhenTheyGo) {
    std::vector<int> order;
    {
        HomeThreadCalls calls;
        std::thread poster([&] {
            for (int i = 0; i < 3; ++i) {
                calls.post([&order, i] { order.push_back(i); });
            }
        });
        poster.join();
        calls.runPending();
        calls.post([&order] { order.push_back(3); });
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace home_thread_calls_test
}  // namespace quillborn
