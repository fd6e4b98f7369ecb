/*
 * Runs the system locator, and bookmarks on top of it, against a real temporary folder whose mount
 * table and UUID links are written by the fixture. The table carries the real device number from
 * stat, so it agrees with what locate sees; rewriting it with another number plays an unmount.
 * Because disk-node is a plain file, links to it match by path and not by block device.
 */
#include "platform/bookmark.h"
#include "platform/filesystem_locator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace quillborn::platform {
namespace {

// A private mount table and UUID link folder describing the temporary
// folder's real file system as a disk with the given UUID link.
class SystemLocatorFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        root = dir.path();
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(root).constData(), &status), 0);
        device = status.st_dev;
        ASSERT_TRUE(QDir(root).mkpath("by-uuid"));
        ASSERT_TRUE(QDir(root).mkpath("Photos"));
        QFile node(root + "/disk-node");
        ASSERT_TRUE(node.open(QIODevice::WriteOnly));
        writeMountTable(device);
    }

    // Replaces the whole table with one entry. The source is written as an absolute path because
    // uuidOfMount compares only sources that begin with a slash.
    void writeMountTable(dev_t mountedDevice, const QString& source = QStringLiteral("disk-node")) {
        QFile table(root + "/mountinfo");
        ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
        table.write(QStringLiteral("1 0 %1:%2 / / rw - ext4 %3/%4 rw\n")
                        .arg(major(mountedDevice))
                        .arg(minor(mountedDevice))
                        .arg(root, source)
                        .toUtf8());
    }

    void linkUuid(const QString& uuid, const QString& target) {
        ASSERT_TRUE(QFile::link(target, root + "/by-uuid/" + uuid));
    }

    SystemFileSystemLocator locator() const { return SystemFileSystemLocator(root + "/mountinfo", root + "/by-uuid"); }

    QTemporaryDir dir;
    QString root;
    dev_t device = 0;
};

TEST_F(SystemLocatorFixture, NamesTheFileSystemByTheUuidLinkToItsSource) {
    linkUuid("1234-ABCD", root + "/disk-node");
    // This link's target does not exist, so its canonical path is empty and it can match no mount.
    linkUuid("other", root + "/elsewhere");
    const std::optional<FileLocation> location = locator().locate(root + "/Photos");
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->fileSystem, (FileSystemId{"1234-ABCD", device}));
    EXPECT_TRUE(location->isDirectory);
    EXPECT_TRUE(locator().isUuidMounted("1234-ABCD"));
    EXPECT_FALSE(locator().isUuidMounted("other"));
    EXPECT_TRUE(locator().isDeviceMounted(device));
    EXPECT_EQ(locator().locate(root + "/Missing"), std::nullopt);
}

TEST_F(SystemLocatorFixture, FallsBackToTheDeviceNumberWithoutAUuidLink) {
    const std::optional<FileLocation> location = locator().locate(root + "/Photos");
    ASSERT_TRUE(location.has_value());
    EXPECT_EQ(location->fileSystem, (FileSystemId{{}, device}));
    // The folder keeps its real device number, but the table now lists only 250:250, so that
    // number no longer counts as mounted.
    writeMountTable(makedev(250, 250));
    EXPECT_FALSE(locator().isDeviceMounted(device));
}

TEST_F(SystemLocatorFixture, BookmarkOfARealFolderFollowsItsDisk) {
    linkUuid("1234-ABCD", root + "/disk-node");
    Bookmarks bookmarks(std::make_shared<SystemFileSystemLocator>(root + "/mountinfo", root + "/by-uuid"));
    const QByteArray blob = bookmarks.create(root + "/Photos");
    // Nothing has moved yet: the path still leads to the same inode on the same disk.
    EXPECT_FALSE(bookmarks.resolve(blob).stale);

    // Another folder takes the place: both exist at once, so their inodes differ.
    ASSERT_TRUE(QDir(root).mkdir("Replacement"));
    ASSERT_TRUE(QDir(root).rename("Photos", "Old"));
    ASSERT_TRUE(QDir(root).rename("Replacement", "Photos"));
    EXPECT_TRUE(bookmarks.resolve(blob).stale);

    // The disk goes away; another file system is mounted at its place.
    writeMountTable(makedev(250, 250), QStringLiteral("other-node"));
    // The UUID link is still there, but no mount leads to it: the table's number is 250:250 and
    // its source, other-node, does not exist.
    try {
        bookmarks.resolve(blob);
        ADD_FAILURE() << "resolved";
    } catch (const BookmarkError& error) {
        EXPECT_EQ(error.kind(), BookmarkError::Case::volumeNotMounted);
    }
}

}  // namespace
}  // namespace quillborn::platform
