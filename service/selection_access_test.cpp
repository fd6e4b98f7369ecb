/*
 * Runs SelectionAccess on a fake file system and a test database, with mounts and inode numbers
 * chosen by the test. A test adds selections, may then change the file system under them, and
 * calls acquire. The outcome is read from the returned unreachable paths, the held accesses and
 * the log lines. Bookmarks are made from the same fake locator, so a change made after a bookmark
 * is what turns it stale or leaves it without its volume.
 */
#include "service/selection_access.h"

#include "core/testing/log_capture.h"
#include "persistence/testing/state_db_fixture.h"
#include "platform/testing/fake_filesystem_locator.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

using platform::Bookmark;
using platform::FileSystemId;

const FileSystemId kRootFs{QStringLiteral("root-uuid"), 0x0801};
const FileSystemId kDisk{QStringLiteral("1234-ABCD"), 0x0811};
constexpr const char* kClient = "C1";

class SelectionAccessTest : public testing::StateDBFixture {
protected:
    void SetUp() override {
        StateDBFixture::SetUp();
        locator->place("/", kRootFs, 2);
        locator->place("/media/anna/Disk", kDisk, 2);
        // The last argument is the inode that a bookmark of this folder records: 500 here, so
        // placing the folder again with 501 makes such a bookmark stale.
        locator->place("/media/anna/Disk/Photos", kDisk, 500);
        locator->place("/srv/data", kRootFs, 40);
        access = std::make_unique<SelectionAccess>(
            db, locator, log::Logger(QString::fromLatin1(log::kDaemonSubsystem), QStringLiteral("BackupHandler")));
    }

    void add(const QString& path, std::optional<QByteArray> bookmark = std::nullopt) {
        // The counter gives successive selections the offsets 1, 2, 3 seconds from the clock's
        // time, so their rows carry rising times in the order of the calls.
        await(db->addSelection(path, kClient, std::move(bookmark), clock.now().addSecs(++added)));
    }
    // Uses a Bookmarks of its own, so the access counts read through `access` are not touched. The
    // bookmark describes the folder as placed at the time of the call.
    QByteArray bookmarkOf(const QString& path) { return platform::Bookmarks(locator).create(path); }
    QStringList acquire() { return await(access->acquire(kClient)); }
    std::optional<QByteArray> storedBookmark(const QString& path) {
        for (const SelectionPath& row : await(db->activeSelections(kClient))) {
            if (row.localPath == path) {
                return row.bookmarkData;
            }
        }
        // Nothing is returned both for a path without an active row and for a row without a
        // bookmark.
        return std::nullopt;
    }

    std::shared_ptr<platform::testing::FakeFileSystemLocator> locator =
        std::make_shared<platform::testing::FakeFileSystemLocator>();
    std::unique_ptr<SelectionAccess> access;
    LogCapture logs;
    int added = 0;
};

TEST_F(SelectionAccessTest, LeavesTheHomeFolderAloneAndBacksUpReachableFoldersWithoutBookmark) {
    add("/home/anna");
    // Never placed in the locator: were the home folder not skipped first, this path would come
    // back as unreachable.
    add("/home/anna/Missing");
    add("/srv/data");
    EXPECT_EQ(acquire(), QStringList());
    EXPECT_TRUE(access->heldAccesses().isEmpty());
    EXPECT_FALSE(logs.contains("leaf=Missing"));
    EXPECT_TRUE(logs.containsLine(
        "No security-scoped access for <private> [leaf=data] but path is reachable — backing up without bookmark"));
}

TEST_F(SelectionAccessTest, OpensBookmarkedFoldersAndReportsMissingOnesInSelectionOrder) {
    add("/srv/gone");
    add("/media/anna/Disk/Photos", bookmarkOf("/media/anna/Disk/Photos"));
    // One reachable folder stands between two missing ones, so the result shows both the filtering
    // and the order.
    add("/srv/also-gone");
    EXPECT_EQ(acquire(), (QStringList{"/srv/gone", "/srv/also-gone"}));
    EXPECT_EQ(access->heldAccesses(), QStringList{"/media/anna/Disk/Photos"});
    EXPECT_EQ(access->bookmarks().accessCount("/media/anna/Disk/Photos"), 1);
    EXPECT_TRUE(logs.containsLine("Selection unreachable — needs reauthorization: <private> [leaf=gone]"));
}

TEST_F(SelectionAccessTest, ReportsADiskThatIsAwayEvenWhenAFolderRemainsAtItsPlace) {
    add("/media/anna/Disk/Photos", bookmarkOf("/media/anna/Disk/Photos"));
    // The order matters: the bookmark was made on kDisk, and only then does the disk go and the
    // same paths reappear on the root file system. A plain check for existence would find the
    // folder.
    locator->unmount(kDisk);
    locator->place("/media/anna/Disk", kRootFs, 70);
    locator->place("/media/anna/Disk/Photos", kRootFs, 71);  // files written to the bare mount point
    EXPECT_EQ(acquire(), QStringList{"/media/anna/Disk/Photos"});
    EXPECT_TRUE(access->heldAccesses().isEmpty());
    EXPECT_TRUE(
        logs.contains("Bookmark resolve failed for <private> [leaf=Photos]: The volume of the folder is not mounted"));
    EXPECT_FALSE(logs.contains("backing up without bookmark"));
}

TEST_F(SelectionAccessTest, RefreshesAStaleBookmarkInTheStore) {
    add("/media/anna/Disk/Photos", bookmarkOf("/media/anna/Disk/Photos"));
    locator->place("/media/anna/Disk/Photos", kDisk, 501);  // the folder was made again
    EXPECT_EQ(acquire(), QStringList());
    EXPECT_EQ(access->heldAccesses(), QStringList{"/media/anna/Disk/Photos"});
    const std::optional<QByteArray> stored = storedBookmark("/media/anna/Disk/Photos");
    ASSERT_TRUE(stored.has_value());
    // Inode 501 proves that the row holds a new bookmark, since the one added above recorded 500.
    EXPECT_EQ(Bookmark::decode(*stored).inode, ino_t(501));
    EXPECT_TRUE(logs.containsLine("Silently refreshed stale bookmark for <private> [leaf=Photos]"));
}

TEST_F(SelectionAccessTest, IgnoresABookmarkOfAnotherFolderOrOneThatCannotBeRead) {
    // The two rows differ in their paths: /srv/data exists and is backed up without its unusable
    // bookmark, while /srv/gone is missing and is reported.
    add("/srv/data", bookmarkOf("/media/anna/Disk/Photos"));
    add("/srv/gone", QByteArrayLiteral("garbage"));
    EXPECT_EQ(acquire(), QStringList{"/srv/gone"});
    EXPECT_TRUE(access->heldAccesses().isEmpty());
    EXPECT_TRUE(logs.contains("backing up without bookmark"));
}

TEST_F(SelectionAccessTest, RefusesASecondAcquisitionAndReleasesEachAccessOnce) {
    add("/media/anna/Disk/Photos", bookmarkOf("/media/anna/Disk/Photos"));
    add("/srv/gone");
    EXPECT_EQ(acquire(), QStringList{"/srv/gone"});
    // The empty list is the refusal, not a sign that all is reachable: /srv/gone is still missing.
    EXPECT_EQ(acquire(), QStringList());
    EXPECT_TRUE(logs.containsLine("acquireSelectionAccess called while 1 accesses still held; refusing to re-acquire"));
    EXPECT_EQ(access->bookmarks().accessCount("/media/anna/Disk/Photos"), 1);

    access->release();
    EXPECT_TRUE(access->heldAccesses().isEmpty());
    EXPECT_EQ(access->bookmarks().accessCount("/media/anna/Disk/Photos"), 0);
    EXPECT_EQ(acquire(), QStringList{"/srv/gone"});  // a new run opens again
}

TEST_F(SelectionAccessTest, AnUnreadableSelectionListOpensNothing) {
    add("/srv/gone");
    // Makes the query itself fail, so /srv/gone is not reported although it is missing.
    exec("DROP TABLE selection_paths");
    EXPECT_EQ(acquire(), QStringList());
    EXPECT_TRUE(logs.contains("acquireSelectionAccess: stateDB.activeSelections failed: "));
}

}  // namespace
}  // namespace quillborn
