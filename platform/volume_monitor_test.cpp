/*
 * Checks the mount comparison on hand-made lists, the monitor on a temporary file and on the
 * kernel's own table, and the fake monitor. The tests on a temporary file rewrite it and call
 * rescan() themselves, so the signals have arrived by the time it returns. The test in a private
 * mount namespace is the one that depends on the notifier to wake the monitor.
 */
#include "platform/volume_monitor.h"

#include "core/testing/async_test.h"
#include "platform/testing/fake_volume_monitor.h"

#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>
#include <sched.h>
#include <sys/mount.h>

#include <QFile>
#include <QTemporaryDir>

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
    // Id 1 is unchanged and in neither list. Id 2 is gone, ids 3 and 5 share a place yet count as
    // one unmount and one mount, and id 4 moved, so it is in both lists.
    EXPECT_EQ(diffMounts(before, after), (MountChanges{{"/media/anna/Stick", "/media/anna/Disk", "/mnt/old"},
                                                       {"/mnt/new", "/media/anna/Disk", "/run/media/anna/Camera"}}));
    EXPECT_EQ(diffMounts(before, before), MountChanges{});
}

class MountInfoVolumeMonitorTest : public ::testing::Test {
protected:
    void writeTable(const QByteArray& text) {
        // Truncating keeps the same inode, so the descriptor the monitor already holds sees the
        // new text. Replacing the file by a rename would leave the monitor reading the old one.
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    QString path() const { return dir.path() + "/mountinfo"; }
    // Both signals go into one list with a sign in front, which lets a test check their order
    // relative to each other.
    void record(VolumeMonitor& monitor) {
        QObject::connect(&monitor, &VolumeMonitor::volumeUnmounted, [this](const QString& p) { seen << "-" + p; });
        QObject::connect(&monitor, &VolumeMonitor::volumeMounted, [this](const QString& p) { seen << "+" + p; });
    }

    QTemporaryDir dir;
    QStringList seen;
};

TEST_F(MountInfoVolumeMonitorTest, ReportsUnmountsThenMountsAgainstTheLastReading) {
    writeTable(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:17 / /media/anna/Disk rw - vfat /dev/sdb1 rw\n");
    MountInfoVolumeMonitor monitor(path());
    record(monitor);
    EXPECT_TRUE(monitor.isWatching());

    // The constructor has already taken the first reading, so an unchanged table yields nothing.
    monitor.rescan();
    EXPECT_TRUE(seen.isEmpty());

    // Id 2 leaves and id 3 arrives. The table writes a space in a path as the octal escape 040
    // after a backslash, and the expected mount point below has a real space, so this covers the
    // decoding too.
    writeTable(
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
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

// Mounts a tmpfs in a mount namespace private to this test process (each
// test runs in a process of its own), so the host's table is never touched.
// Needs the right to make mount namespaces; skipped without it.
TEST(MountInfoVolumeMonitorOnThisSystem, HearsARealMountAndUnmountFromTheKernel) {
    // The recursive private flag stops mounts made here from propagating back to the host. Both
    // calls must come before the monitor is built, because an open mountinfo file keeps showing
    // the namespace it was opened in.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray point = QFile::encodeName(dir.path());
    MountInfoVolumeMonitor monitor;
    ASSERT_TRUE(monitor.isWatching());

    if (::mount("quillborn-test", point.constData(), "tmpfs", 0, nullptr) != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here";
    }
    // The table has changed already, but the signal is not missed: the notifier needs a running
    // event loop to deliver it. The monitor is a parameter because the coroutine frame copies
    // parameters, while a capture would stay in the lambda object.
    const auto mounted = runAsync([](MountInfoVolumeMonitor* m) -> QCoro::Task<QString> {
        const QString path = co_await qCoro(m, &VolumeMonitor::volumeMounted);
        co_return path;
    }(&monitor));
    EXPECT_EQ(mounted, dir.path());

    ASSERT_EQ(::umount(point.constData()), 0);
    const auto unmounted = runAsync([](MountInfoVolumeMonitor* m) -> QCoro::Task<QString> {
        const QString path = co_await qCoro(m, &VolumeMonitor::volumeUnmounted);
        co_return path;
    }(&monitor));
    EXPECT_EQ(unmounted, dir.path());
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
