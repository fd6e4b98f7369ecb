/*
 * Closes an owned descriptor at most once, and pushes a whole buffer through write() calls that
 * may each take only part of it.
 */
#include "files/owned_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace quillborn {

OwnedDescriptor::~OwnedDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool OwnedDescriptor::close() {
    const int fd = fd_;
    // Cleared before the call, so that the destructor does not close the same number again after
    // another open has reused it.
    fd_ = -1;
    return ::close(fd) == 0;
}

bool writeAll(int fd, const char* data, qsizetype size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {  // no room and no error: nothing more would go
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace quillborn
