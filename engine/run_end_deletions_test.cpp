// The end of a run against the emulator: orphans recorded as deferred
// deletions, deleted once their retention period has passed, and how each
// answer to a DELETE is recorded.

#include "engine/testing/engine_test_bed.h"
#include "persistence/database_pool.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

using testing::EngineTestBed;
// Seconds in a day, since moveMarkBack passes its argument to addSecs.
constexpr qint64 day = 86'400;

qint64 deferredRows(EngineTestBed& bed) {
    return bed.db->dbPool().withWriter(
        [](db::Connection& c) { return c.scalarInt64("SELECT COUNT(*) FROM deferred_deletions"); });
}

// Ages one row instead of moving the bed's clock, so two rows of the same run can be given
// different ages. The new mark is counted from clock.now(), not from the old mark, and a serverId
// without a row changes nothing.
void moveMarkBack(EngineTestBed& bed, const std::string& serverId, qint64 seconds) {
    const QDateTime markedAt = bed.clock.now().addSecs(-seconds);
    bed.db->dbPool().withWriter([&](db::Connection& c) {
        return c.execute("UPDATE deferred_deletions SET markedAt = ? WHERE serverId = ?", markedAt,
                         QString::fromStdString(serverId));
    });
}

// Both files exist only on the server while the local Docs folder is empty, which makes them
// orphans. The first run may only record them; the second must delete the one whose mark is old
// enough and leave the other.
TEST(RunEndDeletions, RetentionDefersTheDeletionUntilItsPeriodHasPassed) {
    EngineTestBed bed;
    const std::string docs = bed.serverFolder(bed.folderId, "Docs");
    const std::string gone = bed.serverFile(docs, "gone.txt", "1");
    const std::string young = bed.serverFile(docs, "young.txt", "2");
    bed.engine->setKeepDeletedFilesDays(30);

    const BackupSummary first = bed.backup();
    EXPECT_EQ(first.totalEvents, 0);
    EXPECT_EQ(deferredRows(bed), 2);
    EXPECT_TRUE(bed.requestsContaining("DELETE", "/files/").empty());

    // With 86,400 seconds a day, gone.txt is marked 2,592,000 seconds back, the full 30 days, and
    // young.txt 2,588,400.
    moveMarkBack(bed, gone, 30 * day);
    moveMarkBack(bed, young, 30 * day - 3600);  // an hour short of the period
    const BackupSummary second = bed.backup();

    // The request log covers both runs; the empty check after the first run is what ties this
    // DELETE to the second.
    const auto deletes = bed.requestsContaining("DELETE", "/files/");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].path.find(gone), std::string::npos);
    EXPECT_EQ(second.totalEvents, 1);
    EXPECT_EQ(second.succeeded, 1);
    EXPECT_EQ(second.succeededPaths, QStringList{"(borttagning) /Docs/gone.txt"});
    EXPECT_EQ(bed.engine->recentlyCompletedPaths(), QStringList{"(borttagning) /Docs/gone.txt"});
    EXPECT_EQ(deferredRows(bed), 1);  // young.txt waits on
}

TEST(RunEndDeletions, RetentionZeroDeletesTheFilesBeforeTheirFolderInTheSameRun) {
    EngineTestBed bed;
    const std::string docs = bed.serverFolder(bed.folderId, "Docs");
    const std::string old = bed.serverFolder(docs, "Old");
    const std::string a = bed.serverFile(old, "a.txt", "a");
    const std::string b = bed.serverFile(old, "b.txt", "b");
    bed.engine->setKeepDeletedFilesDays(0);

    const BackupSummary summary = bed.backup();

    const auto deletes = bed.requestsContaining("DELETE", "/files/");
    ASSERT_EQ(deletes.size(), 3u);
    EXPECT_NE(deletes[2].path.find(old), std::string::npos);  // the folder last
    EXPECT_EQ(summary.succeeded, 3);
    EXPECT_EQ(summary.failed, 0);
    EXPECT_TRUE(summary.succeededPaths.contains("(borttagning) /Docs/Old"));
    EXPECT_EQ(deferredRows(bed), 0);
}

// One more file than the summary lists: 1001 deletions give 1000 paths and one counted as
// truncated. The succeeded count itself is not capped.
TEST(RunEndDeletions, SucceededPathsStopAtTheCapAndRecentPathsKeepTheNewestFive) {
    EngineTestBed bed;
    const std::string docs = bed.serverFolder(bed.folderId, "Docs");
    for (int i = 0; i < 1001; ++i) {
        bed.serverFile(docs, QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')).toStdString(), "x");
    }
    bed.engine->setKeepDeletedFilesDays(0);

    const BackupSummary summary = bed.backup();

    EXPECT_EQ(summary.succeeded, 1001);
    EXPECT_EQ(summary.succeededPaths.size(), BackupEngine::succeededPathsCap);
    EXPECT_EQ(summary.succeededPathsTruncated, 1);
    ASSERT_EQ(bed.engine->recentlyCompletedPaths().size(), BackupEngine::recentlyCompletedCap);
    // The two lists drop opposite ends: the summary keeps the first paths and leaves out the
    // 1001st, while the recent list ends with it.
    EXPECT_FALSE(summary.succeededPaths.contains(bed.engine->recentlyCompletedPaths().back()));
}

// One case: the HTTP status the emulator gives to the DELETE, whether the deferred row must remain
// afterwards, and whether the summary must list the deletion as succeeded or as failed.
struct DeleteAnswer {
    int status;
    bool rowKept;
    bool succeeded;
};

class RunEndDeleteAnswers : public ::testing::TestWithParam<DeleteAnswer> {};

TEST_P(RunEndDeleteAnswers, EachAnswerIsRecordedOnceAndDecidesWhetherTheRowStays) {
    const DeleteAnswer answer = GetParam();
    EngineTestBed bed;
    const std::string docs = bed.serverFolder(bed.folderId, "Docs");
    bed.serverFile(docs, "gone.txt", "1");
    bed.engine->setKeepDeletedFilesDays(0);
    // A single fault is queued before the run starts, so a repeated DELETE within the run would
    // get past it and show as a second request.
    emulator::Fault fault;
    fault.method = "DELETE";
    fault.path = "/files/*";
    fault.status = answer.status;
    bed.api.emu.queueFault(fault);

    const BackupSummary summary = bed.backup();

    EXPECT_EQ(bed.requestsContaining("DELETE", "/files/").size(), 1u);  // never retried within the run
    EXPECT_EQ(deferredRows(bed), answer.rowKept ? 1 : 0);
    const QString label = QStringLiteral("(borttagning) /Docs/gone.txt");
    if (answer.succeeded) {
        EXPECT_EQ(summary.succeededPaths, QStringList{label});
        EXPECT_TRUE(summary.failures.isEmpty());
    } else {
        ASSERT_EQ(summary.failures.size(), 1);
        EXPECT_EQ(summary.failures[0].path, label);
        EXPECT_FALSE(summary.failures[0].error.isEmpty());
        EXPECT_EQ(summary.failed, 1);
    }
}

// The generator names the cases Http403, Http409 and Http404. GoogleTest needs these names to be
// unique, so a second case with the same status would need another naming.
INSTANTIATE_TEST_SUITE_P(Statuses, RunEndDeleteAnswers,
                         ::testing::Values(DeleteAnswer{403, false, false},  // refused: dropped, not asked again
                                           DeleteAnswer{409, true, false},   // conflict: tried again next run
                                           DeleteAnswer{404, false, true}),  // already gone: done
                         [](const auto& info) { return "Http" + std::to_string(info.param.status); });

TEST(RunEndDeletions, AConflictIsTriedAgainByTheNextRun) {
    EngineTestBed bed;
    const std::string docs = bed.serverFolder(bed.folderId, "Docs");
    bed.serverFile(docs, "gone.txt", "1");
    bed.engine->setKeepDeletedFilesDays(0);
    emulator::Fault conflict;
    conflict.method = "DELETE";
    conflict.path = "/files/*";
    conflict.status = 409;
    bed.api.emu.queueFault(conflict);

    // The 409 uses up the queued fault here and leaves the row. With a retention of zero that row
    // is due at once, so the next run needs no moved mark.
    bed.backup();
    const BackupSummary second = bed.backup();

    EXPECT_EQ(bed.requestsContaining("DELETE", "/files/").size(), 2u);
    EXPECT_EQ(second.succeededPaths, QStringList{"(borttagning) /Docs/gone.txt"});
    EXPECT_EQ(deferredRows(bed), 0);
}

}  // namespace
}  // namespace quillborn
