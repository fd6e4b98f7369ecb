#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <algorithm>
#include <functional>
#include <vector>

namespace quillborn {

// Hands the heap's free pages back to the system. After a large run glibc
// keeps what the run freed in its arenas (hundreds of MB for 100 000 files),
// which an idle service would otherwise hold for good. The trim walks every
// arena, so it runs on a short-lived thread of its own and the caller never
// waits for it; a call while a trim runs asks for one more after it.
// `first`, when given, runs on that thread before each trim: caches the
// caller knows of, handed back to the heap so that the trim returns them too.
// A call while a trim runs only adds a round, with the running call's `first`.
void releaseFreedMemory(std::function<void()> first = {});

// Shapes the heap for a long-running service of several threads. glibc's
// default gives each thread an arena of its own, so the main thread's
// allocations seldom wait for a worker's (held to one arena, the main thread
// waited for the heap's lock tens of thousands of times in a 10 000-file
// backup and restore). Two thresholds are fixed instead of raised by glibc at
// run time: `malloc_trim` gives back the free chunks of every arena but
// shrinks the top of the main arena only, and a thread arena's top shrinks
// only when a free into it leaves more than the trim threshold, which glibc
// raises up to 64 MiB (after a 100 000-file backup the service then kept
// 9-135 MiB more than before it, in thread arenas' tops). Fixed at 256 KiB,
// a thread arena gives its top back as it frees (1 MiB kept 1-3 MiB more
// after a run, at the same CPU). Fixing it also freezes the mmap threshold,
// so that one is set to 32 MiB, glibc's own ceiling for it: large blocks
// come from the arenas as before. Call before any thread starts.
void shapeHeapForThreads();

// Merges the heap's freed small blocks now, on the calling thread. glibc
// parks freed small blocks (up to 128 bytes) in its fast bins unmerged and
// merges all of them, under their arena's lock, in whichever thread next
// asks that arena for a large block. After a worker freed a large table
// (several small strings per item, hundreds of thousands of blocks) that
// thread was the main thread, held 20-30 ms at a large backup's end.
void mergeFreedSmallBlocks();

// Items freed per portion by freeInPortions: a listed file holds up to six
// small strings, so one merge handles a few tens of thousands of blocks and
// holds an arena's lock for a few milliseconds at most (1-6 ms measured on
// two busy cores), against 20-30 ms for a whole listing at once.
inline constexpr qsizetype kFreedPortion = 4096;

// Empties `items` from the back a portion at a time, merging the freed small
// blocks after each portion, so that no one merge holds an arena's lock long
// (see mergeFreedSmallBlocks). For a worker releasing a large table. A list
// shared with another holder only drops this reference: its items stay.
template <class T>
void freeInPortions(QList<T>& items) {
    if (!items.isDetached()) {
        items = QList<T>();
        return;
    }
    while (!items.isEmpty()) {
        items.resize(std::max<qsizetype>(0, items.size() - kFreedPortion));
        mergeFreedSmallBlocks();
    }
    items = QList<T>();
}

// The same for a vector (a walk's entries): emptied from the back a portion
// at a time, merging after each; its buffer goes last.
template <class T, class Allocator>
void freeInPortions(std::vector<T, Allocator>& items) {
    while (!items.empty()) {
        const auto portion = std::min(items.size(), std::size_t(kFreedPortion));
        items.erase(items.end() - std::ptrdiff_t(portion), items.end());
        mergeFreedSmallBlocks();
    }
    std::vector<T, Allocator>().swap(items);
}

// The same for a hash or a set (a build's look-up tables): erased a portion
// at a time, merging after each; its buckets go last. A table shared with
// another holder only drops this reference.
template <class Table>
void freeTableInPortions(Table& table) {
    if (!table.isDetached()) {
        table = Table();
        return;
    }
    qsizetype erased = 0;
    for (auto item = table.begin(); item != table.end();) {
        item = table.erase(item);
        if (++erased % kFreedPortion == 0) {
            mergeFreedSmallBlocks();
        }
    }
    table = Table();
    mergeFreedSmallBlocks();
}

template <class Key, class Value>
void freeInPortions(QHash<Key, Value>& table) {
    freeTableInPortions(table);
}

template <class T>
void freeInPortions(QSet<T>& table) {
    freeTableInPortions(table);
}

}  // namespace quillborn
