// The local folder tree: its roots (home, then the mounted volumes, following
// mounts), lazy listings on a worker, and the check marks ticks give.

#include "app/testing/recording_commands.h"
#include "platform/volume_monitor.h"
#include "ui/selection/hidden_entries_filter.h"
#include "ui/selection/path_selection.h"
#include "ui/selection/testing/local_tree_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

namespace quillborn::ui {
namespace file_tree_model_test {

using testing::LocalTreeFixture;
using testing::selectionsOf;

// Names come back in the model's own row order, so a comparison checks sorting as well as content.
// It takes the abstract model so that both the tree and the filter laid over it can be read.
// Counting rows starts no listing: a folder not yet listed gives an empty list.
QStringList childNames(const QAbstractItemModel& model, const QModelIndex& parent) {
    QStringList names;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        names.append(model.index(row, 0, parent).data(FileTreeModel::NameRole).toString());
    }
    return names;
}

// A path the tree does not hold is reported by name but does not stop the test. The invalid index
// then gives an empty value, which reads as 0, so the returned state means something only when
// that check passed. Below the roots, callers must have listed the parent folder first.
CheckState stateAt(const FileTreeModel& tree, const QString& path) {
    const QModelIndex index = tree.indexOfPath(path);
    EXPECT_TRUE(index.isValid()) << path.toStdString();
    return CheckState(index.data(FileTreeModel::CheckStateRole).toInt());
}

TEST(PathSelection, ChecksByWholeComponentsAndRuleOrder) {
    // The second path lies inside the first on purpose, and "Doc" is a plain string prefix of the
    // "Docs" asked about below.
    const PathSelection selection({"/Users/a/Docs", "/Users/a/Docs/Work/Old", "/Users/b/Doc"});
    const struct {
        const char* path;
        bool isFolder;
        CheckState expected;
    } cases[] = {
        {"/Users/a/Docs", true, CheckState::Checked},       // selected, even with more selected below
        {"/Users/a/Docs/Work", true, CheckState::Partial},  // below one and above another
        {"/Users/a/Docs/Misc", true, CheckState::Checked}, {"/Users/a/Docs/Misc/x.txt", false, CheckState::Checked},
        {"/Users/a", true, CheckState::Partial},           {"/Users", true, CheckState::Partial},
        {"/Users/b/Docs", true, CheckState::Unchecked},  // "Doc" is not "Docs"
        {"/Users/b/Docs/x", false, CheckState::Unchecked}, {"/Users/b/Do", true, CheckState::Unchecked},
        {"/Other", true, CheckState::Unchecked},
    };
    for (const auto& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        // The caller works out whether something above is selected and passes it in. For
        // /Users/a/Docs/Work that is true through Docs, yet Old below it makes the answer Partial,
        // not Checked.
        EXPECT_EQ(selection.stateOf(path, c.isFolder, selection.hasSelectedAbove(path)), c.expected) << c.path;
    }
    // The path itself counts as well as what lies below it.
    EXPECT_EQ(selection.sameOrBelow("/Users/a/Docs"), (QStringList{"/Users/a/Docs", "/Users/a/Docs/Work/Old"}));
    EXPECT_TRUE(selection.sameOrBelow("/Users/b/Docs").isEmpty());
    // A slash at the end of the folder makes no difference, while shared leading letters without a
    // separator after them are no match.
    EXPECT_TRUE(isSameOrDescendantPath("/Users/a/Docs/x", "/Users/a/Docs/"));
    EXPECT_FALSE(isSameOrDescendantPath("/Users/a/Docsx", "/Users/a/Docs"));
    // The root already ends in its separator. A check that appended another one would look for
    // "//" and miss /home/anna.
    const PathSelection everything({"/"});
    EXPECT_TRUE(everything.hasSelectedAbove("/home/anna"));
}

TEST(BrowsableVolumes, OnlyVolumesBelowTheRemovableRootsOnce) {
    // Only these two fields are set because browsableVolumes reads no others.
    auto entry = [](const char* point, const char* type) {
        MountEntry mount;
        mount.mountPoint = QString::fromUtf8(point);
        mount.fileSystemType = QString::fromUtf8(type);
        return mount;
    };
    // Each rejected entry fails for its own reason: /media is a removable root itself, /mnt/auto
    // and /mnt/cg lie in the right place but have kernel types, .snapshots is hidden, and
    // /home/anna/mnt is below no removable root. Disk is listed twice to show that the second
    // mention is dropped.
    const QList<MountEntry> mounts{
        entry("/", "ext4"),
        entry("/proc", "proc"),
        entry("/media/anna/Disk", "ext4"),
        entry("/media", "tmpfs"),
        entry("/mnt/auto", "autofs"),
        entry("/run/media/anna/.snapshots", "btrfs"),
        entry("/run/media/anna/Camera", "vfat"),
        entry("/mnt/share", "nfs4"),
        entry("/media/anna/Disk", "ext4"),
        entry("/home/anna/mnt", "ext4"),
        entry("/mnt/cg", "cgroup2"),
    };
    // The order is that of the table, not alphabetical: /run/media stays ahead of /mnt.
    EXPECT_EQ(browsableVolumes(mounts), (QStringList{"/media/anna/Disk", "/run/media/anna/Camera", "/mnt/share"}));
}

class LocalTreeTest : public ::testing::Test {
protected:
    // The committed selection goes in before the roots are built, and the wait lets the workers
    // finish, so a test that calls this starts with the home folder already listed.
    void load(const QStringList& committed = {}) {
        staging.loadSelections(selectionsOf(committed));
        tree.buildRootsOnce();
        files.waitIdle(tree, staging);
    }

    // The order of these members matters. They are made from top to bottom and destroyed in
    // reverse: the monitor needs the path from the files, the staging needs the selections and
    // commands, and the tree, which refers to the monitor and the staging, goes first.
    LocalTreeFixture files;
    platform::MountInfoVolumeMonitor monitor{files.mountInfoPath};
    app::SelectionsState selections;
    app::testing::RecordingCommands commands;
    SelectionStaging staging{selections, commands, files.stagingOptions()};
    FileTreeModel tree{files.treeOptions(&monitor), staging};
};

TEST_F(LocalTreeTest, HomeComesFirstAndVolumesFollowMountsAndUnmounts) {
    // Attached before the load, because the request to expand comes during it.
    QSignalSpy expand(&tree, &FileTreeModel::expandRequested);
    EXPECT_EQ(tree.rootCount(), 0);  // nothing before the first load
    load();
    EXPECT_EQ(tree.rootPaths(), QStringList{files.home});
    ASSERT_EQ(expand.count(), 1);
    // Taking the signal out empties the spy, so the count of 1 further down stands for a new
    // request.
    EXPECT_EQ(expand.takeFirst().at(0).toModelIndex(), tree.index(0, 0));

    const QString disk = QStringLiteral("/media/anna/Backup Disk");
    // Two mounts are written but one root is added: binfmt_misc is a kernel type and its mount
    // point is below no removable root. The space in the volume's name has to survive the reading
    // of the table.
    files.writeMountTable({{7, disk, "ext4"}, {8, "/proc/sys/fs/binfmt_misc", "binfmt_misc"}});
    monitor.rescan();
    files.waitIdle(tree, staging);
    EXPECT_EQ(tree.rootPaths(), (QStringList{files.home, disk}));
    EXPECT_EQ(tree.index(1, 0).data(FileTreeModel::NameRole).toString(), QStringLiteral("Backup Disk"));
    EXPECT_EQ(expand.count(), 1);  // the home folder is opened again

    // The tick is made while the volume is mounted, so the next rescan removes a root that has a
    // staged change.
    staging.togglePath(disk);
    files.writeMountTable({});
    monitor.rescan();
    files.waitIdle(tree, staging);
    EXPECT_EQ(tree.rootPaths(), QStringList{files.home});
    // Unmounting is not unticking.
    EXPECT_TRUE(staging.selectedPaths().contains(disk));
    EXPECT_EQ(staging.pendingChangeCount(), 1);
}

TEST_F(LocalTreeTest, ListsFoldersOnceWithoutLinksFoldersFirst) {
    files.make("b/");
    files.make("a/inner/deep.txt", 3);
    files.make("Zeta.pdf", 2048);
    files.make("alpha.txt", 0);
    files.make(".profile", 10);
    // The link points to a folder that is itself listed, so following it would show the same
    // content twice.
    QFile::link(files.pathOf("a"), files.pathOf("link-to-a"));
    load();

    const QModelIndex home = tree.index(0, 0);
    // Names are ordered without regard to case within the files: by character code "Zeta.pdf"
    // would come before "alpha.txt".
    EXPECT_EQ(childNames(tree, home), (QStringList{"a", "b", ".profile", "alpha.txt", "Zeta.pdf"}));
    const QModelIndex zeta = tree.indexOfPath(files.pathOf("Zeta.pdf"));
    EXPECT_EQ(zeta.data(FileTreeModel::SizeTextRole).toString(), QStringLiteral("2 kB"));
    EXPECT_EQ(zeta.data(FileTreeModel::SymbolRole).toString(), QStringLiteral("doc.fill"));
    // An empty file has no size text at all, where the 2048 bytes above give "2 kB".
    EXPECT_EQ(tree.indexOfPath(files.pathOf("alpha.txt")).data(FileTreeModel::SizeTextRole).toString(), QString());
    EXPECT_TRUE(tree.indexOfPath(files.pathOf(".profile")).data(FileTreeModel::IsHiddenRole).toBool());

    // Folders are unlisted until opened, then listed once.
    const QModelIndex a = tree.indexOfPath(files.pathOf("a"));
    // Before the listing the folder claims children, so that a view offers to open it, although it
    // has no rows. canFetchMore is what tells this apart from a folder already read.
    EXPECT_TRUE(tree.hasChildren(a));
    EXPECT_EQ(tree.rowCount(a), 0);
    ASSERT_TRUE(tree.canFetchMore(a));
    // Attached after the load, so the listing of the home folder is not counted.
    QSignalSpy listed(&tree, &FileTreeModel::folderListed);
    tree.fetchMore(a);
    // The second call comes before anything has waited for the first. One folderListed signal
    // shows that the two calls led to a single listing.
    tree.fetchMore(a);
    files.waitIdle(tree, staging);
    EXPECT_EQ(childNames(tree, a), QStringList{"inner"});
    EXPECT_FALSE(tree.canFetchMore(a));
    EXPECT_EQ(listed.count(), 1);

    // A folder that cannot be listed stays open and empty.
    const QModelIndex b = tree.indexOfPath(files.pathOf("b"));
    // The folder goes away after home was listed, so its row is still in the tree when it is
    // opened. After the failure there is nothing more to fetch, which keeps a view from asking
    // over and over.
    QDir(files.pathOf("b")).removeRecursively();
    tree.fetchMore(b);
    files.waitIdle(tree, staging);
    EXPECT_EQ(tree.rowCount(b), 0);
    EXPECT_TRUE(tree.hasChildren(b));
    EXPECT_FALSE(tree.canFetchMore(b));
}

TEST_F(LocalTreeTest, AFolderOpenedAgainIsReadAgainAndAnEmptyOneOffersNothing) {
    files.make("Docs/old.txt", 1);
    files.make("Docs/keep/inner.txt", 1);
    files.make("Empty/");
    load();
    const QModelIndex docs = tree.indexOfPath(files.pathOf("Docs"));
    tree.readFolder(docs);
    files.waitIdle(tree, staging);
    // This index can be looked up only now, since the row for keep exists only once Docs has been
    // read.
    const QModelIndex keep = tree.indexOfPath(files.pathOf("Docs/keep"));
    tree.readFolder(keep);
    files.waitIdle(tree, staging);
    // The tick sits two levels below Docs, so the second reading of Docs has to preserve both the
    // rows under keep and the partial mark they give it.
    staging.togglePath(files.pathOf("Docs/keep/inner.txt"));
    ASSERT_EQ(childNames(tree, docs), (QStringList{"keep", "old.txt"}));

    // Made and removed while the program runs: the next opening shows it,
    // and what stayed keeps what was read below it and its ticks.
    files.make("Docs/New folder/");
    files.make("Docs/notes.txt", 1);
    QFile::remove(files.pathOf("Docs/old.txt"));
    tree.readFolder(docs);
    files.waitIdle(tree, staging);
    EXPECT_EQ(childNames(tree, docs), (QStringList{"keep", "New folder", "notes.txt"}));
    // Nobody read keep again, so its child is still there only if the new listing was merged into
    // the old rows instead of replacing them.
    EXPECT_EQ(childNames(tree, tree.indexOfPath(files.pathOf("Docs/keep"))), QStringList{"inner.txt"});
    EXPECT_EQ(stateAt(tree, files.pathOf("Docs/keep")), CheckState::Partial);
    // Looking up by path has to follow the moved rows: the list was keep, old.txt and is now keep,
    // New folder, notes.txt, which puts the last at row 2.
    EXPECT_EQ(tree.indexOfPath(files.pathOf("Docs/notes.txt")).row(), 2);

    // An empty folder has an expander until it is read.
    const QModelIndex empty = tree.indexOfPath(files.pathOf("Empty"));
    EXPECT_TRUE(tree.hasChildren(empty));
    tree.readFolder(empty);
    files.waitIdle(tree, staging);
    // A successful reading that found nothing removes the expander, unlike a failed one, which
    // leaves it.
    EXPECT_FALSE(tree.hasChildren(empty));
    files.make("Empty/first.txt", 1);
    // Reading goes through the index even though the folder now claims no children, which is how a
    // file added later is found.
    tree.readFolder(empty);
    files.waitIdle(tree, staging);
    EXPECT_TRUE(tree.hasChildren(empty));
    EXPECT_EQ(childNames(tree, empty), QStringList{"first.txt"});
}

TEST_F(LocalTreeTest, TicksCheckDescendantsAndMarkAncestorsPartial) {
    files.make("Docs/Work/Old/plan.txt", 1);
    files.make("Docs/Misc/");
    load();
    // From the top down, with a wait after each step: the index of a folder cannot be found until
    // its parent has been listed.
    for (const char* folder : {"Docs", "Docs/Work", "Docs/Work/Old"}) {
        tree.fetchMore(tree.indexOfPath(files.pathOf(folder)));
        files.waitIdle(tree, staging);
    }
    const QString docs = files.pathOf("Docs");
    const QString old = files.pathOf("Docs/Work/Old");

    staging.togglePath(old);
    EXPECT_EQ(stateAt(tree, old), CheckState::Checked);
    EXPECT_EQ(stateAt(tree, files.pathOf("Docs/Work/Old/plan.txt")), CheckState::Checked);
    EXPECT_EQ(stateAt(tree, files.pathOf("Docs/Work")), CheckState::Partial);
    EXPECT_EQ(stateAt(tree, docs), CheckState::Partial);
    // The partial mark reaches the root itself, not just the nearest parent.
    EXPECT_EQ(stateAt(tree, files.home), CheckState::Partial);
    EXPECT_EQ(stateAt(tree, files.pathOf("Docs/Misc")), CheckState::Unchecked);

    staging.togglePath(docs);  // partial: unticks everything below
    EXPECT_TRUE(staging.selectedPaths().isEmpty());
    EXPECT_EQ(stateAt(tree, docs), CheckState::Unchecked);

    // Both a folder and a folder below it backed up (as the service can report).
    staging.loadSelections(selectionsOf({docs, old}));
    EXPECT_EQ(stateAt(tree, files.pathOf("Docs/Work")), CheckState::Partial);
    EXPECT_EQ(stateAt(tree, files.pathOf("Docs/Misc")), CheckState::Checked);
    EXPECT_EQ(stateAt(tree, docs), CheckState::Checked);

    // Checked only through the ticked folder above: the click changes nothing.
    staging.togglePath(files.pathOf("Docs/Misc"));
    // Misc is covered by Docs and is no selection of its own, so there is nothing to take away and
    // the set stays at two paths.
    EXPECT_EQ(staging.selectedPaths(), (QSet<QString>{docs, old}));
}

TEST_F(LocalTreeTest, TickingAndUntickingAgainLeavesNothingStaged) {
    files.make("Music/");
    load();
    const QString music = files.pathOf("Music");
    staging.togglePath(music);
    // The bookmark is made on a worker, so it can be compared only after the wait.
    files.waitIdle(tree, staging);
    EXPECT_EQ(staging.pendingBookmarks().value(music), LocalTreeFixture::bookmarkOf(music));
    EXPECT_TRUE(staging.stagingDirty());
    EXPECT_EQ(staging.pendingChangeCount(), 1);

    staging.togglePath(music);
    files.waitIdle(tree, staging);
    EXPECT_FALSE(staging.stagingDirty());
    EXPECT_EQ(staging.pendingChangeCount(), 0);
    // Unticking drops the bookmark together with the change, even though it had already been made.
    EXPECT_TRUE(staging.pendingBookmarks().isEmpty());
}

TEST_F(LocalTreeTest, HiddenEntriesShowOnlyWhenAsked) {
    files.make(".cache/thing", 1);
    files.make("Pictures/");
    load();
    HiddenEntriesFilter visible(tree);
    // Indexes belong to the model that made them, so home is asked of the filter here and not of
    // the tree.
    const QModelIndex home = visible.index(0, 0);
    EXPECT_EQ(childNames(visible, home), QStringList{"Pictures"});
    visible.setShowHidden(true);
    EXPECT_EQ(childNames(visible, home), (QStringList{".cache", "Pictures"}));

    // Row 1 is Pictures now that .cache takes row 0. The filter has to translate the index before
    // the tree can toggle it.
    visible.toggle(visible.index(1, 0, home));
    EXPECT_EQ(staging.selectedPaths(), QSet<QString>{files.pathOf("Pictures")});
}

}  // namespace file_tree_model_test
}  // namespace quillborn::ui
