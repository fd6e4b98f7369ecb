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
QCoro::Task<void> waitThenNote(DownloadSlots* slots, int room, std::function<int()> limit, std::shared_ptr<bool> done) {
    co_await slots->waitForRoom(room, limit, CancellationToken::none());
    *done = true;
}

QCoro::Task<void> takeOne(DownloadSlots* slots, std::function<int()> limit) {
    co_await slots->take(limit, CancellationToken::none());
}

}  // namespace download_slots_test

using namespace download_slots_test;

TEST(DownloadSlots, AWaitForRoomReturnsOnlyOnceThatManyPlacesAreFreeAndTakesNone) {
    DownloadSlots slots;
    int limit = 4;
    const std::function<int()> currentLimit = [&limit] { return limit; };
    for (int i = 0; i < 4; ++i)
        SharedTask<void> taken(takeOne(&slots, currentLimit));
    ASSERT_EQ(slots.inFlight(), 4);

    const auto done = std::make_shared<bool>(false);
    const SharedTask<void> waiting(waitThenNote(&slots, 3, currentLimit, done));
    slots.release();
    slots.release();
    EXPECT_FALSE(*done) << "two free places are not room for three";
    slots.release();
    EXPECT_TRUE(*done);
    EXPECT_EQ(slots.inFlight(), 1);
}

TEST(DownloadSlots, AWaitForMoreRoomThanTheLimitHoldsWaitsForTheWholeLimit) {
    DownloadSlots slots;
    const std::function<int()> limit = [] { return 2; };
    SharedTask<void> first(takeOne(&slots, limit));
    SharedTask<void> second(takeOne(&slots, limit));

    const auto done = std::make_shared<bool>(false);
    const SharedTask<void> waiting(waitThenNote(&slots, 10, limit, done));
    slots.release();
    EXPECT_FALSE(*done);
    slots.release();
    EXPECT_TRUE(*done);
    EXPECT_EQ(slots.inFlight(), 0);
}

}  // namespace quillborn
