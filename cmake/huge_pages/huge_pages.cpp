// Preloaded into the compiler by the build (CMakeLists.txt), never linked
// into our programs. Two kinds of page fault make up about a third of a
// compile's CPU time on our build machines, where each fault is a trip
// through the hypervisor:
// - g++ maps a precompiled header (140-180 MB) copy-on-write at a fixed
//   address, and every first write to one of its pages then costs a fault
//   and a TLB flush. Refusing that mapping makes g++ take its fallback: it
//   reserves the same address range anonymously and reads the file into it.
//   (Only a header opened for reading: writing one maps the new file too.)
// - g++'s own heap grows in small anonymous mappings, touched page by page.
// Large anonymous mappings are therefore asked for transparent huge pages
// (the kernel's "madvise" mode gives them only to who asks): one fault per
// 2 MiB instead of per 4 KiB, and fewer TLB misses. The objects built are
// byte for byte the same.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>

#include <cstddef>

namespace {

using MmapFunction = void* (*)(void*, size_t, int, int, int, off_t);

constexpr size_t kHugeFrom = size_t{1} << 20;
// Smaller private writable file mappings at a chosen address are left alone:
// only a precompiled header is that large.
constexpr size_t kPrecompiledHeaderFrom = size_t{16} << 20;

MmapFunction nextMmap() {
    static const auto next = reinterpret_cast<MmapFunction>(dlsym(RTLD_NEXT, "mmap"));
    return next;
}

}  // namespace

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    const bool privateWritableFile = fd >= 0 && (flags & MAP_PRIVATE) != 0 && (protection & PROT_WRITE) != 0;
    if (address != nullptr && privateWritableFile && length >= kPrecompiledHeaderFrom
        && (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    void* mapped = nextMmap()(address, length, protection, flags, fd, offset);
    if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) != 0 && length >= kHugeFrom) {
        madvise(mapped, length, MADV_HUGEPAGE);
    }
    return mapped;
}
