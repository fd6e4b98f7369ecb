/*
 * Follows bookmarks from create() to resolve() over a fake locator whose mounts and inodes the
 * tests rearrange. The usual path is to make a blob under one layout, change the layout, then
 * check the result or the error. The fixture's locator is the one its Bookmarks object asks, so a
 * change counts from the next call on. The last test covers the access counts instead.
 */
#include "platform/bookmark.h"
#include "platform/testing/fake_filesystem_locator.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillborn::platform {
namespace {

using testing::FakeFileSystemLocator;

const FileSystemId kRoot{QStringLiteral("root-uuid"), 0x0801};
const FileSystemId kDisk{QStringLiteral("1234-ABCD"), 0x0811};
// Has the device number of kDisk, so the UUID is all that tells the two apart.
const FileSystemId kOtherDisk{QStringLiteral("9999-FFFF"), 0x0811};
const FileSystemId kShare{{}, 0x002a};

class BookmarkResolution : public ::testing::Test {
protected:
    // Inode 2 serves both "/" and the top folder of the disk: inodes are unique only within one
    // file system.
    BookmarkResolution() {
        locator->place("/", kRoot, 2);
        locator->place("/media", kRoot, 10);
        locator->place("/media/Disk", kDisk, 2);
        locator->place("/media/Disk/Photos", kDisk, 500);
    }

    BookmarkError::Case failure(const QByteArray& blob) const {
        try {
            bookmarks.resolve(blob);
        } catch (const BookmarkError& error) {
            return error.kind();
        }
        ADD_FAILURE() << "resolved";
        // One test expects malformed, so the ADD_FAILURE above is what catches an unexpected
        // success there.
        return BookmarkError::Case::malformed;
    }

    // Declared before bookmarks, which is initialised from it.
    std::shared_ptr<FakeFileSystemLocator> locator = std::make_shared<FakeFileSystemLocator>();
    Bookmarks bookmarks{locator};
};

TEST_F(BookmarkResolution, ResolvesTheSameFolderAndCallsAReplacedOneStale) {
    const QByteArray blob = bookmarks.create("/media/Disk/Photos");
    // The disk's 0x0811 comes back as 0, since a blob with a UUID leaves the device out.
    EXPECT_EQ(Bookmark::decode(blob), (Bookmark{"/media/Disk/Photos", FileSystemId{kDisk.uuid, 0}, 500}));
    const Bookmarks::Resolved fresh = bookmarks.resolve(blob);
    EXPECT_EQ(fresh.path, "/media/Disk/Photos");
    EXPECT_FALSE(fresh.stale);

    locator->place("/media/Disk/Photos", kDisk, 501);  // deleted and made again
    EXPECT_TRUE(bookmarks.resolve(blob).stale);
}

TEST_F(BookmarkResolution, FailsWhenNoMountedFileSystemHasTheUuid) {
    const QByteArray blob = bookmarks.create("/media/Disk/Photos");
    locator->unmount(kDisk);
    // What is left at the path now lies on the root file system, full or not.
    locator->place("/media/Disk", kRoot, 30);
    locator->place("/media/Disk/Photos", kRoot, 31);
    EXPECT_EQ(failure(blob), BookmarkError::Case::volumeNotMounted);
    // With the path gone the answer stays the same, because the mount check comes before the
    // search for a parent.
    locator->remove("/media/Disk/Photos");
    EXPECT_EQ(failure(blob), BookmarkError::Case::volumeNotMounted);
}

TEST_F(BookmarkResolution, DoesNotTakeAnotherDiskAtTheSamePlaceForTheSelection) {
    const QByteArray blob = bookmarks.create("/media/Disk/Photos");
    locator->place("/media/Disk", kOtherDisk, 2);
    locator->place("/media/Disk/Photos", kOtherDisk, 500);  // even with the same inode
    locator->unmount(kDisk);
    EXPECT_EQ(failure(blob), BookmarkError::Case::volumeNotMounted);

    // From here the UUID is mounted again, so resolve() gets past the mount check and reports the
    // path's file system.
    locator->place("/media/Disk1", kDisk, 2);  // the disk itself is mounted elsewhere
    EXPECT_EQ(failure(blob), BookmarkError::Case::otherVolume);
    // Now the nearest existing parent, /media/Disk, is compared instead; it lies on 9999-FFFF.
    locator->remove("/media/Disk/Photos");
    EXPECT_EQ(failure(blob), BookmarkError::Case::otherVolume);
}

TEST_F(BookmarkResolution, ReportsAFolderDeletedFromItsMountedVolumeAsNotFound) {
    const QByteArray blob = bookmarks.create("/media/Disk/Photos");
    locator->remove("/media/Disk/Photos");
    // /media/Disk still exists on the bookmarked UUID, which makes this a deletion.
    EXPECT_EQ(failure(blob), BookmarkError::Case::notFound);
}

TEST_F(BookmarkResolution, KnowsAFileSystemWithoutUuidByDeviceAndInode) {
    locator->place("/srv/share", kShare, 77);
    const QByteArray blob = bookmarks.create("/srv/share");
    EXPECT_FALSE(bookmarks.resolve(blob).stale);

    // Mounted again under a new device number: the same folder, bookmark stale.
    locator->unmount(kShare);
    // 0x002b differs from the bookmarked 0x002a, but neither side has a UUID and inode 77 agrees,
    // so the folder is accepted as stale.
    locator->place("/srv/share", FileSystemId{{}, 0x002b}, 77);
    EXPECT_TRUE(bookmarks.resolve(blob).stale);

    // Inode 78 leaves nothing to recognise the folder by, and device 0x002a is no longer mounted.
    locator->place("/srv/share", FileSystemId{{}, 0x002b}, 78);
    EXPECT_EQ(failure(blob), BookmarkError::Case::volumeNotMounted);
    locator->place("/srv/share", kRoot, 77);  // a disk with a UUID is never taken for it
    EXPECT_EQ(failure(blob), BookmarkError::Case::volumeNotMounted);
}

TEST_F(BookmarkResolution, CreatesOnlyForExistingCleanAbsolutePaths) {
    for (const char* path : {"media/Disk", "/media/Disk/", "/media/./Disk", "/media/Disk/../Disk"}) {
        try {
            bookmarks.create(QString::fromUtf8(path));
            ADD_FAILURE() << path;
        } catch (const BookmarkError& error) {
            EXPECT_EQ(error.kind(), BookmarkError::Case::malformed) << path;
        }
    }
    // Clean but absent, so this path gets as far as the locator.
    EXPECT_THROW(bookmarks.create("/media/Missing"), BookmarkError);
    EXPECT_EQ(failure(QByteArrayLiteral("garbage")), BookmarkError::Case::malformed);
}

TEST_F(BookmarkResolution, CountsAccessesSoEveryStartNeedsItsStop) {
    EXPECT_TRUE(bookmarks.startAccessing("/media/Disk/Photos"));
    EXPECT_TRUE(bookmarks.startAccessing("/media/Disk/Photos"));
    EXPECT_EQ(bookmarks.accessCount("/media/Disk/Photos"), 2);
    bookmarks.stopAccessing("/media/Disk/Photos");
    EXPECT_EQ(bookmarks.accessCount("/media/Disk/Photos"), 1);
    bookmarks.stopAccessing("/media/Disk/Photos");
    bookmarks.stopAccessing("/media/Disk/Photos");  // one stop too many changes nothing
    EXPECT_EQ(bookmarks.accessCount("/media/Disk/Photos"), 0);

    EXPECT_FALSE(bookmarks.startAccessing("/media/Missing"));
    // Exists but is no folder, so the start is refused.
    locator->place("/media/Disk/file.txt", kDisk, 9, false);
    EXPECT_FALSE(bookmarks.startAccessing("/media/Disk/file.txt"));
    EXPECT_EQ(bookmarks.accessCount("/media/Missing"), 0);
}

}  // namespace
}  // namespace quillborn::platform
