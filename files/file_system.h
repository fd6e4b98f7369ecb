#pragma once

// The file system as the walker, the hashing and the uploads see it, behind
// an interface so tests can describe a tree (with unreadable folders,
// vanishing entries and failing reads) in a few lines. Paths are absolute and
// valid UTF-8; names come back as the raw bytes the directory holds, because
// not every on-disk name is UTF-8.
//
// Every call may block on a slow disk: call from a worker thread (core's
// onWorker), never from the main thread. Implementations are safe to call
// from several threads at once; one open file is used by one thread at a time.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <memory>
#include <optional>
#include <vector>

namespace quillborn {

enum class FileType { regular, directory, symbolicLink, other };

struct FileStatus {
    FileType type = FileType::other;
    qint64 size = 0;
    QDateTime modificationDate;  // UTC, millisecond precision
    QByteArray identity;         // device and inode: unique on this machine while the entry lives
};

// What a read produced: the value, or the errno of the failure.
template <class T>
struct FileResult {
    std::optional<T> value;
    int errorNumber = 0;

    static FileResult failure(int error) { return FileResult{std::nullopt, error}; }
    bool ok() const { return value.has_value(); }
};

struct DirectoryEntry {
    QByteArray name;
    // The entry's own status (links not followed); a failure here means the
    // entry was listed but could not be read, e.g. it vanished meanwhile.
    FileResult<FileStatus> status;
};

// An open file, read at offsets (no shared file position).
class FileHandle {
public:
    virtual ~FileHandle() = default;
    // The open file's own status.
    virtual FileResult<FileStatus> status() const = 0;
    // Reads up to `length` bytes at `offset` into `buffer`: the count read,
    // fewer only at the end of the file, 0 at or past it.
    virtual FileResult<qint64> readAt(qint64 offset, char* buffer, qint64 length) = 0;
};

class FileSystem {
public:
    // Opens the file for reading. `followLinks` false refuses a final
    // symbolic link (ELOOP). Never waits for a writer: a FIFO opens, and its
    // status shows it is no regular file.
    virtual FileResult<std::shared_ptr<FileHandle>> open(const QString& path, bool followLinks) const = 0;
    virtual ~FileSystem() = default;

    // The entry's status; `followLinks` decides whether a final link is followed.
    virtual FileResult<FileStatus> status(const QString& path, bool followLinks) const = 0;
    // Every entry of the folder except "." and "..", in the order the
    // file system gives them, each with its status.
    virtual FileResult<std::vector<DirectoryEntry>> list(const QString& path) const = 0;
    // Whether the item answers at all (may block on a dead network or disk;
    // the caller bounds the wait).
    virtual FileResult<bool> reachable(const QString& path) const = 0;
};

// The real file system: open/pread/fstat, lstat/stat, opendir/readdir/fstatat.
class PosixFileSystem final : public FileSystem {
public:
    FileResult<std::shared_ptr<FileHandle>> open(const QString& path, bool followLinks) const override;
    FileResult<FileStatus> status(const QString& path, bool followLinks) const override;
    FileResult<std::vector<DirectoryEntry>> list(const QString& path) const override;
    FileResult<bool> reachable(const QString& path) const override;
};

}  // namespace quillborn
