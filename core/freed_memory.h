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

}  // namespace quillborn
