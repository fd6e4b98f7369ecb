#pragma once

#include <functional>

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

// Keeps the heap to two arenas. glibc gives threads arenas of their own (up
// to eight per core), and a trim leaves the free space at the top of a
// thread's arena where it is: after a 100 000-file backup that held the idle
// service at four times its size before the run. With two arenas the trim
// reaches nearly all of it, and the run's peak is lower too. Call before any
// thread starts.
void keepFewHeapArenas();

}  // namespace quillborn
