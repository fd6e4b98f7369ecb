// Index passes over fixture trees and scripted listings: which events,
// orphans, filtered items and unreachable selections come out.

#include "api/testing/qt_printers.h"
#include "indexer/testing/index_pass_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quillborn {
namespace index_pass_selections_test {

using testing::FakeFileSystem;

// The listing dates in these tests are chosen relative to this time: 10:20:30.900 is 0.9 s later
// and counts as the same file, 10:20:31.100 is 1.1 s later and does not.
const QDateTime kLocal = FakeFileSystem::at("2024-05-01T10:20:30.000Z");

// Gives one line per event in the order received, so a test pins order and content at once. An
// absent parent id or server path prints as "-".
QStringList describe(const QList<BackupEvent>& events) {
    QStringList lines;
    for (const BackupEvent& e : events) {
        lines << QStringLiteral("%1 %2 name=%3 parent=%4 path=%5 d%6")
                     .arg(rawValue(e.kind), e.localPath, e.name, e.parentId.value_or("-"), e.serverPath.value_or("-"))
                     .arg(e.depth);
    }
    return lines;
}

// Keeps the result's own order, in which files come before folders, so the expected lists below
// have to follow it.
QStringList orphanPaths(const Indexer::IndexResult& result) {
    QStringList paths;
    for (const auto& orphan : result.orphans) {
        paths << orphan.serverPath;
    }
    return paths;
}

class IndexPassSelections : public testing::IndexPassFixture {};

TEST_F(IndexPassSelections, QueuesEverythingOfANewSelection) {
    fs->file("/home/anna/Docs/a/x.txt", 3, kLocal);
    fs->file("/home/anna/Docs/b.txt", 4, kLocal);
    fs->folder("/home/anna/Docs/Report.app");
    const QString top = addSelection("/home/anna/Docs");
    // The expected names and server paths below are built on this root name, so the test stops
    // here if it differs.
    ASSERT_EQ(top, "Docs");

    const Indexer::IndexResult result = runPass();

    // The top folder's parent is the known root id. The entries below it show "-" because their
    // parent folders are not on the server yet and have no id to refer to. Report.app is a folder
    // on disk but is queued as a single zip upload, with no createFolder of its own.
    EXPECT_EQ(describe(storedEvents()),
              (QStringList{"createFolder /home/anna/Docs name=Docs parent=ROOT path=- d0",
                           "uploadFile /home/anna/Docs/Report.app name=Report.app.qbbundle.zip parent=- "
                           "path=/Docs/Report.app.qbbundle.zip d1",
                           "createFolder /home/anna/Docs/a name=a parent=- path=- d1",
                           "uploadFile /home/anna/Docs/a/x.txt name=x.txt parent=- path=/Docs/a/x.txt d2",
                           "uploadFile /home/anna/Docs/b.txt name=b.txt parent=- path=/Docs/b.txt d1"}));
    EXPECT_EQ(result.eventCount, 5);
    EXPECT_TRUE(result.orphans.isEmpty());
    EXPECT_EQ(indexer().state().stateCase, Indexer::State::Case::done);
    EXPECT_EQ(indexer().state().eventsGenerated, 5);
    // The stored items mirror the fetched listing, not the queue, so the five queued events add
    // nothing here.
    EXPECT_EQ(storedPaths(), QStringList{"/"});
}

TEST_F(IndexPassSelections, ComparesFilesBySizeAndDateWithinOneSecond) {
    struct Case {
        const char* name;
        qint64 localSize;
        qint64 serverSize;
        std::optional<QString> serverModified;
        // A bundle is created as a local folder, so localSize is not used for it, and it is listed
        // under its zip name.
        bool bundle;
        bool uploads;
    };
    // A plain file uploads when its size differs or its date is more than 1 s off; with a missing
    // or unparsable date, equal size is enough to leave it alone. For a bundle the sizes are not
    // compared (0 against 999 stays put), which leaves the date as the sole evidence, so an
    // unparsable one means an upload.
    const Case cases[] = {
        {"same.txt", 5, 5, "2024-05-01T10:20:30.900Z", false, false},
        {"before.txt", 5, 5, "2024-05-01T10:20:29.000Z", false, false},  // exactly 1.0 s
        {"late.txt", 5, 5, "2024-05-01T10:20:31.100Z", false, true},
        {"grown.txt", 6, 5, "2024-05-01T10:20:30.000Z", false, true},
        {"nodate.txt", 5, 5, "not a date", false, false},
        {"absent.txt", 5, 5, std::nullopt, false, false},
        {"Tool.app", 0, 999, "2024-05-01T10:20:30.000Z", true, false},
        {"Old.app", 0, 999, "not a date", true, true},
    };
    listing().folder("D1", rootId, "Docs");
    QStringList expected;
    int n = 0;
    for (const Case& c : cases) {
        const QString local = QStringLiteral("/home/anna/Docs/") + c.name;
        QString serverName = c.name;
        if (c.bundle) {
            fs->folder(local, kLocal);
            serverName += ".qbbundle.zip";
        } else {
            fs->file(local, c.localSize, kLocal);
        }
        listing().file(QStringLiteral("F%1").arg(++n), "D1", serverName, c.serverSize, c.serverModified);
        if (c.uploads) {
            expected << local;
        }
    }
    addSelection("/home/anna/Docs");

    const Indexer::IndexResult result = runPass();

    QStringList uploaded;
    for (const BackupEvent& e : storedEvents()) {
        EXPECT_EQ(e.kind, BackupEvent::Kind::uploadFile);
        // Docs is already listed, so its id is known: no createFolder is queued and the uploads
        // refer to D1 directly.
        EXPECT_EQ(e.parentId, "D1");
        uploaded << e.localPath;
    }
    // Events arrive in walk order and the expectations in table order, so both are sorted before
    // comparing.
    uploaded.sort();
    expected.sort();
    EXPECT_EQ(uploaded, expected);
    EXPECT_TRUE(result.orphans.isEmpty());
}

// Both sizes are equal and changed.txt differs by date alone, 11:00:00 against 10:20:30. It is
// queued again and keeps its ledger row, while the row of same.txt is cleared once the listing
// confirms the file.
TEST_F(IndexPassSelections, ClearsTheLedgerRowsOfUnchangedFilesOnly) {
    fs->file("/home/anna/Docs/same.txt", 5, kLocal);
    fs->file("/home/anna/Docs/changed.txt", 5, kLocal);
    listing()
        .folder("D1", rootId, "Docs")
        .file("F1", "D1", "same.txt", 5, "2024-05-01T10:20:30.000Z")
        .file("F2", "D1", "changed.txt", 5, "2024-05-01T11:00:00.000Z");
    addSelection("/home/anna/Docs");
    for (const char* path : {"/Docs/same.txt", "/Docs/changed.txt"}) {
        // Recorded at the fixture clock's current time, so the pass's pruning of old rows does not
        // account for a missing row.
        await(db->recordSuccessfulUpload(clientId, path, 5, kLocal, clock.now()));
    }

    runPass();

    const QSet<QString> left = await(db->uploadLedgerPaths(clientId));
    EXPECT_EQ(left, QSet<QString>{"/Docs/changed.txt"});
}

TEST_F(IndexPassSelections, OrphansMissingAndRemovedRootsProtectsUnmountedAndUnreadableOnesAndSkipsPausedOnes) {
    // Missing root: its server copy becomes orphans.
    addSelection("/home/anna/Gone");
    // Removable volume not mounted: unreachable, protected.
    addSelection("/media/anna/Disk/Photos");
    // Root exists but cannot be read: inaccessible, protected.
    fs->folder("/home/anna/Locked").statusError = EACCES;
    addSelection("/home/anna/Locked");
    // Paused and removed selections.
    fs->file("/home/anna/Paused/p.txt", 1, kLocal);
    addSelection("/home/anna/Paused");
    // The listed copy differs in size and date (9 bytes from 2020 against 1 byte), so diffing this
    // selection would queue an upload. A paused selection is not diffed; its server subtree is
    // just marked as seen, which keeps it out of the orphans.
    await(db->pauseSelection("/home/anna/Paused", clientId, clock.now()));
    fs->file("/home/anna/Removed/r.txt", 1, kLocal);
    addSelection("/home/anna/Removed");
    // The folder still exists on disk, but a selection in this state is neither active nor paused.
    // The pass neither walks it nor marks its subtree as seen, so its server copy ends up among
    // the orphans.
    await(db->markSelectionForRemoval("/home/anna/Removed", clientId, clock.now()));
    listing()
        .folder("G", rootId, "Gone")
        .file("G1", "G", "g.txt", 1, "2024-01-01T00:00:00Z")
        .folder("P", rootId, "Photos")
        .file("P1", "P", "p.jpg", 1, "2024-01-01T00:00:00Z")
        .folder("L", rootId, "Locked")
        .file("L1", "L", "l.txt", 1, "2024-01-01T00:00:00Z")
        .folder("Q", rootId, "Paused")
        .file("Q1", "Q", "p.txt", 9, "2020-01-01T00:00:00Z")
        .folder("R", rootId, "Removed")
        .file("R1", "R", "r.txt", 1, "2024-01-01T00:00:00Z");
    // An event left over from before the pass. The pass clears the client's events before it
    // queues its own, and since nothing here needs uploading, the queue must end up empty.
    BackupEvent old;
    old.kind = BackupEvent::Kind::uploadFile;
    old.localPath = "/home/anna/old";
    old.clientId = clientId;
    old.createdAt = old.updatedAt = clock.now();
    await(db->enqueue({old}));

    const Indexer::IndexResult result = runPass();

    // Files come before the folders that held them. The missing root appears in neither list
    // below: it is logged and its subtree left unseen, which is what turns its server copy into
    // orphans.
    EXPECT_EQ(orphanPaths(result), (QStringList{"/Gone/g.txt", "/Removed/r.txt", "/Gone", "/Removed"}));
    EXPECT_EQ(result.unreachableSelections, QStringList{"/media/anna/Disk/Photos"});
    EXPECT_EQ(result.inaccessibleSelections, QStringList{"/home/anna/Locked"});
    EXPECT_EQ(result.eventCount, 0);
    EXPECT_TRUE(storedEvents().isEmpty());  // the old event is gone too
    EXPECT_TRUE(logs.containsLine("Selection root no longer exists — treating as user deletion: /home/anna/Gone"));
    EXPECT_TRUE(
        logs.containsLine("Selection volume not mounted — skipping without orphan detection: /media/anna/Disk/Photos"));
    // Matched in part because the line goes on with the error's reason in brackets.
    EXPECT_TRUE(logs.contains("Selection root inaccessible — skipping without orphan detection: /home/anna/Locked ("));
}

TEST_F(IndexPassSelections, LeavesOutWhatThePolicyRejects) {
    fs->file("/home/anna/Docs/cache/c.bin", 1, kLocal);
    fs->file("/home/anna/Docs/big.iso", 500, kLocal);
    fs->file("/home/anna/Docs/ok.txt", 1, kLocal);
    // c.bin is listed with its local size and date, so nothing but the rejection of its folder can
    // make it an orphan. big.iso differs in both, so without the 100-byte limit it would be
    // uploaded.
    listing()
        .folder("D1", rootId, "Docs")
        .folder("D2", "D1", "cache")
        .file("F1", "D2", "c.bin", 1, "2024-05-01T10:20:30Z")
        .file("F2", "D1", "big.iso", 400, "2024-01-01T00:00:00Z");
    addSelection("/home/anna/Docs");
    BackupPolicy policy;
    policy.maxFilesSize = 100;
    policy.blackListDirectories = {"cache"};
    indexer().setPolicy(policy);

    const Indexer::IndexResult result = runPass();

    // Rejecting cache covers what is inside it: c.bin gets no entry of its own.
    ASSERT_EQ(result.filtered.size(), 2);
    EXPECT_EQ(result.filtered[0].path, "/home/anna/Docs/big.iso");
    EXPECT_EQ(result.filtered[1].path, "/home/anna/Docs/cache");
    EXPECT_EQ(describe(storedEvents()),
              QStringList{"uploadFile /home/anna/Docs/ok.txt name=ok.txt parent=D1 path=/Docs/ok.txt d1"});
    // The rejected folder's server copy goes; the rejected file's stays.
    EXPECT_EQ(orphanPaths(result), (QStringList{"/Docs/cache/c.bin", "/Docs/cache"}));
}

TEST_F(IndexPassSelections, ProtectsWhatCannotBeReadAndReportsUnrepresentableNames) {
    fs->file("/home/anna/Docs/Locked/s.txt", 1, kLocal);
    fs->failListing("/home/anna/Docs/Locked", EACCES);
    fs->file("/home/anna/Docs/gone.txt", 1, kLocal);
    fs->vanish("/home/anna/Docs/gone.txt");
    // The byte 0xE9 followed by "." is not valid UTF-8, so the name cannot be represented on the
    // server and is reported as filtered instead of being uploaded.
    fs->rawFile("/home/anna/Docs", QByteArray("caf\xe9.txt"), 3);
    listing()
        .folder("D1", rootId, "Docs")
        .folder("D2", "D1", "Locked")
        .file("F1", "D2", "s.txt", 1, "2024-01-01T00:00:00Z")
        .file("F2", "D1", "gone.txt", 1, "2024-01-01T00:00:00Z");
    addSelection("/home/anna/Docs");

    const Indexer::IndexResult result = runPass();

    // Neither s.txt nor gone.txt was read, yet both keep their server copies: failing to read an
    // entry is not taken as proof that it was deleted.
    EXPECT_TRUE(result.orphans.isEmpty());
    EXPECT_TRUE(storedEvents().isEmpty());
    ASSERT_EQ(result.filtered.size(), 1);
    // Compared up to the bad byte, so the test does not depend on how that byte is rendered.
    EXPECT_TRUE(result.filtered[0].path.startsWith("/home/anna/Docs/caf"));
    EXPECT_EQ(result.filtered[0].reason, Indexer::unrepresentableNameReason());
    // The log hides the paths, so the two errors are told apart by extension and error number.
    // Depth counts path components: home, anna, Docs and Locked make 4, as do those of gone.txt.
    EXPECT_TRUE(logs.containsLine(
        QStringLiteral("Walk error at <private>: <private> [ext= depth=4 err=POSIX/%1]").arg(EACCES)));
    EXPECT_TRUE(logs.containsLine(
        QStringLiteral("Walk error at <private>: <private> [ext=txt depth=4 err=POSIX/%1]").arg(ENOENT)));
}

TEST_F(IndexPassSelections, ReplacesAServerFileStandingWhereALocalFolderIs) {
    fs->file("/home/anna/Docs/a/x.txt", 3, kLocal);
    // The listed file has the same path as the local folder, /Docs/a. The same path with a
    // different kind is no match, so the folder is created and the file is orphaned.
    listing().folder("D1", rootId, "Docs").file("F1", "D1", "a", 3, "2024-01-01T00:00:00Z");
    addSelection("/home/anna/Docs");

    const Indexer::IndexResult result = runPass();

    EXPECT_EQ(describe(storedEvents()),
              (QStringList{"createFolder /home/anna/Docs/a name=a parent=D1 path=- d1",
                           "uploadFile /home/anna/Docs/a/x.txt name=x.txt parent=- path=/Docs/a/x.txt d2"}));
    ASSERT_EQ(result.orphans.size(), 1);
    // The false is the isFolder flag: what goes is the old file, not the folder being created at
    // that path.
    EXPECT_EQ(result.orphans[0], (Indexer::OrphanItem{"F1", false, "/Docs/a"}));
}

TEST_F(IndexPassSelections, FailsOnAListingWithoutRootAndKeepsTheStoredItems) {
    fs->folder("/home/anna/Docs", kLocal);
    addSelection("/home/anna/Docs");
    listing().folder("D1", rootId, "Docs");
    runPass();
    const QStringList before = storedPaths();
    ASSERT_EQ(before, (QStringList{"/", "/Docs"}));

    // Resetting the response also drops the fixture's root folder. With D1 now under an unknown
    // parent, no entry has the zero parent id that marks a root.
    provider->response = {};
    listing().folder("D1", "ELSEWHERE", "Docs");
    try {
        runPass();
        FAIL() << "the pass succeeded";
    } catch (const IndexerError& error) {
        EXPECT_EQ(error.kind(), IndexerError::Case::malformedServerResponse);
    }
    // The failed state is set before the error is rethrown, so it can be read once the exception
    // is caught.
    EXPECT_EQ(indexer().state().stateCase, Indexer::State::Case::failed);
    EXPECT_EQ(indexer().state().message,
              "Malformed server response: No root folder found in filelist (no entry with parentId == zero UUID)");
    // The pass awaits the fetched listing before its first write, so a malformed one leaves the
    // items of the earlier pass in place.
    EXPECT_EQ(storedPaths(), before);
}

TEST_F(IndexPassSelections, ResolvesListingPathsAndNeverOrphansSystemOrUnresolvableEntries) {
    // Of several zero-parent folders the last one listed is the root. Here ROOT2 becomes "/", and
    // OLD is moved with its content under "/<orphan>", keeping its name. Entries in a cycle or
    // with an unknown parent are placed there by id instead, such as "/<orphan>/X" for the folder
    // named "x".
    listing()
        .folder("OLD", Indexer::zeroParentId(), "Old")  // an earlier zero-parent folder is not the root
        .folder("ROOT2", Indexer::zeroParentId(), "Mac2")
        .folder("X", "Y", "x")  // a cycle
        .folder("Y", "X", "y")
        .folder("D", "ROOT2", "Docs")
        .file("F1", "D", "a.txt", 1, "2024-01-01T00:00:00Z")
        .file("F2", "OLD", "b.txt", 1, "2024-01-01T00:00:00Z")
        .file("F3", "NOWHERE", "c.txt", 1, "2024-01-01T00:00:00Z")
        .file("S1", "ROOT2", ".quillborn-translations.C9.json", 1, std::nullopt)
        .file("S2", "D", ".quillborn-translations.x.json", 1, std::nullopt)
        .folder("PH", "ROOT2", ".quillborn-photos")
        .file("PH1", "PH", "ab.jpg", 1, std::nullopt)
        .file("M1", "ROOT2", ".quillborn-photos-manifest.C1.json", 1, std::nullopt);
    provider->response.dirs.removeFirst();  // drop the fixture's own root
    fs->folder("/home/anna/Other");
    // Without a selection the pass would return before looking for orphans. This one matches
    // nothing in the listing, so Docs stays unseen.
    addSelection("/home/anna/Other");

    const Indexer::IndexResult result = runPass();

    EXPECT_EQ(
        storedPaths(),
        (QStringList{"/", "/.quillborn-photos", "/.quillborn-photos-manifest.C1.json", "/.quillborn-photos/ab.jpg",
                     "/.quillborn-translations.C9.json", "/<orphan>/F3", "/<orphan>/Old", "/<orphan>/Old/b.txt",
                     "/<orphan>/X", "/<orphan>/Y", "/Docs", "/Docs/.quillborn-translations.x.json", "/Docs/a.txt"}));
    // The system names are exempt directly below the root and in the photos folder there. The
    // similar name inside Docs is an ordinary file, so it is orphaned along with the rest of Docs.
    EXPECT_EQ(orphanPaths(result), (QStringList{"/Docs/.quillborn-translations.x.json", "/Docs/a.txt", "/Docs"}));
    EXPECT_TRUE(logs.containsLine("Unresolvable filelist entry excluded from orphan set: id=X"));
    EXPECT_TRUE(logs.containsLine("Unresolvable filelist entry excluded from orphan set: id=F3"));
}

TEST_F(IndexPassSelections, LeavesEverythingAsItWasForAClientWithoutSelections) {
    BackupEvent old;
    old.kind = BackupEvent::Kind::createFolder;
    old.localPath = "/x";
    old.clientId = clientId;
    old.createdAt = old.updatedAt = clock.now();
    await(db->enqueue({old}));

    // With no selections the pass replaces the stored items and returns before it clears events,
    // so the one queued above survives, unlike in a pass that has selections.
    const Indexer::IndexResult result = runPass();

    EXPECT_EQ(result, Indexer::IndexResult{});
    EXPECT_EQ(storedEvents().size(), 1);
    EXPECT_EQ(indexer().state(), Indexer::State::make(Indexer::State::Case::done));
}

}  // namespace index_pass_selections_test
}  // namespace quillborn
