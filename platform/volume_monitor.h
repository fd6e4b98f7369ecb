#pragma once

// Tells when volumes are mounted and unmounted. The system monitor watches
// the kernel's mount table (/proc/self/mountinfo): the kernel wakes poll(2)
// with POLLPRI whenever the table changes, which a QSocketNotifier of type
// Exception delivers on the thread the monitor lives on; the table is then
// read again and compared with the last reading.

#include "files/mount_info.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class QSocketNotifier;

namespace quillborn::platform {

class VolumeMonitor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // The mount point of a volume that went away / arrived. When one change
    // brings both, unmounts are reported first.
    void volumeUnmounted(const QString& mountPoint);
    void volumeMounted(const QString& mountPoint);
};

struct MountChanges {
    QStringList unmounted;
    QStringList mounted;

    friend bool operator==(const MountChanges&, const MountChanges&) = default;
};

// What changed between two readings of the table, mounts known by their
// mount id: a mount moved to another place counts as unmounted from the old
// place and mounted at the new one, and a different disk mounted at the same
// place as one unmount and one mount. Each list keeps table order.
MountChanges diffMounts(const QList<MountEntry>& before, const QList<MountEntry>& after);

class MountInfoVolumeMonitor final : public VolumeMonitor {
    Q_OBJECT

public:
    explicit MountInfoVolumeMonitor(QString mountInfoPath = QStringLiteral("/proc/self/mountinfo"),
                                    QObject* parent = nullptr);
    ~MountInfoVolumeMonitor() override;

    // Whether the table could be opened and is being watched.
    bool isWatching() const;
    // Reads the table again and reports the changes since the last reading;
    // a failed read reports nothing and keeps the last reading.
    void rescan();

private:
    std::optional<QByteArray> readTable() const;

    QString path_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QList<MountEntry> known_;
};

}  // namespace quillborn::platform
