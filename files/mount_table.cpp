/*
 * Lists mount points and decides whether a path on removable media has its medium mounted. A
 * caller first finds the removable root of a path, then tests the path against the mount points
 * below that root.
 */
#include "files/mount_table.h"

#include "files/mount_info.h"

namespace quillborn {
namespace {

QStringList pointsOf(const QList<MountEntry>& mounts) {
    QStringList points;
    points.reserve(mounts.size());
    for (const MountEntry& mount : mounts) {
        points.append(mount.mountPoint);
    }
    return points;
}

}  // namespace

ProcMountTable::ProcMountTable(QString mountInfoPath) : path_(std::move(mountInfoPath)) {}

std::optional<QStringList> ProcMountTable::mountPoints() const {
    const std::optional<QList<MountEntry>> mounts = readMountInfo(path_);
    if (!mounts) {
        return std::nullopt;
    }
    return pointsOf(*mounts);
}

QStringList ProcMountTable::parse(const QByteArray& mountInfo) {
    return pointsOf(parseMountInfo(mountInfo));
}

// The trailing slashes keep a name such as "/mediafiles" from matching "/media/".
const QStringList& removableMountRoots() {
    static const QStringList roots{QStringLiteral("/Volumes/"), QStringLiteral("/media/"),
                                   QStringLiteral("/run/media/"), QStringLiteral("/mnt/")};
    return roots;
}

std::optional<QString> removableRootOf(const QString& path) {
    for (const QString& root : removableMountRoots()) {
        if (path.startsWith(root)) {
            const QString rest = path.mid(root.size());
            // The root itself, or "/media//", names nothing below it and so has no removable root.
            if (rest.split(QLatin1Char('/'), Qt::SkipEmptyParts).isEmpty()) {
                return std::nullopt;
            }
            return root;
        }
    }
    return std::nullopt;
}

bool isRemovablePathMounted(const QString& path, const QString& removableRoot, const QStringList& mountPoints) {
    // Taken by value because trailing slashes are chopped off; the size test keeps "/" from
    // becoming empty.
    for (QString point : mountPoints) {
        while (point.size() > 1 && point.endsWith(QLatin1Char('/'))) {
            point.chop(1);
        }
        // A mount at "/" or at "/mnt" itself does not count: it would make paths below look
        // mounted with no medium present.
        if (!point.startsWith(removableRoot) || point.size() <= removableRoot.size()) {
            continue;
        }
        // The added slash stops a mount at "/media/a" from covering "/media/ab".
        if (path == point || path.startsWith(point + QLatin1Char('/'))) {
            return true;
        }
    }
    return false;
}

}  // namespace quillborn
