/*
 * Turns successive readings of a mountinfo file into mount and unmount signals. The constructor
 * opens the file once, takes a first reading as the baseline and attaches a notifier that runs
 * rescan(). Each rescan() reads the whole table through that same descriptor, compares it with the
 * baseline in known_ and replaces the baseline before it emits. If the open fails, the object
 * stays usable but has neither descriptor nor notifier, and rescan() returns at once.
 */
#include "platform/volume_monitor.h"

#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

namespace quillborn::platform {
namespace {

const log::Logger& logger() {
    static const log::Logger instance(QString::fromLatin1(log::kLibrarySubsystem), QStringLiteral("VolumeMonitor"));
    return instance;
}

}  // namespace

MountChanges diffMounts(const QList<MountEntry>& before, const QList<MountEntry>& after) {
    QHash<int, QString> beforePoints;
    for (const MountEntry& entry : before) {
        beforePoints.insert(entry.mountId, entry.mountPoint);
    }
    QHash<int, QString> afterPoints;
    for (const MountEntry& entry : after) {
        afterPoints.insert(entry.mountId, entry.mountPoint);
    }
    MountChanges changes;
    for (const MountEntry& entry : before) {
        const auto now = afterPoints.constFind(entry.mountId);
        // Id 4 at /mnt/old before and /mnt/new after passes the first test but fails the second,
        // here and in the loop below, so the move lands in both lists.
        if (now == afterPoints.cend() || *now != entry.mountPoint) {
            changes.unmounted.append(entry.mountPoint);
        }
    }
    for (const MountEntry& entry : after) {
        const auto then = beforePoints.constFind(entry.mountId);
        if (then == beforePoints.cend() || *then != entry.mountPoint) {
            changes.mounted.append(entry.mountPoint);
        }
    }
    return changes;
}

MountInfoVolumeMonitor::MountInfoVolumeMonitor(QString mountInfoPath, QObject* parent)
    : VolumeMonitor(parent), path_(std::move(mountInfoPath)) {
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        logger().error(QStringLiteral("Cannot watch the mount table %1: %2"),
                       {log::pub(path_), log::pub(QString::fromLocal8Bit(std::strerror(errno)))});
        return;
    }
    // The baseline is read before the notifier exists, so mounts that are already there are not
    // announced as arrivals.
    if (const std::optional<QByteArray> table = readTable()) {
        known_ = parseMountInfo(*table);
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Exception, this);
    connect(notifier_, &QSocketNotifier::activated, this, &MountInfoVolumeMonitor::rescan);
}

MountInfoVolumeMonitor::~MountInfoVolumeMonitor() {
    // The notifier must go before the descriptor it watches is closed. As a child it would
    // otherwise be deleted by QObject's destructor, which runs after this body.
    delete notifier_;
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool MountInfoVolumeMonitor::isWatching() const {
    return notifier_ != nullptr;
}

std::optional<QByteArray> MountInfoVolumeMonitor::readTable() const {
    // The whole table from the start each time: it is small, and a change
    // can touch any line.
    QByteArray text;
    char buffer[16384];
    off_t offset = 0;
    for (;;) {
        // pread takes its own offset and leaves the file position alone, so each call can start at
        // 0 on the one descriptor. A short read is no end of file; only a count of 0 is.
        const ssize_t count = ::pread(fd_, buffer, sizeof buffer, offset);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (count == 0) {
            return text;
        }
        text.append(buffer, count);
        offset += count;
    }
}

void MountInfoVolumeMonitor::rescan() {
    if (fd_ < 0) {
        return;
    }
    const std::optional<QByteArray> table = readTable();
    if (!table) {
        logger().error(QStringLiteral("Cannot read the mount table %1"), {log::pub(path_)});
        return;
    }
    QList<MountEntry> current = parseMountInfo(*table);
    const MountChanges changes = diffMounts(known_, current);
    // Stored before the signals go out, so a slot that calls rescan() compares against the new
    // reading and does not report the same changes again.
    known_ = std::move(current);
    for (const QString& point : changes.unmounted) {
        emit volumeUnmounted(point);
    }
    for (const QString& point : changes.mounted) {
        emit volumeMounted(point);
    }
}

}  // namespace quillborn::platform
