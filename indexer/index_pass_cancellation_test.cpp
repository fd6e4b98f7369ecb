// Cancelling an index pass while it walks a large tree.

#include "indexer/testing/index_pass_fixture.h"

#include <gtest/gtest.h>

#include <QTimer>

namespace quillborn {
namespace index_pass_cancellation_test {

using testing::FakeFileSystem;

const QDateTime kLocal = FakeFileSystem::at("2024-05-01T10:20:30.000Z");

class IndexPassCancellation : public testing::IndexPassFixture {};

TEST_F(IndexPassCancellation, EndsAtOnceWhenCancelledDuringTheWalkOfALargeTreeAndLeavesTheStoredStateAsItWas) {
    for (int folder = 0; folder < 200; ++folder) {
        for (int file = 0; file < 50; ++file) {
            fs->file(QStringLiteral("/home/anna/Docs/d%1/f%2.txt").arg(folder).arg(file), 1, kLocal);
        }
    }
    addSelection("/home/anna/Docs");
    // gone.txt is put into the listing but never created on the disk.
    listing().folder("D1", rootId, "Docs").file("F1", "D1", "gone.txt", 1, "2024-05-01T10:20:30.000Z");
    runPass();
    const QList<BackupEvent> eventsBefore = storedEvents();
    const QStringList pathsBefore = storedPaths();
    // That is 200 + 10000 = 10200 events, the state that the cancelled pass must leave alone.
    ASSERT_EQ(eventsBefore.size(), 200 + 200 * 50);  // folders and files below the listed root

    // Half-way through the tree the disk stops answering.
    fs->hangListing("/home/anna/Docs/d150");
    // Gives the second pass something new to find. Without it, equal events and paths at the end
    // would not show that the walk was dropped.
    fs->file("/home/anna/Docs/d0/new.txt", 1, kLocal);
    CancellationSource cancel;
    QTimer whenHung;
    QObject::connect(&whenHung, &QTimer::timeout, [&] {
        // Cancels only once a worker is stuck in the listing, so the cancellation falls within the
        // walk and not before it.
        if (fs->hung()) {
            cancel.cancel();
        }
    });
    whenHung.start(1);
    EXPECT_THROW(await(indexer().runIndex(cancel.token())), CancelledError);
    EXPECT_TRUE(fs->hung());  // the pass ended while its worker was still held
    // Must come before waitForDone(), which would otherwise wait for the held worker forever. The
    // checks follow once the workers are done, so a late write by one of them would show.
    fs->release();
    workers.waitForDone();

    EXPECT_EQ(indexer().state(), Indexer::State::make(Indexer::State::Case::failed, {}, 0, "cancelled"));
    EXPECT_EQ(storedEvents(), eventsBefore);
    EXPECT_EQ(storedPaths(), pathsBefore);
}

TEST_F(IndexPassCancellation, AFailedListingDropsTheWalkAndWritesNothing) {
    fs->file("/home/anna/Docs/a.txt", 1, kLocal);
    addSelection("/home/anna/Docs");
    runPass();
    const QList<BackupEvent> eventsBefore = storedEvents();
    // A new file that a completed pass could queue, so the unchanged events mean something.
    fs->file("/home/anna/Docs/b.txt", 1, kLocal);
    // Set after the first pass, which needs a working listing to produce the events compared
    // below.
    provider->nextError = APIError::http(503, "busy", "/client/filelist");
    EXPECT_THROW(await(indexer().runIndex(CancellationToken::none())), APIError);
    EXPECT_EQ(indexer().state().stateCase, Indexer::State::Case::failed);
    EXPECT_EQ(storedEvents(), eventsBefore);
}

}  // namespace index_pass_cancellation_test
}  // namespace quillborn
