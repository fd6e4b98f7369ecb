// A whole pass against the emulator's listing of the client's folder and a
// real tree on disk.

#include "api/testing/api_test_bed.h"
#include "api/testing/qt_printers.h"
#include "files/testing/fake_file_system.h"
#include "indexer/indexer.h"
#include "persistence/testing/state_db_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

namespace quillborn {
namespace index_pass_emulator_listing_test {

const QDateTime kLocal = testing::FakeFileSystem::at("2024-05-01T10:20:30.000Z");

class IndexPassEmulatorListing : public testing::StateDBFixture {
protected:
    // Creates or overwrites a file below Docs, with its parent folders, and gives it the fixed
    // time kLocal. A failed ASSERT here ends only this helper, not the calling test.
    void write(const QString& relative, const QByteArray& content) {
        const QString path = tree.path() + "/Docs/" + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Buffered bytes must reach the file before its time is set; written later, on close, they
        // would move the modification time to the present.
        file.flush();
        ASSERT_TRUE(file.setFileTime(kLocal, QFileDevice::FileModificationTime));
    }

    ApiTestBed bed;
    QTemporaryDir tree;
    // Declared last and so destroyed first: the destructor of QThreadPool waits for its threads,
    // while `tree` and `bed` still exist.
    QThreadPool workers;
};

TEST_F(IndexPassEmulatorListing, QueuesNewAndChangedFilesAndReportsWhatWasDeleted) {
    const std::string folderId = bed.emu.createBackupClient("C1", "Mac");
    const std::string docs = bed.emu.createFolder(folderId, "Docs");
    // Local files have the time 10:20:30.000. same.txt is 0.9 s later on the server, within the
    // same second, and must count as unchanged. changed.txt is 1.1 s later and must be queued,
    // although both sides have the same 5 bytes.
    bed.emu.uploadFile(docs, "same.txt", "12345", "2024-05-01T10:20:30.900Z");
    bed.emu.uploadFile(docs, "changed.txt", "12345", "2024-05-01T10:20:31.100Z");
    // Has no local counterpart, so it must be reported as an orphan and not as an event.
    const std::string gone = bed.emu.uploadFile(docs, "gone.txt", "1", "2024-05-01T10:20:30.000Z");
    write("same.txt", "12345");
    write("changed.txt", "12345");
    write("new.txt", "abc");
    // An empty folder, to show that folders are queued in their own right.
    QDir().mkpath(tree.path() + "/Docs/sub");
    const QString root = tree.path() + "/Docs";
    const QString top = await(db->addSelection(root, "C1", std::nullopt, clock.now()));
    ASSERT_EQ(top, "Docs");

    auto files = std::make_shared<FilesAPI>(bed.client);
    const auto indexer = std::make_shared<Indexer>(files, db, "C1", QString::fromStdString(folderId), "Mac",
                                                   WalkEnvironment::system(clock, workers, workers));
    const Indexer::IndexResult result = bed.run(indexer->runIndex(CancellationToken::none()));

    // The disk lists a folder in no particular order.
    QStringList events = db->dbPool().withWriter([](db::Connection& c) {
        QStringList lines;
        c.forEachRow("SELECT kind, localPath, parentId FROM events ORDER BY id", [&](auto& row) {
            // Only the last path component is kept, as the temporary folder has a different name
            // on each run.
            lines << db::textAt(row, 0) + " " + db::textAt(row, 1).section('/', -1) + " " + db::textAt(row, 2);
        });
        return lines;
    });
    events.sort();
    const QString docsId = QString::fromStdString(docs);
    // In sorted order "createFolder" precedes "uploadFile". Each line ends with the server id of
    // Docs, which exists there already and so needs no event of its own.
    EXPECT_EQ(events, (QStringList{"createFolder sub " + docsId, "uploadFile changed.txt " + docsId,
                                   "uploadFile new.txt " + docsId}));
    const QList<StoredItem> stored = await(db->allStoredItems("C1"));
    // The count follows the listing: gone.txt is still included, while new.txt and sub, which only
    // the disk has, are not.
    EXPECT_EQ(stored.size(), 5);  // root, Docs and the three files
    EXPECT_EQ(result.eventCount, 3);
    ASSERT_EQ(result.orphans.size(), 1);
    // The path starts below the client's folder and has nothing of the local temporary path.
    EXPECT_EQ(result.orphans[0], (Indexer::OrphanItem{QString::fromStdString(gone), false, "/Docs/gone.txt"}));
    // A pass asks for this listing once; the next test relies on that to recognise its second
    // pass.
    EXPECT_EQ(bed.requests("GET", "/client/filelist/" + folderId).size(), 1u);

    const EventCounts counts = await(db->eventCounts("C1"));
    EXPECT_EQ(counts.pending, 3);
}

TEST_F(IndexPassEmulatorListing, EndsAtOnceWhenCancelledDuringASlowListingAndLeavesTheStoredStateAsItWas) {
    const std::string folderId = bed.emu.createBackupClient("C1", "Mac");
    const std::string docs = bed.emu.createFolder(folderId, "Docs");
    bed.emu.uploadFile(docs, "old.txt", "1", "2024-05-01T10:20:30.000Z");
    write("new.txt", "abc");
    await(db->addSelection(tree.path() + "/Docs", "C1", std::nullopt, clock.now()));
    auto files = std::make_shared<FilesAPI>(bed.client);
    const auto indexer = std::make_shared<Indexer>(files, db, "C1", QString::fromStdString(folderId), "Mac",
                                                   WalkEnvironment::system(clock, workers, workers));
    // The first pass runs to its end and provides the stored state for the comparison.
    bed.run(indexer->runIndex(CancellationToken::none()));
    const QList<StoredItem> storedBefore = await(db->allStoredItems("C1"));
    const EventCounts eventsBefore = await(db->eventCounts("C1"));
    // The one event is for new.txt. old.txt exists only on the server and, like gone.txt above,
    // queues nothing.
    ASSERT_EQ(eventsBefore.pending, 1);

    // The next listing would store one more item, and it answers late.
    bed.emu.uploadFile(docs, "extra.txt", "22", "2024-05-01T10:20:30.000Z");
    // The delay of 1500 ms leaves ample time for the timer, which looks every millisecond, to
    // cancel before the answer comes.
    bed.emu.queueFault({.method = "GET", .path = "/client/filelist/*", .delay = std::chrono::milliseconds(1500)});
    CancellationSource cancel;
    QTimer whenAsked;
    QObject::connect(&whenAsked, &QTimer::timeout, [&] {
        // The first pass made request 1, so a count of 2 means that the second pass has asked for
        // its listing.
        if (bed.requests("GET", "/client/filelist/" + folderId).size() == 2) {
            cancel.cancel();
        }
    });
    whenAsked.start(1);
    EXPECT_THROW(bed.run(indexer->runIndex(cancel.token())), CancelledError);

    EXPECT_EQ(indexer->state(), Indexer::State::make(Indexer::State::Case::failed, {}, 0, "cancelled"));
    // Had the late listing been stored, extra.txt would be one more item here.
    EXPECT_EQ(await(db->allStoredItems("C1")), storedBefore);
    EXPECT_EQ(await(db->eventCounts("C1")).pending, eventsBefore.pending);
}

}  // namespace index_pass_emulator_listing_test
}  // namespace quillborn
