/*
 * Checks, on fixed text and paths, how mount points are parsed and how a path is matched to them
 * and to a removable root.
 */
#include "files/mount_table.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

TEST(MountInfo, ReadsMountPointsWithEscapedBlanks) {
    const QByteArray text =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/anna/My\\040Disk rw,nosuid - vfat /dev/sdb1 rw\n";
    EXPECT_EQ(ProcMountTable::parse(text), (QStringList{"/", "/media/anna/My Disk"}));
    EXPECT_TRUE(isRemovablePathMounted("/media/anna/My Disk/Photos", "/media/", ProcMountTable::parse(text)));
    // The mount "/" is an ancestor of this path too, but it does not lie below /media/, so it must
    // not count.
    EXPECT_FALSE(isRemovablePathMounted("/media/anna/Other/Photos", "/media/", ProcMountTable::parse(text)));
    EXPECT_EQ(removableRootOf("/mnt"), std::nullopt);
    EXPECT_EQ(removableRootOf("/Volumes/"), std::nullopt);
    EXPECT_EQ(removableRootOf("/run/media/anna/x"), QString("/run/media/"));
}

}  // namespace
}  // namespace quillborn
