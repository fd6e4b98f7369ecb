// When a selection's volume counts as gone (unreachable, never deleted): the
// bookmark decides when there is one; without one, a missing path or a bare
// mount point under a removable root.

#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "files/testing/fake_file_system.h"
#include "indexer/local_walker.h"
#include "platform/testing/fake_filesystem_locator.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

using platform::BookmarkError;
using platform::FileSystemId;
using testing::FakeFileSystem;
using testing::FakeMountTable;

const FileSystemId kRootFs{QStringLiteral("root-uuid"), 0x0801};
const FileSystemId kDisk{QStringLiteral("1234-ABCD"), 0x0811};
const FileSystemId kOtherDisk{QStringLiteral("9999-FFFF"), 0x0811};

class LocalWalkerVolume : public ::testing::Test {
protected:
    LocalWalkerVolume() {
        locator->place("/", kRootFs, 2);
        locator->place("/media/anna", kRootFs, 20);
        locator->place("/media/anna/Disk", kDisk, 2);
        locator->place("/media/anna/Disk/Photos", kDisk, 500);
    }

    // "walked N" or "gone" / "missing" for the walk's root error.
    QString outcome(const QString& root, std::optional<QByteArray> bookmark = std::nullopt) {
        try {
            const auto entries =
                runAsync(LocalWalker::walk(WalkEnvironment{fs, mounts, &clock, &workers, &workers, bookmarks}, root,
                                           CancellationToken::none(), std::move(bookmark)));
            return QStringLiteral("walked %1").arg(entries.size());
        } catch (const WalkError& error) {
            return error.kind() == WalkError::Case::volumeNotMounted ? QStringLiteral("gone")
                                                                     : QStringLiteral("missing");
        }
    }

    std::shared_ptr<FakeFileSystem> fs = std::make_shared<FakeFileSystem>();
    std::shared_ptr<FakeMountTable> mounts = std::make_shared<FakeMountTable>();
    std::shared_ptr<platform::testing::FakeFileSystemLocator> locator =
        std::make_shared<platform::testing::FakeFileSystemLocator>();
    std::shared_ptr<platform::Bookmarks> bookmarks = std::make_shared<platform::Bookmarks>(locator);
    FakeClock clock;
    QThreadPool workers;
};

TEST_F(LocalWalkerVolume, WithoutBookmarkOnlyAMissingPathOrABareMountPointIsGone) {
    fs->file("/mnt/data/a.txt", 1);            // a plain folder on the root file system
    fs->file("/media/anna/Stick/x/b.txt", 1);  // files left in an unmounted stick's folder
    fs->folder("/media/anna/Disk");            // the empty mount point of an absent disk
    fs->folder("/run/media/anna/Camera");
    mounts->points = QStringList{"/", "/mnt"};

    EXPECT_EQ(outcome("/mnt/data"), "walked 2");
    EXPECT_EQ(outcome("/media/anna/Stick/x"), "walked 2");
    EXPECT_EQ(outcome("/media/anna/Disk"), "gone");
    EXPECT_EQ(outcome("/media/anna/Disk/Photos"), "gone");
    EXPECT_EQ(outcome("/run/media/anna/Camera"), "gone");
    mounts->points = std::nullopt;  // an unreadable table changes nothing of this
    EXPECT_EQ(outcome("/mnt/data"), "walked 2");
    EXPECT_EQ(outcome("/media/anna/Disk"), "gone");

    // Off the removable roots a missing root is a deleted selection.
    EXPECT_EQ(outcome("/srv/gone"), "missing");
}

TEST_F(LocalWalkerVolume, AnEmptyFolderOnAMountedVolumeIsThere) {
    fs->folder("/media/anna/Disk/Empty");
    mounts->points = QStringList{"/", "/media/anna/Disk"};
    EXPECT_EQ(outcome("/media/anna/Disk/Empty"), "walked 1");
    EXPECT_EQ(outcome("/media/anna/Disk/Deleted"), "missing");
}

TEST_F(LocalWalkerVolume, TheBookmarkDecidesWhetherTheVolumeIsThere) {
    const QByteArray bookmark = bookmarks->create("/media/anna/Disk/Photos");
    fs->file("/media/anna/Disk/Photos/a.jpg", 1);
    mounts->points = QStringList{"/", "/media/anna/Disk"};
    EXPECT_EQ(outcome("/media/anna/Disk/Photos", bookmark), "walked 2");

    // Another disk mounted at the same place, with a folder of the same name.
    locator->unmount(kDisk);
    locator->place("/media/anna/Disk/Photos", kOtherDisk, 500);
    EXPECT_EQ(outcome("/media/anna/Disk/Photos", bookmark), "gone");

    // The disk is away and files lie in the folder left on the root file system.
    locator->unmount(kOtherDisk);
    locator->place("/media/anna/Disk/Photos", kRootFs, 700);
    mounts->points = QStringList{"/"};
    EXPECT_EQ(outcome("/media/anna/Disk/Photos", bookmark), "gone");
}

TEST_F(LocalWalkerVolume, ABookmarkedFolderDeletedFromItsMountedDiskIsMissing) {
    const QByteArray bookmark = bookmarks->create("/media/anna/Disk/Photos");
    locator->remove("/media/anna/Disk/Photos");
    mounts->points = QStringList{"/", "/media/anna/Disk"};
    fs->folder("/media/anna/Disk");
    EXPECT_EQ(outcome("/media/anna/Disk/Photos", bookmark), "missing");
}

TEST_F(LocalWalkerVolume, AnUnreadableOrForeignBookmarkFallsBackToTheRule) {
    fs->file("/mnt/data/a.txt", 1);
    locator->place("/mnt/other", kRootFs, 30);
    const QByteArray foreign = bookmarks->create("/mnt/other");
    locator->unmount(kRootFs);  // the foreign bookmark alone would say "gone"
    EXPECT_EQ(outcome("/mnt/data", foreign), "walked 2");
    EXPECT_EQ(outcome("/mnt/data", QByteArrayLiteral("not a bookmark")), "walked 2");
    fs->remove("/mnt/data/a.txt");
    EXPECT_EQ(outcome("/mnt/data", QByteArrayLiteral("not a bookmark")), "gone");
}

}  // namespace
}  // namespace quillborn
