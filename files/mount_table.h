#pragma once

// "Is the volume of this path mounted?" Removable volumes are mounted under
// a few well-known roots; a selection there whose volume is absent must be
// taken as unreachable, never as deleted.

#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn {

class MountTable {
public:
    virtual ~MountTable() = default;
    // Every current mount point; nothing when the table cannot be read.
    virtual std::optional<QStringList> mountPoints() const = 0;
};

// Reads /proc/self/mountinfo on every call (mounts come and go).
class ProcMountTable final : public MountTable {
public:
    explicit ProcMountTable(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
    std::optional<QStringList> mountPoints() const override;

    // The mount points of mountinfo text (parseMountInfo).
    static QStringList parse(const QByteArray& mountInfo);

private:
    QString path_;
};

// The roots under which removable volumes are mounted.
const QStringList& removableMountRoots();

// For a path under a removable root ("/media/anna/Disk/x" under "/media/"):
// that root; nothing for any other path or for the root folder itself.
std::optional<QString> removableRootOf(const QString& path);

// True when some mount point below `removableRoot` is `path` or an ancestor of it.
bool isRemovablePathMounted(const QString& path, const QString& removableRoot, const QStringList& mountPoints);

}  // namespace quillborn
