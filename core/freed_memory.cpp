#include "core/freed_memory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace quillborn {

namespace {

// A request in glibc's large bins, above its per-thread cache: before
// serving one, malloc merges the fast bins.
constexpr std::size_t kLargeBinRequest = 4096;

// See shapeHeapForThreads.
constexpr int kTrimThreshold = 256 << 10;
constexpr int kMmapThreshold = 32 << 20;

// How many trims were asked for since the running one began; 0: none runs.
std::atomic<int> trimsAsked{0};

}  // namespace

void releaseFreedMemory(std::function<void()> first) {
    if (trimsAsked.fetch_add(1) != 0) {
        return;  // the running trim sees the count and goes round once more
    }
    std::thread([first = std::move(first)] {
        for (;;) {
            int asked = trimsAsked.load();
            if (first) {
                first();
            }
            ::malloc_trim(0);
            if (trimsAsked.compare_exchange_strong(asked, 0)) {
                return;
            }
            // Asked again while trimming: memory freed since then goes too.
            trimsAsked.store(1);
        }
    }).detach();
}

void shapeHeapForThreads() {
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
}

void mergeFreedSmallBlocks() {
    // volatile: a malloc freed unused may be dropped by the compiler.
    void* volatile block = std::malloc(kLargeBinRequest);
    std::free(block);
}

}  // namespace quillborn
