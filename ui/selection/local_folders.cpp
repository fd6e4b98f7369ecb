/*
 * Reads one folder through a directory descriptor and picks the browsable volumes out of a mount
 * table. MountTableVolumes reads its table anew at each call and leaves the choice to the free
 * function, which works on a plain list.
 */
#include "ui/selection/local_folders.h"

#include "files/mount_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSet>
#include <array>

namespace quillborn::ui {

namespace {

// The root keeps its single slash: "/" and "etc" give "/etc", not "//etc".
QString childPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Kernel and automount file systems: what they hold is not the user's
// files, and listing an automount point mounts what it stands for.
bool isPseudoFileSystem(const QString& type) {
    static const std::array<const char*, 22> types{
        "autofs",   "binfmt_misc", "bpf",        "cgroup",    "cgroup2", "configfs", "debugfs", "devpts",
        "devtmpfs", "efivarfs",    "fusectl",    "hugetlbfs", "mqueue",  "nsfs",     "proc",    "pstore",
        "ramfs",    "rpc_pipefs",  "securityfs", "selinuxfs", "sysfs",   "tracefs",
    };
    for (const char* pseudo : types) {
        if (type == QLatin1String(pseudo)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<QList<LocalEntry>> listLocalFolder(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    // On success the stream owns the descriptor and closedir closes both. On failure it is still
    // ours to close.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    QList<LocalEntry> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const char* raw = entry->d_name;
        // Skips exactly "." and "..". A name such as "..x" has a third character, so it is kept
        // and counts as hidden.
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'))) {
            continue;
        }
        struct stat status {};
        // Asking relative to the open folder avoids resolving the whole path for each entry.
        // Without the no-follow flag a link would report its target and the link test would never
        // match.
        if (::fstatat(fd, raw, &status, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(status.st_mode)) {
            continue;
        }
        LocalEntry local;
        local.name = QFile::decodeName(raw);
        local.path = childPath(path, local.name);
        local.isFolder = S_ISDIR(status.st_mode);
        local.size = local.isFolder ? 0 : qint64(status.st_size);
        local.isHidden = raw[0] == '.';
        entries.append(std::move(local));
    }
    ::closedir(dir);
    return entries;
}

QStringList browsableVolumes(const QList<MountEntry>& mounts) {
    QStringList volumes;
    QSet<QString> seen;
    for (const MountEntry& mount : mounts) {
        const QString& point = mount.mountPoint;
        const std::optional<QString> root = removableRootOf(point);
        if (!root || point == QLatin1String("/") || isPseudoFileSystem(mount.fileSystemType)) {
            continue;
        }
        // For /run/media/anna/.snapshots below /run/media the parts are "anna" and ".snapshots",
        // and the second one hides the volume.
        const QStringList below = point.mid(root->size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const bool hidden =
            std::any_of(below.begin(), below.end(), [](const QString& part) { return part.startsWith('.'); });
        if (hidden || seen.contains(point)) {
            continue;
        }
        seen.insert(point);
        volumes.append(point);
    }
    return volumes;
}

MountTableVolumes::MountTableVolumes(QString mountInfoPath) : path_(std::move(mountInfoPath)) {}

std::optional<QStringList> MountTableVolumes::browsableVolumes() const {
    const std::optional<QList<MountEntry>> mounts = readMountInfo(path_);
    // An unreadable table is kept apart from a table without volumes, which gives an empty list.
    if (!mounts) {
        return std::nullopt;
    }
    // The qualifier is needed because the member of the same name hides the free function here.
    return ui::browsableVolumes(*mounts);
}

}  // namespace quillborn::ui
