#include "platform/testing/fake_volume_monitor.h"
#include "platform/volume_monitor.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quillborn::platform {
namespace {

MountEntry mount(int id, const char* point) {
    MountEntry entry;
    entry.mountId = id;
    entry.mountPoint = QString::fromUtf8(point);
    return entry;
}

TEST(DiffMounts, ReportsArrivalsDeparturesMovesAndSwappedDisks) {
    const QList<MountEntry> before{mount(1, "/"), mount(2, "/media/anna/Stick"), mount(3, "/media/anna/Disk"),
                                   mount(4, "/mnt/old")};
    const QList<MountEntry> after{mount(1, "/"), mount(4, "/mnt/new"), mount(5, "/media/anna/Disk"),
                                  mount(6, "/run/media/anna/Camera")};
    EXPECT_EQ(diffMounts(before, after),
              (MountChanges{{"/media/anna/Stick", "/media/anna/Disk", "/mnt/old"},
                            {"/mnt/new", "/media/anna/Disk", "/run/media/anna/Camera"}}));
    EXPECT_EQ(diffMounts(before, before), MountChanges{});
}

class MountInfoVolumeMonitorTest : public ::testing::Test {
protected:
    void writeTable(const QByteArray& text) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QString path() const { return dir.path() + "/mountinfo"; }
    void record(VolumeMonitor& monitor) {
        QObject::connect(&monitor, &VolumeMonitor::volumeUnmounted, [this](const QString& p) { seen << "-" + p; });
        QObject::connect(&monitor, &VolumeMonitor::volumeMounted, [this](const QString& p) { seen << "+" + p; });
    }

    QTemporaryDir dir;
    QStringList seen;
};

TEST_F(MountInfoVolumeMonitorTest, ReportsUnmountsThenMountsAgainstTheLastReading) {
    writeTable("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
               "2 1 8:17 / /media/anna/Disk rw - vfat /dev/sdb1 rw\n");
    MountInfoVolumeMonitor monitor(path());
    record(monitor);
    EXPECT_TRUE(monitor.isWatching());

    monitor.rescan();
    EXPECT_TRUE(seen.isEmpty());

    writeTable("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
               "3 1 8:33 / /media/anna/My\\040Stick rw - vfat /dev/sdc1 rw\n");
    monitor.rescan();
    EXPECT_EQ(seen, (QStringList{"-/media/anna/Disk", "+/media/anna/My Stick"}));

    seen.clear();
    QFile::remove(path());  // the open table stays readable; nothing changed in it
    monitor.rescan();
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(MountInfoVolumeMonitorTest, WatchesNothingWhenTheTableCannotBeOpened) {
    MountInfoVolumeMonitor monitor(dir.path() + "/missing");
    record(monitor);
    EXPECT_FALSE(monitor.isWatching());
    monitor.rescan();
    EXPECT_TRUE(seen.isEmpty());
}

TEST(MountInfoVolumeMonitorOnThisSystem, WatchesTheProcessMountTable) {
    MountInfoVolumeMonitor monitor;
    EXPECT_TRUE(monitor.isWatching());
}

TEST(FakeVolumeMonitor, ReportsWhatTheTestSays) {
    testing::FakeVolumeMonitor monitor;
    QStringList seen;
    QObject::connect(&monitor, &VolumeMonitor::volumeUnmounted, [&](const QString& p) { seen << "-" + p; });
    monitor.unmount("/media/anna/Disk");
    EXPECT_EQ(seen, QStringList{"-/media/anna/Disk"});
}

}  // namespace
}  // namespace quillborn::platform
