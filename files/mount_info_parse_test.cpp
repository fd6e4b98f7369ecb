/*
 * Checks the parser on a fixed text that mixes valid and broken lines, and the reader on the
 * running process's own table and on a missing file.
 */
#include "files/mount_info.h"

#include <gtest/gtest.h>
#include <sys/sysmacros.h>

namespace quillborn {
namespace {

TEST(MountInfoParse, ReadsDevicePointTypeAndSourceAcrossOptionalFields) {
    const QByteArray text =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "90 22 8:17 / /media/anna/My\\040Disk rw,nosuid shared:50 master:3 - vfat /dev/sdb1 rw,uid=1000\n"
        "91 22 0:45 /sub /mnt/share rw - nfs4 server:/export rw\n"
        "garbage line\n"
        "92 22 x:y / /bad rw - ext4 /dev/sdc1 rw\n"
        "\n";
    const QList<MountEntry> entries = parseMountInfo(text);
    // Three of the six lines survive: "garbage line" and the blank one have too few fields, and
    // "x:y" is no device number.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0], (MountEntry{22, makedev(8, 1), "/", "ext4", "/dev/sda1"}));
    // Two optional fields put the separator at index 8 here; the next entry has none, so it sits
    // at 6.
    EXPECT_EQ(entries[1], (MountEntry{90, makedev(8, 17), "/media/anna/My Disk", "vfat", "/dev/sdb1"}));
    EXPECT_EQ(entries[2], (MountEntry{91, makedev(0, 45), "/mnt/share", "nfs4", "server:/export"}));
}

TEST(MountInfoParse, ReadsThisProcessTable) {
    const std::optional<QList<MountEntry>> entries = readMountInfo();
    ASSERT_TRUE(entries.has_value());
    EXPECT_TRUE(std::any_of(entries->begin(), entries->end(), [](const MountEntry& e) { return e.mountPoint == "/"; }));
    EXPECT_EQ(readMountInfo("/nonexistent/mountinfo"), std::nullopt);
}

}  // namespace
}  // namespace quillborn
