/*
 * Answers path and mount queries from in-memory tables. Paths and mounts are kept apart: removing
 * a path leaves its file system mounted, and unmounting leaves its paths locatable.
 */
#include "platform/testing/fake_filesystem_locator.h"

namespace quillborn::platform::testing {

void FakeFileSystemLocator::place(const QString& path, FileSystemId fileSystem, ino_t inode, bool isDirectory) {
    // Must come before the next line, which moves `fileSystem` away.
    mount(fileSystem);
    locations_.insert(path, FileLocation{std::move(fileSystem), inode, isDirectory});
}

void FakeFileSystemLocator::remove(const QString& path) {
    locations_.remove(path);
}

void FakeFileSystemLocator::mount(const FileSystemId& fileSystem) {
    // A file system is recorded under its UUID, or under its device number only when it has none.
    // One with a UUID therefore never makes isDeviceMounted true by itself.
    if (fileSystem.uuid.isEmpty()) {
        mountedDevices_.insert(quint64(fileSystem.device));
    } else {
        mountedUuids_.insert(fileSystem.uuid);
    }
}

void FakeFileSystemLocator::unmount(const FileSystemId& fileSystem) {
    if (fileSystem.uuid.isEmpty()) {
        mountedDevices_.remove(quint64(fileSystem.device));
    } else {
        mountedUuids_.remove(fileSystem.uuid);
    }
}

std::optional<FileLocation> FakeFileSystemLocator::locate(const QString& path) const {
    const auto found = locations_.constFind(path);
    if (found == locations_.cend()) {
        return std::nullopt;
    }
    return *found;
}

bool FakeFileSystemLocator::isUuidMounted(const QString& uuid) const {
    return mountedUuids_.contains(uuid);
}

bool FakeFileSystemLocator::isDeviceMounted(dev_t device) const {
    return mountedDevices_.contains(quint64(device));
}

}  // namespace quillborn::platform::testing
