/*
 * Answers the file system interface with POSIX calls. Paths are encoded to native bytes first, and
 * stat results from a path, an open descriptor or a directory entry all pass through fromStat, so
 * they can be compared with each other. Failures come back as the errno value inside the result,
 * while a success carries 0.
 */
#include "files/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

namespace quillborn {
namespace {

FileStatus fromStat(const struct stat& st) {
    FileStatus status;
    // Sockets, devices and FIFOs match no branch and keep the type that FileStatus starts with.
    if (S_ISREG(st.st_mode)) {
        status.type = FileType::regular;
    } else if (S_ISDIR(st.st_mode)) {
        status.type = FileType::directory;
    } else if (S_ISLNK(st.st_mode)) {
        status.type = FileType::symbolicLink;
    }
    status.size = st.st_size;
    // Nanoseconds are cut to whole milliseconds: 1 s and 234567890 ns give 1000 + 234 = 1234.
    const qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    status.modificationDate = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    // Device and inode number are joined as raw bytes, because an inode number is unique only
    // within its device.
    status.identity.resize(sizeof(st.st_dev) + sizeof(st.st_ino));
    std::memcpy(status.identity.data(), &st.st_dev, sizeof(st.st_dev));
    std::memcpy(status.identity.data() + sizeof(st.st_dev), &st.st_ino, sizeof(st.st_ino));
    return status;
}

class PosixFileHandle final : public FileHandle {
public:
    explicit PosixFileHandle(int fd) : fd_(fd) {}
    ~PosixFileHandle() override { ::close(fd_); }
    PosixFileHandle(const PosixFileHandle&) = delete;
    PosixFileHandle& operator=(const PosixFileHandle&) = delete;

    FileResult<FileStatus> status() const override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) {
            return FileResult<FileStatus>::failure(errno);
        }
        return {fromStat(st), 0};
    }

    FileResult<qint64> readAt(qint64 offset, char* buffer, qint64 length) override {
        qint64 total = 0;
        // pread may deliver less than asked, so the loop goes on until `length` is reached or a
        // count of 0 marks the end of the file. A total below `length` therefore means that the
        // file ended there. An error midway discards what was read before it.
        while (total < length) {
            const ssize_t count = ::pread(fd_, buffer + total, std::size_t(length - total), off_t(offset + total));
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return FileResult<qint64>::failure(errno);
            }
            if (count == 0) {
                break;
            }
            total += count;
        }
        return {total, 0};
    }

private:
    int fd_;
};

}  // namespace

FileResult<std::shared_ptr<FileHandle>> PosixFileSystem::open(const QString& path, bool followLinks) const {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK keeps the open of a FIFO without a writer from blocking. O_NOFOLLOW refuses a
    // link only as the last component; links among the parent folders are still followed.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    int fd = -1;
    do {
        fd = ::open(native.constData(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return FileResult<std::shared_ptr<FileHandle>>::failure(errno);
    }
    return {std::make_shared<PosixFileHandle>(fd), 0};
}

FileResult<FileStatus> PosixFileSystem::status(const QString& path, bool followLinks) const {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    const int rc = followLinks ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    if (rc != 0) {
        return FileResult<FileStatus>::failure(errno);
    }
    return {fromStat(st), 0};
}

FileResult<std::vector<DirectoryEntry>> PosixFileSystem::list(const QString& path) const {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return FileResult<std::vector<DirectoryEntry>>::failure(errno);
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return FileResult<std::vector<DirectoryEntry>>::failure(error);
    }
    std::vector<DirectoryEntry> entries;
    // readdir returns null both at the end and on an error, and only errno tells the two apart. It
    // is cleared here and again at the end of the body, since fstatat may have set it.
    errno = 0;
    while (struct dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        DirectoryEntry item;
        item.name = QByteArray(name);
        struct stat st {};
        // The name is looked up relative to the open folder, and a link is described itself. A
        // failure, as for an entry removed since readdir, stays with that entry and the listing
        // goes on.
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            item.status = {fromStat(st), 0};
        } else {
            item.status = FileResult<FileStatus>::failure(errno);
        }
        entries.push_back(std::move(item));
        errno = 0;
    }
    // Taken before closedir, which may change errno and which also closes `fd`.
    const int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        return FileResult<std::vector<DirectoryEntry>>::failure(readError);
    }
    return {std::move(entries), 0};
}

FileResult<bool> PosixFileSystem::reachable(const QString& path) const {
    const QByteArray native = QFile::encodeName(path);
    if (::access(native.constData(), F_OK) == 0) {
        return {true, 0};
    }
    // Only a missing name or a non-folder within the path is a definite no. Other errors, such as
    // EACCES, leave the question open and are returned as failures. access() follows links, so a
    // link whose target is missing counts as not reachable.
    if (errno == ENOENT || errno == ENOTDIR) {
        return {false, 0};
    }
    return FileResult<bool>::failure(errno);
}

}  // namespace quillborn
