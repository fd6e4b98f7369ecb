/*
 * Keeps the tree as one sorted map from full path bytes to Node, without child lists: ensure() is
 * where nodes are made, and remove() and list() find descendants by path prefix. Error fields set
 * on a node come back as failures from the matching calls. A call held by a hang setting waits on
 * releasedChanged_ until release() sets released_, which stays set, so later calls pass at once.
 */
#include "files/testing/fake_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillborn::testing {

QDateTime FakeFileSystem::at(const char* isoText) {
    return QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODateWithMs).toUTC();
}

FakeFileSystem::Node& FakeFileSystem::ensure(const QByteArray& path, FileType type) {
    const qsizetype slash = path.lastIndexOf('/');
    // Ends the recursion at the top: "/home/anna" first creates "/home", whose own slash is at 0,
    // so no node is made for "/".
    if (slash > 0) {
        const QByteArray parent = path.left(slash);
        if (!nodes_.count(parent)) {
            ensure(parent, FileType::directory);
        }
    }
    // An existing node is reused: its type is set anew, while its size, date, content and errors
    // stay. References handed out earlier remain valid, as inserting into a std::map does not move
    // its nodes.
    Node& node = nodes_[path];
    node.type = type;
    if (!node.modificationDate.isValid()) {
        node.modificationDate = at("2024-01-01T00:00:00.000Z");
    }
    return node;
}

FakeFileSystem::Node& FakeFileSystem::folder(const QString& path, QDateTime modified) {
    Node& node = ensure(path.toUtf8(), FileType::directory);
    if (modified.isValid()) {
        node.modificationDate = modified;
    }
    return node;
}

FakeFileSystem::Node& FakeFileSystem::file(const QString& path, qint64 size, QDateTime modified) {
    Node& node = ensure(path.toUtf8(), FileType::regular);
    node.size = size;
    // Drops content from an earlier call, so that reads give the pattern in the new size.
    node.content.reset();
    if (modified.isValid()) {
        node.modificationDate = modified;
    }
    return node;
}

FakeFileSystem::Node& FakeFileSystem::file(const QString& path, const QByteArray& content, QDateTime modified) {
    // The size overload clears the content, so it has to run before the content is set.
    Node& node = file(path, content.size(), std::move(modified));
    node.content = content;
    return node;
}

FakeFileSystem::Node& FakeFileSystem::link(const QString& path) {
    return ensure(path.toUtf8(), FileType::symbolicLink);
}

FakeFileSystem::Node& FakeFileSystem::rawFile(const QString& parent, const QByteArray& name, qint64 size) {
    // The name is appended as bytes, because a detour through QString would not keep invalid
    // UTF-8.
    Node& node = ensure(parent.toUtf8() + '/' + name, FileType::regular);
    node.size = size;
    return node;
}

void FakeFileSystem::remove(const QString& path) {
    const QByteArray key = path.toUtf8();
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        // The added slash spares siblings: removing "/a/b" takes "/a/b/c" along but not "/a/bc".
        if (it->first == key || it->first.startsWith(key + '/')) {
            it = nodes_.erase(it);
        } else {
            ++it;
        }
    }
}

FakeFileSystem::Node& FakeFileSystem::node(const QString& path) {
    // Throws std::out_of_range for an unknown path, so failListing(), vanish() and failReads()
    // need the node to be created first.
    return nodes_.at(path.toUtf8());
}

void FakeFileSystem::release() {
    // The flag changes under the lock, so a waiter cannot test it, find it false and then miss the
    // notification.
    std::lock_guard guard(mutex_);
    released_ = true;
    releasedChanged_.notify_all();
}

FileStatus FakeFileSystem::statusOf(const QByteArray& path, const Node& node) const {
    FileStatus status;
    status.type = node.type;
    status.size = node.type == FileType::regular ? node.size : 0;
    status.modificationDate = node.modificationDate;
    // Derived from the path alone: a file replaced at the same path keeps its identity, unlike an
    // inode number.
    status.identity = "id:" + path;
    return status;
}

// Reads a copy of the node taken at open(): later changes to the tree do not
// reach an open file, as with a file replaced on disk.
class FakeFileSystem::Handle final : public FileHandle {
public:
    Handle(FileStatus status, Node node) : status_(std::move(status)), node_(std::move(node)) {}

    FileResult<FileStatus> status() const override { return {status_, 0}; }

    FileResult<qint64> readAt(qint64 offset, char* buffer, qint64 length) override {
        // The requested range counts, not the bytes available. With readErrorFrom 4, a read of 4
        // bytes from offset 0 succeeds and one of 5 bytes fails, even if the file has only 3.
        if (node_.readError != 0 && offset + length > node_.readErrorFrom) {
            return FileResult<qint64>::failure(node_.readError);
        }
        const qint64 size = node_.content ? node_.content->size() : node_.size;
        // Cut at the end of the file: with size 10, offset 8 and length 5 give 2 bytes, while
        // offset 12 gives -2, which is raised to 0.
        const qint64 count = std::max<qint64>(0, std::min(length, size - offset));
        if (node_.content) {
            std::memcpy(buffer, node_.content->constData() + offset, std::size_t(count));
        } else {
            for (qint64 i = 0; i < count; ++i) {
                buffer[i] = patternByte(offset + i);
            }
        }
        return {count, 0};
    }

private:
    FileStatus status_;
    Node node_;
};

FileResult<std::shared_ptr<FileHandle>> FakeFileSystem::open(const QString& path, bool followLinks) const {
    const auto it = nodes_.find(path.toUtf8());
    if (it == nodes_.end()) {
        return FileResult<std::shared_ptr<FileHandle>>::failure(ENOENT);
    }
    if (it->second.statusError) {
        return FileResult<std::shared_ptr<FileHandle>>::failure(it->second.statusError);
    }
    // The same error that open() with O_NOFOLLOW gives for a link. Nodes hold no link target, so
    // with followLinks the handle is for the link node itself.
    if (it->second.type == FileType::symbolicLink && !followLinks) {
        return FileResult<std::shared_ptr<FileHandle>>::failure(ELOOP);
    }
    return {std::make_shared<Handle>(statusOf(it->first, it->second), it->second), 0};
}

// The flag has no effect: a link reports itself either way.
FileResult<FileStatus> FakeFileSystem::status(const QString& path, bool) const {
    const auto it = nodes_.find(path.toUtf8());
    if (it == nodes_.end()) {
        return FileResult<FileStatus>::failure(ENOENT);
    }
    if (it->second.statusError) {
        return FileResult<FileStatus>::failure(it->second.statusError);
    }
    return {statusOf(it->first, it->second), 0};
}

FileResult<std::vector<DirectoryEntry>> FakeFileSystem::list(const QString& path) const {
    const QByteArray key = path.toUtf8();
    if (!hangListing_.isEmpty() && key == hangListing_) {
        // Set before the wait, so that a test polling hung() learns that the call has arrived
        // here.
        hung_.store(true);
        std::unique_lock guard(mutex_);
        releasedChanged_.wait(guard, [this] { return released_; });
    }
    const auto self = nodes_.find(key);
    if (self == nodes_.end()) {
        return FileResult<std::vector<DirectoryEntry>>::failure(ENOENT);
    }
    if (self->second.listError) {
        return FileResult<std::vector<DirectoryEntry>>::failure(self->second.listError);
    }
    if (self->second.type != FileType::directory) {
        return FileResult<std::vector<DirectoryEntry>>::failure(ENOTDIR);
    }
    std::vector<DirectoryEntry> entries;
    const QByteArray prefix = key + '/';
    for (auto it = nodes_.upper_bound(key); it != nodes_.end(); ++it) {
        if (!it->first.startsWith(prefix)) {
            // Skips rather than stops, because other keys can sort between a folder and its
            // children: "/Docs-old" comes after "/Docs" but before "/Docs/a", as '-' is less than
            // '/'.
            continue;
        }
        const QByteArray name = it->first.mid(prefix.size());
        // A further slash means a deeper descendant, which belongs to the listing of its own
        // folder.
        if (name.contains('/')) {
            continue;
        }
        DirectoryEntry entry;
        entry.name = name;
        if (it->second.statusError) {
            entry.status = FileResult<FileStatus>::failure(it->second.statusError);
        } else {
            entry.status = {statusOf(it->first, it->second), 0};
        }
        entries.push_back(std::move(entry));
    }
    return {std::move(entries), 0};
}

FileResult<bool> FakeFileSystem::reachable(const QString& path) const {
    if (hang_) {
        hung_.store(true);
        std::unique_lock guard(mutex_);
        releasedChanged_.wait(guard, [this] { return released_; });
    }
    if (unreachable_) {
        return {false, 0};
    }
    // Only presence in the map counts, so a path passed to vanish() is still reachable.
    return {nodes_.count(path.toUtf8()) > 0, 0};
}

}  // namespace quillborn::testing
