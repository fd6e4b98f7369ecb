#include "core/freed_memory.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace quillborn {
namespace freed_memory_test {

// Counts its live copies, so a test sees exactly which items were destroyed.
struct Counted {
    static inline int alive = 0;
    Counted() { ++alive; }
    Counted(const Counted&) { ++alive; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --alive; }
};

TEST(FreedMemoryTest, FreeInPortionsDestroysEveryItem) {
    for (const qsizetype size : {qsizetype(0), qsizetype(1), kFreedPortion, 2 * kFreedPortion + 7}) {
        QList<Counted> items(size);
        ASSERT_EQ(Counted::alive, size);
        freeInPortions(items);
        EXPECT_TRUE(items.isEmpty()) << size;
        EXPECT_EQ(items.capacity(), 0) << size;
        EXPECT_EQ(Counted::alive, 0) << size;
    }
}

TEST(FreedMemoryTest, FreeInPortionsEmptiesAVectorAndItsBuffer) {
    for (const std::size_t size :
         {std::size_t(0), std::size_t(1), std::size_t(kFreedPortion), 2 * std::size_t(kFreedPortion) + 7}) {
        std::vector<Counted> items(size);
        ASSERT_EQ(Counted::alive, int(size));
        freeInPortions(items);
        EXPECT_TRUE(items.empty()) << size;
        EXPECT_EQ(items.capacity(), 0u) << size;
        EXPECT_EQ(Counted::alive, 0) << size;
    }
}

// A list another holder shares is not copied to be emptied: the holder keeps
// every item, and this reference lets go.
TEST(FreedMemoryTest, FreeInPortionsLeavesASharedListToItsOtherHolder) {
    QList<QString> items;
    for (int at = 0; at < 3 * int(kFreedPortion); ++at) {
        items.append(QString::number(at));
    }
    const QList<QString> kept = items;
    freeInPortions(items);
    EXPECT_TRUE(items.isEmpty());
    ASSERT_EQ(kept.size(), 3 * kFreedPortion);
    EXPECT_EQ(kept.front(), QStringLiteral("0"));
    EXPECT_EQ(kept.back(), QString::number(3 * kFreedPortion - 1));
    EXPECT_TRUE(kept.isDetached());
}

TEST(FreedMemoryTest, FreeInPortionsEmptiesAHashAndASet) {
    for (const int size : {0, 1, int(kFreedPortion), 2 * int(kFreedPortion) + 7}) {
        QHash<int, Counted> table;
        QSet<QString> names;
        for (int key = 0; key < size; ++key) {
            table.insert(key, Counted());
            names.insert(QString::number(key));
        }
        ASSERT_EQ(Counted::alive, size);
        freeInPortions(table);
        freeInPortions(names);
        EXPECT_TRUE(table.isEmpty()) << size;
        EXPECT_TRUE(names.isEmpty()) << size;
        EXPECT_EQ(Counted::alive, 0) << size;
    }
    QSet<QString> names{QStringLiteral("a"), QStringLiteral("b")};
    const QSet<QString> kept = names;
    freeInPortions(names);
    EXPECT_TRUE(names.isEmpty());
    EXPECT_EQ(kept, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

#ifdef __GLIBC__
// Bytes the heap holds in its fast bins: freed small blocks not yet merged.
std::size_t unmergedBytes() {
    return ::mallinfo2().fsmblks;
}

// The merge empties the fast bins on the calling thread, so no other thread's
// next large allocation has them to merge.
TEST(FreedMemoryTest, MergeLeavesNoUnmergedSmallBlocks) {
    constexpr int kBlocks = 20'000;
    constexpr std::size_t kBlockSize = 40;
    std::vector<void*> blocks(kBlocks);
    for (void*& block : blocks) {
        block = std::malloc(kBlockSize);
    }
    // Freed from the back, so no block's neighbour is already free.
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
        std::free(*block);
    }
    if (unmergedBytes() < kBlocks / 2 * kBlockSize) {
        GTEST_SKIP() << "this allocator keeps no fast bins";
    }
    mergeFreedSmallBlocks();
    EXPECT_LT(unmergedBytes(), 4096u);
}

// A worker's arena hands its freed top back as the worker frees, so the trim
// (which reaches the top of the main arena only) has nothing left there. The
// large block freed first is what made glibc raise its trim threshold past
// the rest and keep it all. In a process of its own, so that no earlier
// test's frees or thresholds decide it.
TEST(FreedMemoryDeathTest, AWorkerGivesBackWhatItFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator replaces glibc's arenas, which this measures";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            shapeHeapForThreads();
            constexpr std::size_t kMiB = 1 << 20;
            const std::size_t before = ::mallinfo2().arena;
            std::size_t taken = 0;
            std::thread([&taken] {
                void* large = std::malloc(20 * kMiB);
                std::memset(large, 1, 20 * kMiB);
                std::free(large);
                std::vector<void*> blocks(96);
                for (void*& block : blocks) {
                    block = std::malloc(256 * 1024);
                    std::memset(block, 1, 256 * 1024);
                }
                taken = ::mallinfo2().arena;
                for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
                    std::free(*block);
                }
            }).join();
            const std::size_t after = ::mallinfo2().arena;
            std::_Exit(taken >= before + 20 * kMiB && after < before + 4 * kMiB ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FreedMemoryTest, FreeInPortionsLeavesNoUnmergedSmallBlocks) {
    QList<QString> items;
    for (int at = 0; at < 5 * int(kFreedPortion); ++at) {
        items.append(QString::number(at));
    }
    mergeFreedSmallBlocks();
    freeInPortions(items);
    EXPECT_LT(unmergedBytes(), 4096u);
}

TEST(FreedMemoryTest, FreeInPortionsLeavesNoUnmergedSmallBlocksOfAVector) {
    std::vector<QString> items;
    for (int at = 0; at < 5 * int(kFreedPortion); ++at) {
        items.push_back(QString::number(at));
    }
    mergeFreedSmallBlocks();
    freeInPortions(items);
    EXPECT_LT(unmergedBytes(), 4096u);
}
#endif

}  // namespace freed_memory_test
}  // namespace quillborn
