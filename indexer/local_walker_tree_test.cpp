/*
 * Runs the walk against a fake file system, mount table and clock, and once against a real
 * temporary folder. Results are turned into short text lines, so one comparison covers order,
 * depth, kind and size. Tests that hold a worker in a file system call release it again before the
 * pool is destroyed, as the pool's destructor waits for its threads.
 */
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "files/testing/fake_file_system.h"
#include "indexer/indexer_error.h"
#include "indexer/local_walker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>

namespace quillborn {
namespace local_walker_tree_test {

using testing::FakeFileSystem;
using testing::FakeMountTable;

// A compact line per entry: "item a/b.txt d2 f" (f: file, D: folder, B:
// bundle, h: hidden), "error <path> <errno>", "bad <path>".
QStringList describe(const std::vector<LocalWalker::Entry>& entries) {
    QStringList lines;
    for (const auto& entry : entries) {
        if (const auto* item = std::get_if<LocalItem>(&entry)) {
            // The bundle test comes first, since a bundle has isFolder false and would otherwise
            // read as a file.
            QString flags = item->isBundle   ? QStringLiteral("B")
                            : item->isFolder ? QStringLiteral("D")
                                             : QStringLiteral("f");
            if (item->isHidden) {
                flags += QLatin1Char('h');
            }
            // The root's relative path is empty, which leaves two spaces in its line: "item  d0 D
            // 0".
            lines << QStringLiteral("item %1 d%2 %3 %4")
                         .arg(item->relativePath)
                         .arg(item->depth)
                         .arg(flags)
                         .arg(item->size);
        } else if (const auto* failure = std::get_if<WalkFailure>(&entry)) {
            lines << QStringLiteral("error %1 %2").arg(failure->path).arg(failure->errorNumber);
        } else {
            lines << QStringLiteral("bad %1").arg(std::get<UnrepresentableName>(entry).path);
        }
    }
    return lines;
}

class LocalWalkerTree : public ::testing::Test {
protected:
    std::vector<LocalWalker::Entry> walk(const QString& root) {
        // No bookmarks are given, so the volume check rests on the path, the mount table and the
        // folder alone. One pool serves both roles, as the walk does no hashing.
        return runAsync(LocalWalker::walk(WalkEnvironment{fs, mounts, &clock, &workers, &workers}, root,
                                          CancellationToken::none()));
    }
    WalkError walkError(const QString& root) {
        try {
            walk(root);
        } catch (const WalkError& error) {
            return error;
        }
        // A walk that succeeds fails the test here; the error returned next only satisfies the
        // return type. Errors of another type pass through to the test.
        ADD_FAILURE() << "no WalkError";
        return WalkError::selectionRootMissing({});
    }

    std::shared_ptr<FakeFileSystem> fs = std::make_shared<FakeFileSystem>();
    std::shared_ptr<FakeMountTable> mounts = std::make_shared<FakeMountTable>();
    FakeClock clock;
    QThreadPool workers;
};

// Covers the plain rules in one tree. "Info.plist" must not appear, because the walk stops at the
// bundle, and the bundle's size is 0 although the file in it has 100 bytes. The link leaves no
// line at all.
TEST_F(LocalWalkerTree, ReportsPreOrderWithDepthsBundlesAndHiddenItemsAndSkipsLinks) {
    fs->folder("/home/anna/Docs");
    fs->file("/home/anna/Docs/a/b/c.txt", 3);
    fs->file("/home/anna/Docs/.DS_Store", 9);
    fs->folder("/home/anna/Docs/Report.app");
    fs->file("/home/anna/Docs/Report.app/Contents/Info.plist", 100);
    fs->link("/home/anna/Docs/shortcut");
    fs->file("/home/anna/Docs/z.txt", 7);

    EXPECT_EQ(describe(walk("/home/anna/Docs")),
              (QStringList{"item  d0 D 0", "item .DS_Store d1 fh 9", "item Report.app d1 B 0", "item a d1 D 0",
                           "item a/b d2 D 0", "item a/b/c.txt d3 f 3", "item z.txt d1 f 7"}));
}

TEST_F(LocalWalkerTree, ReportsAnEmptyRootAlone) {
    fs->folder("/home/anna/Empty");
    const auto entries = walk("/home/anna/Empty");
    ASSERT_EQ(entries.size(), 1u);
    const LocalItem& root = std::get<LocalItem>(entries[0]);
    EXPECT_EQ(root.absolutePath, "/home/anna/Empty");
    EXPECT_EQ(root.name, "Empty");
    // The root is built apart from the entries below it and gets no identifier, even where its
    // status could supply one.
    EXPECT_FALSE(root.fileIdentifier.has_value());
}

// The two failures differ in shape. "Locked" has a readable status, so its item comes first and
// the failed listing follows. "gone.tmp" is listed but has no status, so only the error appears.
// "kept.txt" shows that neither ends the walk.
TEST_F(LocalWalkerTree, GoesOnPastUnreadableFoldersAndVanishedEntries) {
    fs->file("/sel/Locked/secret.txt", 1);
    fs->failListing("/sel/Locked", EACCES);
    fs->file("/sel/gone.tmp", 5);
    fs->vanish("/sel/gone.tmp");
    fs->file("/sel/kept.txt", 2);

    EXPECT_EQ(describe(walk("/sel")),
              (QStringList{"item  d0 D 0", "item Locked d1 D 0", QStringLiteral("error /sel/Locked %1").arg(EACCES),
                           QStringLiteral("error /sel/gone.tmp %1").arg(ENOENT), "item kept.txt d1 f 2"}));
}

TEST_F(LocalWalkerTree, ReportsANameThatIsNotUtf8WithoutMangling) {
    fs->folder("/sel");
    // In UTF-8 the byte E9 opens a three-byte sequence, and the "." after it cannot continue one,
    // so the name is invalid.
    fs->rawFile("/sel", QByteArray("caf\xe9.txt"), 4);
    fs->file("/sel/ok.txt", 1);
    const QStringList lines = describe(walk("/sel"));
    ASSERT_EQ(lines.size(), 3);
    // Only the part before the bad byte is compared, as the rest holds a replacement character.
    EXPECT_TRUE(lines[1].startsWith("bad /sel/caf")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], "item ok.txt d1 f 1");
}

// The root's type is not checked, so a file passes as a folder item of size 0 and the ENOTDIR from
// listing it becomes an ordinary failure, not a WalkError.
TEST_F(LocalWalkerTree, ReportsARegularFileRootAsAFolderWhoseListingFails) {
    fs->file("/sel", 10);
    EXPECT_EQ(describe(walk("/sel")), (QStringList{"item  d0 D 0", QStringLiteral("error /sel %1").arg(ENOTDIR)}));
}

TEST_F(LocalWalkerTree, TellsMissingRootsFromUnreadableOnes) {
    struct Case {
        int error;
        WalkError::Case expected;
    };
    for (const Case& c :
         {Case{ENOENT, WalkError::Case::selectionRootMissing}, Case{ENOTDIR, WalkError::Case::selectionRootMissing},
          Case{EACCES, WalkError::Case::selectionRootInaccessible}}) {
        // The same folder gets a new status error each round, so only the error number separates
        // the cases.
        fs->folder("/sel").statusError = c.error;
        const WalkError error = walkError("/sel");
        EXPECT_EQ(error.kind(), c.expected) << c.error;
        EXPECT_EQ(error.path(), "/sel");
        if (c.expected == WalkError::Case::selectionRootInaccessible) {
            // The system's text is carried only by the inaccessible case; a missing root has an
            // empty reason.
            EXPECT_EQ(error.reason(), LocalWalker::errorText(EACCES));
        }
    }
}

// Entries below the root fall back to 1970 when they have no date, but the root ends the walk. The
// error is an IndexerError, which walkError would not catch, hence the separate try block.
TEST_F(LocalWalkerTree, RefusesARootWithoutModificationDate) {
    fs->folder("/sel").modificationDate = QDateTime();
    try {
        walk("/sel");
        FAIL();
    } catch (const IndexerError& error) {
        EXPECT_EQ(error.description(), "Local file error at /sel: Missing modificationDate");
    }
}

TEST_F(LocalWalkerTree, TakesASelectionOnAnUnmountedRemovableVolumeAsUnreachable) {
    struct Case {
        const char* root;
        std::optional<QStringList> mounts;
    };
    // In each case no volume is mounted below the removable root on the way to the selection.
    // "/mnt" itself being mounted does not help "/mnt/usb/x", because it is the removable root and
    // not a volume below it.
    const Case cases[] = {
        {"/Volumes/Backup/Work", QStringList{"/", "/Volumes/Other"}},
        {"/media/anna/Disk/Photos", QStringList{"/", "/media/anna/Stick"}},
        {"/run/media/anna/Disk/x", QStringList{"/"}},
        {"/mnt/usb/x", QStringList{"/", "/mnt"}},
        {"/mnt/usb/x", std::nullopt},  // mount table unreadable
    };
    for (const Case& c : cases) {
        // The folder exists but is empty, which is what makes it count as a bare mount point; with
        // a file in it, it would be walked as an ordinary folder.
        fs->folder(c.root);  // even a leftover folder at the mount point is not the volume
        mounts->points = c.mounts;
        const WalkError error = walkError(c.root);
        EXPECT_EQ(error.kind(), WalkError::Case::volumeNotMounted) << c.root;
        EXPECT_EQ(error.path(), c.root);
    }
}

TEST_F(LocalWalkerTree, WalksAMountedRemovableVolumeAndSkipsTheCheckElsewhere) {
    fs->file("/media/anna/Disk/Photos/a.jpg", 5);
    // The trailing slash on the mount point must not keep it from matching the selection below it.
    mounts->points = QStringList{"/", "/media/anna/Disk/"};
    EXPECT_EQ(describe(walk("/media/anna/Disk/Photos")).size(), 2);

    mounts->points = std::nullopt;  // not consulted off removable roots
    fs->file("/home/anna/x.txt", 1);
    EXPECT_EQ(describe(walk("/home/anna")).size(), 2);
    fs->folder("/Volumes");
    // "/Volumes" is the removable root itself and lies on no volume below it. If it counted as a
    // removable path, the unreadable table and the empty folder would make this throw.
    EXPECT_NO_THROW(walk("/Volumes/"));
}

TEST_F(LocalWalkerTree, GivesUpOnAVolumeThatDoesNotAnswerWithinTenSeconds) {
    fs->file("/Volumes/Net/Work/a.txt", 1);
    mounts->points = QStringList{"/", "/Volumes/Net"};
    fs->hangReachability();
    QTimer ticker;
    std::chrono::nanoseconds slept{0};
    // A real timer drives the fake clock: once the probe's timer is asleep, the clock jumps to its
    // deadline, so ten seconds pass in an instant.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (clock.sleeperCount() > 0) {
            // Measured before the jump, as afterwards the distance to the deadline is gone.
            slept += *clock.nextDeadline() - clock.monotonic();
            clock.advanceToNextSleeper();
        }
    });
    ticker.start(1);
    const WalkError error = walkError("/Volumes/Net/Work");
    // The probe's worker is still stuck in the call; the pool could not shut down without this.
    fs->release();
    EXPECT_EQ(error.kind(), WalkError::Case::volumeNotMounted);
    // The sum also shows that nothing else slept on the clock during the walk.
    EXPECT_EQ(slept, std::chrono::seconds(10));
}

TEST_F(LocalWalkerTree, GoesOnWhenTheVolumeAnswersNotReachable) {
    mounts->points = QStringList{"/", "/Volumes/Backup"};
    // The probe answers "no" at once, which is not a timeout, so the walk goes on to read the
    // root's status.
    fs->setUnreachable();
    fs->folder("/Volumes/Backup/Work");
    EXPECT_EQ(describe(walk("/Volumes/Backup/Work")).size(), 1);  // the attribute read decides

    fs->remove("/Volumes/Backup/Work");
    // With the volume mounted, isVolumeGone says no without looking at the folder, so the missing
    // root is reported as deleted and not as an absent volume.
    EXPECT_EQ(walkError("/Volumes/Backup/Work").kind(), WalkError::Case::selectionRootMissing);
}

TEST_F(LocalWalkerTree, WalksOffTheMainThreadSoItKeepsAnswering) {
    fs->file("/sel/slow/a.txt", 1);
    fs->hangListing("/sel/slow");
    // The listing only finishes once the main thread has handled an event
    // posted after the walk started: a walk on the main thread would hang.
    QTimer::singleShot(0, [this] { fs->release(); });
    // The lines are the root, "slow" and "slow/a.txt".
    EXPECT_EQ(describe(walk("/sel")).size(), 3);
}

TEST_F(LocalWalkerTree, ACancelledWalkEndsAtOnceAndListsNoFurtherFolder) {
    fs->file("/sel/slow/a.txt", 1);
    fs->file("/sel/slow/later/b.txt", 1);
    fs->hangListing("/sel/slow");
    CancellationSource cancel;
    // The task is created before the cancel is queued; the queued cancel runs once runAsync turns
    // the event loop.
    QCoro::Task<std::vector<LocalWalker::Entry>> walking =
        LocalWalker::walk(WalkEnvironment{fs, mounts, &clock, &workers, &workers}, "/sel", cancel.token());
    // The worker is still held in the listing when the walk gives up.
    QTimer::singleShot(0, [&cancel] { cancel.cancel(); });
    EXPECT_THROW(runAsync(std::move(walking)), CancelledError);
    // Release comes before waitForDone, which would otherwise wait forever for the held listing.
    fs->release();
    workers.waitForDone();

    // The stop flag is read before each folder is listed.
    const std::atomic<bool> stopped{true};
    int reported = 0;
    const LocalWalker::Callbacks count{[&](const LocalItem&) { ++reported; }, [&](const WalkFailure&) { ++reported; },
                                       [&](const UnrepresentableName&) { ++reported; }};
    // Called directly with the flag already set: walkTree reports the root, and walkDirectory
    // throws before its first listing, so the count stops at 1.
    EXPECT_THROW(LocalWalker::walkTree(*fs, "/sel", count, stopped), CancelledError);
    EXPECT_EQ(reported, 1);  // the root only
}

// Repeats the link and bad-name rules with the real file system, whose status and listing calls
// the fake only imitates.
TEST(LocalWalkerOnDisk, SkipsLinksAndReportsBadNamesOnARealTree) {
    QTemporaryDir dir;
    const QString root = dir.path();
    QDir(root).mkpath("sub");
    QFile file(root + "/sub/a.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    // The link points at a folder with a file in it, so following it would add lines and break the
    // count of 4 below.
    ASSERT_TRUE(QFile::link(root + "/sub", root + "/link"));
    const QByteArray bad = QFile::encodeName(root) + "/caf\xe9";
    // Opened with the C call to put the raw byte on disk; a QString path could not hold it
    // unchanged.
    FILE* raw = std::fopen(bad.constData(), "w");
    ASSERT_NE(raw, nullptr);
    std::fclose(raw);

    FakeClock clock;
    QThreadPool workers;
    const auto entries =
        runAsync(LocalWalker::walk(WalkEnvironment{std::make_shared<PosixFileSystem>(),
                                                   std::make_shared<FakeMountTable>(), &clock, &workers, &workers},
                                   root, CancellationToken::none()));
    QStringList lines = describe(entries);
    // A real folder lists its entries in no set order. Sorted, "bad" comes before "item", and the
    // root's second space puts it before "sub".
    lines.sort();
    ASSERT_EQ(lines.size(), 4) << lines.join(", ").toStdString();
    EXPECT_TRUE(lines[0].startsWith("bad " + root + "/caf"));
    EXPECT_EQ(lines[1], "item  d0 D 0");
    EXPECT_EQ(lines[2], "item sub d1 D 0");
    EXPECT_EQ(lines[3], "item sub/a.txt d2 f 5");
}

}  // namespace local_walker_tree_test
}  // namespace quillborn
