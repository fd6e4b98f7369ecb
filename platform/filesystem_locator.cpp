/*
 * Answers where a path lies and what is mounted by joining stat's device number with the mount
 * table and the folder of UUID links. Each query reads these sources again, so a mount change
 * shows at the next call. Without a readable mount table, locate still gives the device number,
 * while both mounted checks answer false.
 */
#include "platform/filesystem_locator.h"

#include "files/mount_info.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quillborn::platform {
namespace {

struct UuidLink {
    QString uuid;
    std::optional<dev_t> blockDevice;  // when the target is a block device
    QString target;                    // the link's canonical target
};

QList<UuidLink> readUuidLinks(const QString& directory) {
    QList<UuidLink> links;
    // System is needed because links to device nodes are not regular files, so Files alone would
    // leave them out.
    const QFileInfoList entries = QDir(directory).entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!entry.isSymLink()) {
            continue;
        }
        UuidLink link;
        link.uuid = entry.fileName();
        link.target = entry.canonicalFilePath();
        struct stat status {};
        // stat follows the link, so st_rdev is the number of the device pointed to. A link to a
        // regular file gets no blockDevice and can match by target only.
        if (::stat(QFile::encodeName(entry.absoluteFilePath()).constData(), &status) == 0 && S_ISBLK(status.st_mode)) {
            link.blockDevice = status.st_rdev;
        }
        links.append(link);
    }
    return links;
}

QString uuidOfMount(const MountEntry& mount, const QList<UuidLink>& links) {
    for (const UuidLink& link : links) {
        if (link.blockDevice && *link.blockDevice == mount.device) {
            return link.uuid;
        }
    }
    if (mount.source.startsWith(QLatin1Char('/'))) {
        const QString source = QFileInfo(mount.source).canonicalFilePath();
        for (const UuidLink& link : links) {
            // canonicalFilePath is empty for a missing file; without this check a broken link
            // would match a source that is gone.
            if (!source.isEmpty() && link.target == source) {
                return link.uuid;
            }
        }
    }
    return {};
}

}  // namespace

SystemFileSystemLocator::SystemFileSystemLocator(QString mountInfoPath, QString uuidLinkDirectory)
    : mountInfoPath_(std::move(mountInfoPath)), uuidLinkDirectory_(std::move(uuidLinkDirectory)) {}

std::optional<FileLocation> SystemFileSystemLocator::locate(const QString& path) const {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    FileLocation location;
    location.inode = status.st_ino;
    location.isDirectory = S_ISDIR(status.st_mode);
    location.fileSystem.device = status.st_dev;
    const std::optional<QList<MountEntry>> mounts = readMountInfo(mountInfoPath_);
    if (mounts) {
        const QList<UuidLink> links = readUuidLinks(uuidLinkDirectory_);
        for (const MountEntry& mount : *mounts) {
            if (mount.device == status.st_dev) {
                location.fileSystem.uuid = uuidOfMount(mount, links);
                // The first entry with the device number decides, even when it yields no UUID.
                break;
            }
        }
    }
    return location;
}

bool SystemFileSystemLocator::isUuidMounted(const QString& uuid) const {
    const std::optional<QList<MountEntry>> mounts = readMountInfo(mountInfoPath_);
    // uuidOfMount gives an empty string for a mount without a link, so an empty `uuid` would
    // otherwise match any such mount.
    if (!mounts || uuid.isEmpty()) {
        return false;
    }
    const QList<UuidLink> links = readUuidLinks(uuidLinkDirectory_);
    for (const MountEntry& mount : *mounts) {
        if (uuidOfMount(mount, links) == uuid) {
            return true;
        }
    }
    return false;
}

bool SystemFileSystemLocator::isDeviceMounted(dev_t device) const {
    const std::optional<QList<MountEntry>> mounts = readMountInfo(mountInfoPath_);
    if (!mounts) {
        return false;
    }
    for (const MountEntry& mount : *mounts) {
        if (mount.device == device) {
            return true;
        }
    }
    return false;
}

}  // namespace quillborn::platform
