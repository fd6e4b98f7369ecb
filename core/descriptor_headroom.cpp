/*
 * Finds out by trying: holds up to `count` new descriptors at once, closes them all again and
 * reports the first failure's text.
 */
#include "core/descriptor_headroom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quillborn {

std::optional<QString> descriptorShortage(int count) {
    std::vector<int> opened;
    opened.reserve(std::size_t(count));
    int error = 0;
    while (int(opened.size()) < count) {
        const int fd =
            opened.empty() ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : ::fcntl(opened.front(), F_DUPFD_CLOEXEC, 0);
        if (fd < 0) {
            // Kept at once, because the closes below may overwrite errno.
            error = errno;
            break;
        }
        opened.push_back(fd);
    }
    for (const int fd : opened) {
        ::close(fd);
    }
    if (error == 0) {
        return std::nullopt;
    }
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace quillborn
