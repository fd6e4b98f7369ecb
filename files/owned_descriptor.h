#pragma once

// A file descriptor owned by one scope, and whole writes to one: the pieces
// the code that works on raw descriptors (to stay beneath a folder, or to
// create exclusively) needs around every such file.

#include <QtGlobal>

namespace quillborn {

// Closes the descriptor when it goes out of scope, unless closed first.
class OwnedDescriptor {
public:
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    ~OwnedDescriptor();
    OwnedDescriptor(const OwnedDescriptor&) = delete;
    OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;

    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // Closes now; false, with errno set, when the close reported an error
    // (a lost write).
    bool close();

private:
    int fd_;
};

// Writes all `size` bytes, going on after a short write or an interruption;
// false, with errno set, when the file refuses.
bool writeAll(int fd, const char* data, qsizetype size);

}  // namespace quillborn
