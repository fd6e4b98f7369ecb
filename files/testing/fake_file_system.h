#pragma once

// An in-memory file tree for tests of the walk, the hashing and the
// uploads, described in a few lines:
//
//   FakeFileSystem fs;
//   fs.folder("/home/anna/Docs");
//   fs.file("/home/anna/Docs/a.txt", 12, at("2024-05-01T10:20:30.000Z"));
//   fs.file("/home/anna/Docs/b.txt", "content");  // size from the content
//   fs.failListing("/home/anna/Docs/Locked", EACCES);
//   fs.vanish("/home/anna/Docs/gone.tmp");     // listed, then ENOENT
//   fs.failReads("/home/anna/Docs/a.txt", EIO, 4);  // reads from byte 4 fail
//
// A file without content reads as a repeating pattern (patternByte) of its
// size. Children are listed in byte order of their names. Safe to read from
// worker threads while the test thread does not change it.

#include "files/file_system.h"
#include "files/mount_table.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace quillborn::testing {

class FakeFileSystem final : public FileSystem {
public:
    struct Node {
        FileType type = FileType::regular;
        qint64 size = 0;
        QDateTime modificationDate;
        int statusError = 0;  // status(), open() and the listing's entry fail with it
        int listError = 0;    // list() fails with it
        std::optional<QByteArray> content;
        int readError = 0;  // reads reaching readErrorFrom fail with it
        qint64 readErrorFrom = 0;
    };

    // The byte at `offset` of a file without content.
    static char patternByte(qint64 offset) { return char('a' + offset % 26); }

    static QDateTime at(const char* isoText);

    // Parents are created as folders when missing.
    Node& folder(const QString& path, QDateTime modified = {});
    Node& file(const QString& path, qint64 size, QDateTime modified = {});
    Node& file(const QString& path, const QByteArray& content, QDateTime modified = {});
    Node& link(const QString& path);
    // A child whose name is raw bytes (not UTF-8) inside `parent`.
    Node& rawFile(const QString& parent, const QByteArray& name, qint64 size);
    void failListing(const QString& path, int error) { node(path).listError = error; }
    void vanish(const QString& path) { node(path).statusError = ENOENT; }
    void failReads(const QString& path, int error, qint64 fromOffset = 0) {
        node(path).readError = error;
        node(path).readErrorFrom = fromOffset;
    }
    void remove(const QString& path);
    Node& node(const QString& path);

    // reachable() blocks until release() when hang is set.
    void hangReachability() { hang_ = true; }
    // list() of that folder blocks until release().
    void hangListing(const QString& path) { hangListing_ = path.toUtf8(); }
    void release();
    // True once a call is held by hangReachability() or hangListing().
    bool hung() const { return hung_.load(); }
    void setUnreachable() { unreachable_ = true; }

    FileResult<std::shared_ptr<FileHandle>> open(const QString& path, bool followLinks) const override;
    FileResult<FileStatus> status(const QString& path, bool followLinks) const override;
    FileResult<std::vector<DirectoryEntry>> list(const QString& path) const override;
    FileResult<bool> reachable(const QString& path) const override;

private:
    Node& ensure(const QByteArray& path, FileType type);
    FileStatus statusOf(const QByteArray& path, const Node& node) const;
    class Handle;

    std::map<QByteArray, Node> nodes_;
    bool hang_ = false;
    QByteArray hangListing_;
    bool unreachable_ = false;
    mutable std::mutex mutex_;  // guards released_
    mutable std::condition_variable releasedChanged_;
    bool released_ = false;
    mutable std::atomic<bool> hung_{false};
};

class FakeMountTable final : public MountTable {
public:
    std::optional<QStringList> points = QStringList{QStringLiteral("/")};
    std::optional<QStringList> mountPoints() const override { return points; }
};

}  // namespace quillborn::testing
