#include "wake_up_reserve.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace quillborn {
namespace {

// The reserve lives here rather than in an owner object built in main: the
// eventfd below replaces the C library's, and its callers (inside Qt and
// GLib, on threads that are just starting) can be handed nothing.
struct Reserve {
    std::mutex mutex;  // guards everything below
    std::array<int, kWakeUpReserve> held{};
    int count = 0;
    bool kept = false;  // keepWakeUpReserve ran: refills are wanted
};

constinit Reserve reserve;

int systemEventfd(unsigned int initial, int flags) {
    return int(::syscall(SYS_eventfd2, initial, flags));
}

// Takes free descriptors until the reserve is full or none is left.
void refillLocked() {
    while (reserve.count < kWakeUpReserve) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        reserve.held[std::size_t(reserve.count++)] = fd;
    }
}

}  // namespace

void keepWakeUpReserve() {
    const std::lock_guard lock(reserve.mutex);
    reserve.kept = true;
    refillLocked();
}

int wakeUpReserveLeft() {
    const std::lock_guard lock(reserve.mutex);
    return reserve.count;
}

}  // namespace quillborn

// The C library's eventfd, with the reserve behind it: when the system
// refuses for lack of descriptors, a reserve descriptor is closed and the call
// made again (another thread may take the number first, hence the loop).
extern "C" int eventfd(unsigned int initial, int flags) noexcept {
    using quillborn::reserve;
    int fd = quillborn::systemEventfd(initial, flags);
    const std::lock_guard lock(reserve.mutex);
    while (fd < 0 && (errno == EMFILE || errno == ENFILE) && reserve.count > 0) {
        ::close(reserve.held[std::size_t(--reserve.count)]);
        fd = quillborn::systemEventfd(initial, flags);
    }
    const int error = errno;
    if (fd >= 0 && reserve.kept) {
        quillborn::refillLocked();
    }
    errno = error;
    return fd;
}
