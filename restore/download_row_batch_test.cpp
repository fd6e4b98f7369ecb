// The resume rows of several restores in flight, written together.

#include "restore/download_row_batch.h"

#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn {
namespace download_row_batch_test {

// No offset or validators are set, so a saved row starts with no bytes claimed; the tests count
// each later offset from that 0.
ResumableDownload rowFor(const QString& localPath) {
    ResumableDownload row;
    row.localPath = localPath;
    row.serverFileId = "ID-" + localPath;
    row.serverSize = 1000;
    row.sourceClientId = "CLIENT";
    row.workPath = localPath + ".partial";
    return row;
}

// Member order matters: `db` is built from `dir` and `clock`, and `batch` from `db`, so they must
// be declared in this order.
struct BatchEnv {
    QTemporaryDir dir;
    FakeClock clock;
    std::shared_ptr<ResumeDB> db = std::make_shared<ResumeDB>(dir.filePath("resume.sqlite"), clock);
    DownloadRowBatch batch{db};

    // Reads the database directly and not through the batch, so changes still collecting do not
    // show here.
    std::optional<ResumableDownload> row(const QString& localPath) { return runAsync(db->loadDownload(localPath)); }
};

// The batch is a handle on shared state and the paths are a copy, so both stay valid in the
// coroutine frame while the writes run.
QCoro::Task<void> saveAll(DownloadRowBatch batch, QStringList paths) {
    std::vector<QCoro::Task<void>> saves;
    // A QCoro task runs at once up to its first suspension, so every row is asked for before the
    // first wait. Of five paths, the first starts a write alone; the other four collect while it
    // is under way and go together in the next.
    for (const QString& path : paths)
        saves.push_back(batch.save(rowFor(path)));
    for (auto& save : saves)
        co_await std::move(save);
}

TEST(DownloadRowBatch, SavesAskedTogetherAreAllWrittenWhenTheirWaitsEnd) {
    BatchEnv env;
    const QStringList paths{"/r/a", "/r/b", "/r/c", "/r/d", "/r/e"};
    runAsync(saveAll(env.batch, paths));
    for (const QString& path : paths) {
        const auto row = env.row(path);
        ASSERT_TRUE(row.has_value()) << path.toStdString();
        EXPECT_EQ(row->serverFileId, "ID-" + path);
        EXPECT_EQ(row->offset, 0);
    }
}

TEST(DownloadRowBatch, UpdatesKeepTheNewestValueAndARemovalDropsThoseNotYetWritten) {
    BatchEnv env;
    runAsync(saveAll(env.batch, {"/r/kept", "/r/gone"}));

    env.batch.noteValidators("/r/kept", QStringLiteral("\"e1\""), std::nullopt);
    env.batch.noteOffset("/r/kept", 100);
    // 300 takes the place of 100 in the pending change. Neither is a step past the row's 0, so
    // nothing is written before `settle()`.
    env.batch.noteOffset("/r/kept", 300);
    env.batch.noteValidators("/r/kept", QStringLiteral("\"e2\""), QStringLiteral("Mon, 04 Mar 2024 05:06:07 GMT"));
    env.batch.noteOffset("/r/gone", 500);
    // Drops the pending 500 and leaves only the removal. That 500 was never handed to the
    // database, so the removal is not urgent and waits too.
    env.batch.remove("/r/gone");
    runAsync(env.batch.settle());

    const auto kept = env.row("/r/kept");
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->offset, 300);
    EXPECT_EQ(kept->etag, QStringLiteral("\"e2\""));
    EXPECT_EQ(kept->lastModified, QStringLiteral("Mon, 04 Mar 2024 05:06:07 GMT"));
    EXPECT_FALSE(env.row("/r/gone").has_value());
}

TEST(DownloadRowBatch, ARowRemovedAndSavedAgainEndsAsSavedLast) {
    BatchEnv env;
    runAsync(saveAll(env.batch, {"/r/again"}));
    env.batch.noteOffset("/r/again", 700);
    env.batch.remove("/r/again");
    ResumableDownload fresh = rowFor("/r/again");
    fresh.serverFileId = "ID-NEW";
    // The save joins the group that already holds the removal and makes it due. Changes apply in
    // the order asked, so the old row goes first and the new one stays; the 700 was dropped by the
    // removal.
    runAsync(env.batch.save(fresh));
    runAsync(env.batch.settle());

    const auto row = env.row("/r/again");
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->serverFileId, "ID-NEW");
    EXPECT_EQ(row->offset, 0);
}

TEST(DownloadRowBatch, AnOffsetAloneWaitsUntilItIsAStepPastItsRowOrSomethingElseIsWritten) {
    BatchEnv env;
    runAsync(saveAll(env.batch, {"/r/big"}));
    constexpr qint64 step = DownloadRowBatch::offsetStep;

    env.batch.noteOffset("/r/big", 65'536);
    // One byte short: step - 1 past the row's 0 is less than a step, so the offset stays pending.
    env.batch.noteOffset("/r/big", step - 1);
    EXPECT_EQ(env.row("/r/big")->offset, 0);  // held

    // Exactly a step past 0 is enough, and replacing a pending offset checks again whether a write
    // is due.
    env.batch.noteOffset("/r/big", step);
    runAsync(saveAll(env.batch, {"/r/other"}));  // written in order: the offset's write came first
    EXPECT_EQ(env.row("/r/big")->offset, step);

    env.batch.noteOffset("/r/big", step + 65'536);
    runAsync(saveAll(env.batch, {"/r/third"}));  // held, then written beside the save
    EXPECT_EQ(env.row("/r/big")->offset, step + 65'536);

    // The distance counts from the offset last handed over, not from 0: 2 * step - 1 less step +
    // 65'536 is step - 65'537, still under a step.
    env.batch.noteOffset("/r/big", 2 * step - 1);
    EXPECT_EQ(env.row("/r/big")->offset, step + 65'536);
    runAsync(env.batch.settle());
    EXPECT_EQ(env.row("/r/big")->offset, 2 * step - 1);
}

TEST(DownloadRowBatch, ValidatorsAndRemovalsAloneWaitForTheNextSaveWhichTakesThemAlongInOrder) {
    BatchEnv env;
    runAsync(saveAll(env.batch, {"/r/small", "/r/streamed"}));

    // A small file's reply (validators, offset) and its end; a streamed file's head.
    env.batch.noteValidators("/r/small", QStringLiteral("\"e1\""), std::nullopt);
    env.batch.noteOffset("/r/small", 1000);
    // The 1000 was only pending, so the row claims no bytes as far as the batch knows, and the
    // removal can wait.
    env.batch.remove("/r/small");
    env.batch.noteValidators("/r/streamed", QStringLiteral("\"e2\""), std::nullopt);
    EXPECT_TRUE(env.row("/r/small").has_value()) << "a removal alone is not written at once";
    EXPECT_FALSE(env.row("/r/streamed")->etag.has_value()) << "validators alone are not written at once";

    // The save makes the whole group due: the removal, the streamed row's validators and the new
    // row go in one write.
    runAsync(saveAll(env.batch, {"/r/next"}));
    EXPECT_FALSE(env.row("/r/small").has_value());
    EXPECT_EQ(env.row("/r/streamed")->etag, QStringLiteral("\"e2\""));
    EXPECT_EQ(env.row("/r/streamed")->offset, 0);
    EXPECT_TRUE(env.row("/r/next").has_value());

    env.batch.noteOffset("/r/next", 10);
    env.batch.remove("/r/streamed");
    runAsync(env.batch.settle());
    EXPECT_FALSE(env.row("/r/streamed").has_value());
    EXPECT_EQ(env.row("/r/next")->offset, 10);
}

TEST(DownloadRowBatch, ARemovalOfARowWrittenWithBytesIsWrittenWithoutWaitingForTheNextSave) {
    BatchEnv env;
    runAsync(saveAll(env.batch, {"/r/streamed", "/r/small"}));
    env.batch.noteOffset("/r/streamed", 65'536);
    runAsync(saveAll(env.batch, {"/r/other"}));  // takes the offset along
    ASSERT_EQ(env.row("/r/streamed")->offset, 65'536);

    // The batch has handed over 65'536 for this row, so its removal starts a write inside this
    // call.
    env.batch.remove("/r/streamed");
    // Must come second: the write just started has taken its group, so this removal lands in a new
    // one. Asked first, it would have been written along with the other.
    env.batch.remove("/r/small");
    // A write through the database's one writer ends after the batch's.
    runAsync(env.db->applyDownloadChanges({}));
    EXPECT_FALSE(env.row("/r/streamed").has_value()) << "its row claimed bytes: removed at once";
    EXPECT_TRUE(env.row("/r/small").has_value()) << "a row that claims nothing waits for the next write";
    runAsync(env.batch.settle());
    EXPECT_FALSE(env.row("/r/small").has_value());
}

}  // namespace download_row_batch_test
}  // namespace quillborn
