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

// Keeps the heap to one arena. glibc gives threads arenas of their own (up
// to eight per core), and `malloc_trim` shrinks the top of the main arena
// only: a thread arena's free top stays resident until a free into it leaves
// more than the trim threshold, which glibc raises at run time up to 64 MiB.
// With two arenas, a 100 000-file backup left 9-50 MiB in the second one's
// top in five runs of seven (whichever arena the run's last large blocks
// were freed into). With one arena the trim reaches all of it. Call before
// any thread starts.
void keepOneHeapArena();

}  // namespace quillborn
