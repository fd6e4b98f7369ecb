#pragma once

#include <cstddef>

namespace quillborn {

// Asks the kernel for transparent huge pages behind a large buffer that is
// about to be filled from end to end (a whole-tree listing's bytes, its
// decoded store, the reply built from it). On our virtual machines every
// first touch of a 4 KiB page is a trip through the hypervisor: filling a
// few hundred megabytes page by page cost seconds, one fault per 2 MiB costs
// next to nothing. The kernel is in "madvise" mode there, so only buffers
// that ask get them.
//
// Only buffers of at least kHugePagesFrom are advised: glibc gives those a
// mapping of their own (its mmap threshold never grows past 32 MiB), so the
// advice ends with the buffer and never reaches the heap's small blocks,
// which a trim must be able to give back page by page. Only whole 2 MiB
// pages inside the buffer are advised. Harmless where huge pages are off.
inline constexpr std::size_t kHugePagesFrom = std::size_t(32) << 20;

void adviseHugePages(const void* data, std::size_t bytes);

}  // namespace quillborn
