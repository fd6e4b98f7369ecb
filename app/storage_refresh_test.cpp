// Storage refreshes coalesce into one query in flight plus one follow-up,
// and a reset voids whatever is in flight.

#include "app/testing/app_test_bed.h"

#include <gtest/gtest.h>

namespace quillborn::app {
namespace {

using Kind = EngineCommand::Kind;

// Just the used amount varies, out of a total of 100, so the number found later tells which reply
// was stored.
response::StorageInfo figures(qint64 used) {
    return {.value = {.used = used, .usedBackup = used, .total = 100, .available = 100 - used}};
}

class StorageRefreshTest : public ::testing::Test {
protected:
    // With no automatic answer, storage queries pile up in heldCalls and each test decides when a
    // reply arrives.
    void SetUp() override { bed.service.answerFor(Kind::getStorageInfo, std::nullopt); }

    // Calls are numbered from 0 in order of arrival; wait until the call is held before answering
    // it.
    void answer(int call, qint64 used) { bed.service.reply(bed.service.heldCalls.at(call), figures(used)); }

    AppTestBed bed;
};

// Three requests join while query 0 is out. Its reply of 10 releases them and sets off one shared
// follow-up, and the starter ends only when that follow-up brings 20.
TEST_F(StorageRefreshTest, RequestsDuringAQueryCostOneFollowUp) {
    auto starter = bed.startTask(bed.manager().requestStorageRefresh());
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.heldCalls.size() == 1; }));
    auto late1 = bed.startTask(bed.manager().requestStorageRefresh());
    auto late2 = bed.startTask(bed.manager().requestStorageRefresh());
    auto late3 = bed.startTask(bed.manager().requestStorageRefresh());
    // Lets pending work run first, so that a surplus query would show in the count.
    bed.settle();
    EXPECT_EQ(bed.service.count(Kind::getStorageInfo), 1);

    answer(0, 10);
    ASSERT_TRUE(bed.pumpUntil([&] { return late1->done && late2->done && late3->done; }));
    EXPECT_EQ(bed.manager().storage().storageInfo()->used, 10);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.heldCalls.size() == 2; }));
    EXPECT_FALSE(starter->done);

    answer(1, 20);
    ASSERT_TRUE(bed.pumpUntil([&] { return starter->done; }));
    EXPECT_EQ(bed.manager().storage().storageInfo()->used, 20);
    bed.settle();
    EXPECT_EQ(bed.service.count(Kind::getStorageInfo), 2);
}

TEST_F(StorageRefreshTest, ResetVoidsTheQueryInFlightAndItsFollowUp) {
    auto voided = bed.startTask(bed.manager().requestStorageRefresh());
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.heldCalls.size() == 1; }));
    auto joined = bed.startTask(bed.manager().requestStorageRefresh());
    bed.manager().resetStorageInfo();

    // A request after the reset starts its own query at once.
    auto fresh = bed.startTask(bed.manager().requestStorageRefresh());
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.heldCalls.size() == 2; }));
    // The late reply ends both waiting tasks, but its figures must not be stored, since they
    // predate the reset.
    answer(0, 10);
    ASSERT_TRUE(bed.pumpUntil([&] { return voided->done && joined->done; }));
    EXPECT_FALSE(bed.manager().storage().storageInfo().has_value());
    answer(1, 30);
    ASSERT_TRUE(bed.pumpUntil([&] { return fresh->done; }));
    EXPECT_EQ(bed.manager().storage().storageInfo()->used, 30);
    bed.settle();
    // The two are the voided query and the fresh one; a third would mean that the joined request
    // still got its follow-up.
    EXPECT_EQ(bed.service.count(Kind::getStorageInfo), 2);
}

}  // namespace
}  // namespace quillborn::app
