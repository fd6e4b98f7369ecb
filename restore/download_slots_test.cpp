// Room among a restore run's files in flight: a wait for several places at
// once, as the run takes files in groups once it is full.

#include "restore/download_slots.h"

#include "core/shared_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillborn {
namespace download_slots_test {

// Waits for `room` places under `limit` and notes when it returns.
QCoro::Task<void> waitThenNote(DownloadSlots* places, int room, std::function<int()> limit,
                               std::shared_ptr<bool> done) {
    co_await places->waitForRoom(room, limit, CancellationToken::none());
    *done = true;
}

QCoro::Task<void> takeOne(DownloadSlots* places, std::function<int()> limit) {
    co_await places->take(limit, CancellationToken::none());
}

}  // namespace download_slots_test

using namespace download_slots_test;

TEST(DownloadSlots, AWaitForRoomReturnsOnlyOnceThatManyPlacesAreFreeAndTakesNone) {
    DownloadSlots places;
    int limit = 4;
    const std::function<int()> currentLimit = [&limit] { return limit; };
    for (int i = 0; i < 4; ++i)
        SharedTask<void> taken(takeOne(&places, currentLimit));
    ASSERT_EQ(places.inFlight(), 4);

    const auto done = std::make_shared<bool>(false);
    const SharedTask<void> waiting(waitThenNote(&places, 3, currentLimit, done));
    places.release();
    places.release();
    EXPECT_FALSE(*done) << "two free places are not room for three";
    places.release();
    EXPECT_TRUE(*done);
    EXPECT_EQ(places.inFlight(), 1);
}

TEST(DownloadSlots, AWaitForMoreRoomThanTheLimitHoldsWaitsForTheWholeLimit) {
    DownloadSlots places;
    const std::function<int()> limit = [] { return 2; };
    SharedTask<void> first(takeOne(&places, limit));
    SharedTask<void> second(takeOne(&places, limit));

    const auto done = std::make_shared<bool>(false);
    const SharedTask<void> waiting(waitThenNote(&places, 10, limit, done));
    places.release();
    EXPECT_FALSE(*done);
    places.release();
    EXPECT_TRUE(*done);
    EXPECT_EQ(places.inFlight(), 0);
}

}  // namespace quillborn
