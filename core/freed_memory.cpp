#include "core/freed_memory.h"

#include <malloc.h>

#include <atomic>
#include <thread>

namespace quillborn {

namespace {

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

void keepOneHeapArena() {
    ::mallopt(M_ARENA_MAX, 1);
}

}  // namespace quillborn
