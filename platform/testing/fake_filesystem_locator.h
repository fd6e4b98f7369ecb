#pragma once

// A FileSystemLocator over a table the test fills: folders with their file
// system and inode, and the file systems that count as mounted.

#include "platform/filesystem_locator.h"

#include <QHash>
#include <QSet>

namespace quillborn::platform::testing {

class FakeFileSystemLocator final : public FileSystemLocator {
public:
    // Puts a folder (or file) at `path` and mounts its file system.
    void place(const QString& path, FileSystemId fileSystem, ino_t inode, bool isDirectory = true);
    void remove(const QString& path);
    void mount(const FileSystemId& fileSystem);
    void unmount(const FileSystemId& fileSystem);

    std::optional<FileLocation> locate(const QString& path) const override;
    bool isUuidMounted(const QString& uuid) const override;
    bool isDeviceMounted(dev_t device) const override;

private:
    QHash<QString, FileLocation> locations_;
    QSet<QString> mountedUuids_;
    QSet<quint64> mountedDevices_;
};

}  // namespace quillborn::platform::testing
