#pragma once

// What the local folder tree reads of the computer: the entries of one
// folder, and the mounted volumes it offers beside the home folder. Both may
// block on a slow or dead disk, so the tree calls them on a worker thread
// only; they keep no state and are safe from any thread.

#include "files/mount_info.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn::ui {

struct LocalEntry {
    QString path;
    QString name;
    bool isFolder = false;
    qint64 size = 0;  // 0 for a folder
    bool isHidden = false;

    friend bool operator==(const LocalEntry&, const LocalEntry&) = default;
};

// The entries of the folder at `path`, in the order the file system gives
// them, hidden ones included. Symbolic links are left out and never
// followed; an entry that cannot be read is left out. Nothing when the
// folder itself cannot be listed.
std::optional<QList<LocalEntry>> listLocalFolder(const QString& path);

// The mounted volumes the tree offers, in mount-table order.
class VolumeProvider {
public:
    virtual ~VolumeProvider() = default;
    // Nothing when the mount table cannot be read.
    virtual std::optional<QStringList> browsableVolumes() const = 0;
};

// Which mounts are volumes a user browses: mounted below one of the
// removable roots (/media, /run/media, /mnt), never such a root itself nor
// "/", never a kernel file system (proc, sysfs, cgroups, autofs triggers...),
// and not hidden (no part of the path below the root starts with "."). A
// point mounted twice is offered once.
QStringList browsableVolumes(const QList<MountEntry>& mounts);

// The volumes of the kernel's mount table.
class MountTableVolumes final : public VolumeProvider {
public:
    explicit MountTableVolumes(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"));
    std::optional<QStringList> browsableVolumes() const override;

private:
    QString path_;
};

}  // namespace quillborn::ui
