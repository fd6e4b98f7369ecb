#pragma once

// Which file system a folder is on, told apart by the file system's UUID:
// a disk keeps its UUID wherever and whenever it is mounted, so a different
// disk mounted at the same place is recognised as different. File systems
// without a UUID (tmpfs, overlays, network shares) are known by their device
// number only, which can change from one mount to the next.

#include <sys/types.h>

#include <QString>
#include <optional>

namespace quillborn::platform {

struct FileSystemId {
    QString uuid;      // empty when the file system has none
    dev_t device = 0;  // st_dev; the only identity when `uuid` is empty

    friend bool operator==(const FileSystemId&, const FileSystemId&) = default;
};

struct FileLocation {
    FileSystemId fileSystem;
    ino_t inode = 0;
    bool isDirectory = false;

    friend bool operator==(const FileLocation&, const FileLocation&) = default;
};

class FileSystemLocator {
public:
    virtual ~FileSystemLocator() = default;
    // Where an existing path (links followed) lies; nothing when it cannot be
    // read.
    virtual std::optional<FileLocation> locate(const QString& path) const = 0;
    // Whether a mounted file system has this UUID.
    virtual bool isUuidMounted(const QString& uuid) const = 0;
    // Whether a mounted file system has this device number.
    virtual bool isDeviceMounted(dev_t device) const = 0;
};

// The running system: stat(2), the mount table and the UUID links udev keeps
// in /dev/disk/by-uuid (each names the block device of one file system). A
// mount's UUID is that of the link whose device is the mount's major:minor,
// or whose target is the mount's source (btrfs reports a private device
// number). Both places can be moved for tests.
class SystemFileSystemLocator final : public FileSystemLocator {
public:
    explicit SystemFileSystemLocator(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                                     QString uuidLinkDirectory = QStringLiteral("/dev/disk/by-uuid"));

    std::optional<FileLocation> locate(const QString& path) const override;
    bool isUuidMounted(const QString& uuid) const override;
    bool isDeviceMounted(dev_t device) const override;

private:
    QString mountInfoPath_;
    QString uuidLinkDirectory_;
};

}  // namespace quillborn::platform
