// A plain folder under a removable mount root, on the root file system, is an
// ordinary selection: walked and backed up, not reported unreachable.

#include "indexer/testing/index_pass_fixture.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

using testing::FakeFileSystem;

class IndexPassRemovableFolder : public testing::IndexPassFixture {};

TEST_F(IndexPassRemovableFolder, BacksUpAPlainFolderUnderMntAndProtectsAnAbsentDisk) {
    const QDateTime modified = FakeFileSystem::at("2024-05-01T10:20:30.000Z");
    fs->file("/mnt/data/a.txt", 3, modified);
    fs->file("/mnt/data/sub/b.txt", 4, modified);
    addSelection("/mnt/data");
    fs->folder("/media/anna/Disk");  // bare mount point: the disk is away
    addSelection("/media/anna/Disk");
    listing().folder("D", rootId, "Disk").file("F1", "D", "kept.jpg", 1, "2024-01-01T00:00:00Z");

    const Indexer::IndexResult result = runPass();

    EXPECT_EQ(result.unreachableSelections, QStringList{"/media/anna/Disk"});
    EXPECT_TRUE(result.orphans.isEmpty());
    EXPECT_EQ(result.eventCount, 4);  // the root, sub and two files; nothing of the disk
    QStringList queued;
    for (const BackupEvent& event : storedEvents()) {
        queued.append(event.localPath);
    }
    EXPECT_TRUE(queued.contains("/mnt/data/a.txt"));
    EXPECT_TRUE(queued.contains("/mnt/data/sub/b.txt"));
}

}  // namespace
}  // namespace quillborn
