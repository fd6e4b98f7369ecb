// One file restored against the emulator: skipping, resuming an interrupted
// download and the cases where resuming must not happen.

#include "api/download_error.h"
#include "api/testing/qt_printers.h"
#include "core/testing/async_test.h"
#include "core/testing/log_capture.h"
#include "restore/testing/restore_test_bed.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace quillborn {
namespace {

using emulator::Fault;
using testing::randomBytes;
using testing::RestoreTestBed;

constexpr qint64 kSize = 10'000'000;
constexpr qint64 kCut = 3'000'000;
// The modification date expected on finished files, which must come from the server and not from
// the time of the download.
const QDateTime kServerDate(QDate(2024, 3, 4), QTime(5, 6, 7), Qt::UTC);

// Matches the GET of a download but not the HEAD, so a check made by HEAD does not use the fault
// up.
Fault cutGet(qint64 after) {
    Fault fault;
    fault.method = "GET";
    fault.path = "/download/files/*";
    fault.dropAfterBodyBytes = after;
    return fault;
}

// The work files' names begin with a dot, so on Unix they would be missing from the list without
// the Hidden flag.
QStringList workFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".qbrestore-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
}

QDateTime modificationDate(const QString& path) {
    return QFileInfo(path).fileTime(QFileDevice::FileModificationTime).toUTC();
}

// Each test begins with a fresh bed, one file of kSize bytes on the server and a target that does
// not exist yet. Members are initialised in order: id, target and coordinator all use bed, which
// must therefore stay declared before them.
struct ResumeTest : ::testing::Test {
    // The first attempt, cut by the server after kCut bytes.
    void interruptFirstAttempt(Fault cut = cutGet(kCut)) {
        // The fault has to be queued before the restore starts, as it is meant for this attempt's
        // GET.
        emu().queueFault(cut);
        EXPECT_ANY_THROW(runAsync(coordinator->restore(id, target, RestoreTestBed::clientId, kSize, {})));
        const auto row = bed.row(target);
        // A failing ASSERT leaves this helper but not the test that called it, which then goes on
        // with firstOffset still 0.
        ASSERT_TRUE(row.has_value());
        EXPECT_GT(row->offset, 0);
        EXPECT_LE(row->offset, kCut);
        ASSERT_TRUE(row->workPath.has_value());
        // The stored offset may lag behind the bytes on disk but must not run ahead of them, or a
        // resume would leave a gap in the file.
        EXPECT_GE(QFileInfo(*row->workPath).size(), row->offset);
        EXPECT_FALSE(QFileInfo::exists(target));
        firstOffset = row->offset;
        // Empty when the server sent no validators, as in the test that omits them.
        etag = row->etag.value_or(QString());
        // From here on the recorded requests belong to the second attempt alone, which is what the
        // tests count.
        emu().clearRequests();
    }

    emulator::EmulatorFixture& emu() { return bed.emu; }

    RestoreTestBed bed;
    QByteArray content = randomBytes(kSize, 7);
    QString id = bed.putFile("big.bin", content);
    QString target = bed.dest(QStringLiteral("sub/big.bin"));
    std::shared_ptr<RestoreCoordinator> coordinator = bed.coordinator();
    qint64 firstOffset = 0;
    QString etag;
};

TEST_F(ResumeTest, anExistingTargetIsSkippedWithoutAnyRequest) {
    // A folder at the target blocks the restore just as a file does.
    for (const bool asFolder : {false, true}) {
        const QString path = bed.dest(asFolder ? QStringLiteral("folder-target") : QStringLiteral("file-target"));
        QDir().mkpath(bed.dest());
        if (asFolder)
            QDir().mkpath(path);
        else {
            QFile local(path);
            ASSERT_TRUE(local.open(QIODevice::WriteOnly));
            local.write("mine");
        }
        const RestoreResult result = runAsync(coordinator->restore(id, path, RestoreTestBed::clientId, kSize, {}));
        // Being skipped is a normal result with zero counts, not an error; the reason is found in
        // the coordinator's state.
        EXPECT_EQ(result, (RestoreResult{path, 0, 0}));
        EXPECT_EQ(coordinator->state(),
                  RestoreCoordinatorState::skipped(path, QStringLiteral("Destination already exists")));
        EXPECT_TRUE(bed.downloads("HEAD").empty());
        EXPECT_TRUE(bed.downloads("GET").empty());
        EXPECT_FALSE(bed.row(path).has_value());
        if (!asFolder) {
            // The user's own file must come through untouched.
            EXPECT_EQ(RestoreTestBed::contentOf(path), "mine");
        }
    }
}

TEST_F(ResumeTest, aCutBodyResumesWithRangeAndIfRangeToTheServersBytesAndDate) {
    interruptFirstAttempt();
    const RestoreResult result = runAsync(coordinator->restore(id, target, RestoreTestBed::clientId, kSize, {}));

    const auto requests = emu().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "GET");
    // The range begins at the offset saved in the row, not at the size of the work file, which may
    // be larger.
    EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(firstOffset) + "-");
    // If-Range makes the server send the rest only while the ETag still matches; the 206 shows
    // that it did.
    EXPECT_EQ(requests[1].header("If-Range"), etag.toStdString());
    EXPECT_EQ(requests[1].status, 206);

    EXPECT_EQ(result.localPath, target);
    // Counts this attempt's bytes alone: with a saved offset of 3,000,000 the result would be
    // 7,000,000.
    EXPECT_EQ(result.bytesWritten, kSize - firstOffset);
    EXPECT_EQ(RestoreTestBed::contentOf(target), content);
    EXPECT_EQ(modificationDate(target), kServerDate);
    EXPECT_FALSE(bed.row(target).has_value());
    // Once the target is in place, neither a row nor a work file may remain to be taken for an
    // unfinished download.
    EXPECT_TRUE(workFiles(bed.dest(QStringLiteral("sub"))).isEmpty());
    EXPECT_EQ(coordinator->state(), RestoreCoordinatorState::completed(result));
}

TEST_F(ResumeTest, aRestoreGoesOnWhenItsOwnerLetsTheCoordinatorGoAndReleasesItAtTheEnd) {
    const CancellationToken uncancelled;
    QCoro::Task<RestoreResult> restore = coordinator->restore(id, target, RestoreTestBed::clientId, kSize, uncancelled);
    const std::weak_ptr<RestoreCoordinator> watched = coordinator;
    // Drops the fixture's reference while the restore is pending. The weak pointer still being
    // alive proves that the running restore holds a reference of its own.
    coordinator.reset();
    EXPECT_FALSE(watched.expired());

    EXPECT_EQ(bed.drive(std::move(restore)).bytesWritten, kSize);
    EXPECT_EQ(RestoreTestBed::contentOf(target), content);
    EXPECT_FALSE(bed.row(target).has_value());
    // The reference must also end with the restore, or each finished one would leave a coordinator
    // behind.
    EXPECT_TRUE(watched.expired());
}

TEST_F(ResumeTest, aChangedFileOnTheServerRestartsFromZeroWithTheNewBytes) {
    interruptFirstAttempt();
    // Same length, other bytes: the size cannot give the change away, so the validator has to.
    const QByteArray changed = randomBytes(kSize, 8);
    bed.putFile("big.bin", changed);  // same id, new ETag
    LogCapture log;
    runAsync(coordinator->restore(id, target, RestoreTestBed::clientId, kSize, {}));

    const auto gets = bed.downloads("GET");
    ASSERT_EQ(gets.size(), 1u);
    // Without a Range header the whole file is fetched, so old and new bytes cannot be mixed in
    // the target.
    EXPECT_FALSE(gets[0].hasHeader("Range"));
    EXPECT_EQ(RestoreTestBed::contentOf(target), changed);
    EXPECT_TRUE(
        log.contains(QStringLiteral("changed since interrupted download (validator mismatch) — restarting from 0")));
}

TEST_F(ResumeTest, aRefusedRangeDiscardsThePartialAndTheNextAttemptStartsFromZero) {
    interruptFirstAttempt();
    // Read now, because the row is gone after the refused attempt and the path could no longer be
    // looked up.
    const QString workPath = *bed.row(target)->workPath;
    Fault refused;
    refused.method = "GET";
    refused.path = "/download/files/*";
    refused.status = 416;
    refused.body = "range refused";
    emu().queueFault(refused);
    // A starting value only; the catch block replaces it with the error under test.
    DownloadError error = DownloadError::unexpectedStatus(0);
    try {
        runAsync(coordinator->restore(id, target, RestoreTestBed::clientId, kSize, {}));
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& thrown) {
        error = thrown;
    }
    EXPECT_EQ(error.description(), "Server 416: range refused");
    // The thrown error carries the server's answer, while the state tells the user what happens
    // next.
    EXPECT_EQ(coordinator->state(),
              RestoreCoordinatorState::failed(
                  target, QStringLiteral("Range not satisfiable (range refused). Will restart on next attempt.")));
    // The row and the partial must go together within the failing attempt: a surviving row would
    // make the next one ask for the same refused range.
    EXPECT_FALSE(bed.row(target).has_value());
    EXPECT_FALSE(QFileInfo::exists(workPath));

    emu().clearRequests();
    runAsync(coordinator->restore(id, target, RestoreTestBed::clientId, kSize, {}));
    const auto gets = bed.downloads("GET");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_FALSE(gets[0].hasHeader("Range"));
    EXPECT_EQ(RestoreTestBed::contentOf(target), content);
}

TEST_F(ResumeTest, withoutValidatorsTheNextAttemptRestartsFromZero) {
    Fault bare = cutGet(kCut);
    // With neither an ETag nor a Last-Modified date, nothing can later prove that the partial
    // belongs to the file now on the server.
    bare.omitValidators = true;
    interruptFirstAttempt(bare);
    EXPECT_FALSE(bed.row(target)->etag.has_value());
    EXPECT_FALSE(bed.row(target)->lastModified.has_value());
    LogCapture log;
    runAsync(coordinator->restore(id, target, RestoreTestBed::clientId, kSize, {}));

    // There is no stored validator to compare with, so a HEAD would settle nothing and the GET
    // comes at once.
    EXPECT_TRUE(bed.downloads("HEAD").empty());
    const auto gets = bed.downloads("GET");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_FALSE(gets[0].hasHeader("Range"));
    EXPECT_EQ(RestoreTestBed::contentOf(target), content);
    EXPECT_TRUE(log.containsLine(QStringLiteral(
        "No content validator persisted for <private> — refusing unprotected resume, restarting from 0")));
}

TEST_F(ResumeTest, aPartialHoldingEveryByteIsFinishedWithoutTransfer) {
    interruptFirstAttempt();
    const QString workPath = *bed.row(target)->workPath;
    QFile partial(workPath);
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Eight bytes too many, which gives the 10000008 in the log line expected below.
    partial.write(content + "overlong");
    // Closing writes out the buffered bytes, so the restore sees the full length.
    partial.close();
    // The row must claim the whole file too, since resuming goes by its offset. Its validators are
    // still those of the first attempt.
    runAsync(bed.resumeDB->updateDownloadOffset(target, kSize));
    LogCapture log;

    const RestoreResult result = runAsync(coordinator->restore(id, target, RestoreTestBed::clientId, kSize, {}));
    EXPECT_EQ(result.bytesWritten, 0);
    // Asking for a range that starts at the end of the file would be pointless, so the partial is
    // cut to size and finished as it is.
    EXPECT_TRUE(bed.downloads("GET").empty());
    EXPECT_EQ(RestoreTestBed::contentOf(target), content);
    // The date must be set on this route as well, although no body was received.
    EXPECT_EQ(modificationDate(target), kServerDate);
    EXPECT_TRUE(
        log.contains(QStringLiteral("overlong (actual=10000008, server=10000000); truncating before finalize")));
    EXPECT_FALSE(bed.row(target).has_value());
}

TEST_F(ResumeTest, aRowOfAnotherServerFileIsDroppedWithItsWorkFile) {
    interruptFirstAttempt();
    const QString oldWork = *bed.row(target)->workPath;
    const QByteArray other = "another file's bytes";
    const QString otherId = bed.putFile("other.bin", other);
    // The row is found by its target path but names another file id, so its bytes must not be
    // continued with this file's.
    runAsync(coordinator->restore(otherId, target, RestoreTestBed::clientId, other.size(), {}));
    EXPECT_FALSE(QFileInfo::exists(oldWork));
    EXPECT_EQ(RestoreTestBed::contentOf(target), other);
    // The first recorded GET belongs to this restore, as the helper cleared the earlier ones.
    EXPECT_FALSE(bed.downloads("GET")[0].hasHeader("Range"));
}

TEST_F(ResumeTest, aSecondRestoreOnOneCoordinatorIsRefused) {
    auto first = coordinator->restore(id, target, RestoreTestBed::clientId, kSize, {});
    // The restore is under way before anything awaits it, so the second call meets a busy
    // coordinator.
    EXPECT_TRUE(coordinator->isRunning());
    try {
        // A different target shows that the refusal concerns the coordinator and not the path.
        runAsync(coordinator->restore(id, bed.dest(QStringLiteral("x")), RestoreTestBed::clientId, kSize, {}));
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.description(), "Local file error: Another restore is already in progress");
    }
    // The refused call must not have disturbed the first restore, which still delivers all its
    // bytes.
    runAsync(std::move(first));
    EXPECT_EQ(RestoreTestBed::contentOf(target), content);
}

}  // namespace
}  // namespace quillborn

namespace quillborn {
namespace {

TEST(RestoreAskingSize, theServerTellsTheSizeAndAGoneFileDropsTheRow) {
    RestoreTestBed bed;
    const QString id = bed.putFile("asked.txt", "asked bytes");
    auto coordinator = bed.coordinator();
    const QString target = bed.dest(QStringLiteral("asked.txt"));
    const RestoreResult result = runAsync(coordinator->restoreAskingSize(id, target, RestoreTestBed::clientId, {}));
    // "asked bytes" is 11 bytes long; the caller passed no size, so the HEAD had to supply it.
    EXPECT_EQ(result.bytesWritten, 11);
    EXPECT_EQ(RestoreTestBed::contentOf(target), "asked bytes");
    const auto requests = bed.emu.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "HEAD");
    EXPECT_EQ(requests[1].method, "GET");

    const QString gonePath = bed.dest(QStringLiteral("gone.txt"));
    // Plants the row of an interrupted download whose file id was never put on the server.
    runAsync(bed.resumeDB->saveDownload({gonePath,
                                         QStringLiteral("GONE-ID"),
                                         5,
                                         std::nullopt,
                                         std::nullopt,
                                         0,
                                         RestoreTestBed::clientId,
                                         std::nullopt,
                                         {}}));
    try {
        runAsync(coordinator->restoreAskingSize(QStringLiteral("GONE-ID"), gonePath, RestoreTestBed::clientId, {}));
        ADD_FAILURE() << "no error";
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.kind(), DownloadError::Kind::fileGone);
    }
    // A row for a file that no longer exists could never be completed, so it goes along with the
    // error, and nothing appears at the target.
    EXPECT_FALSE(bed.row(gonePath).has_value());
    EXPECT_FALSE(QFileInfo::exists(gonePath));
}

}  // namespace
}  // namespace quillborn
