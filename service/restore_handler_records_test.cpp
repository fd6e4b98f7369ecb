// The restore handler's records, error codes and rates.

#include "service/restore_handler_records.h"

#include "api/api_error.h"
#include "api/download_error.h"
#include "core/cancellation.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

using Kind = RestoreRunStateDTO::Kind;

// Each state gets the same fully filled context, and whole records are compared: a field that an
// expected record does not name must have its default, so a value leaking into the wrong state
// fails the test. The done state has a test of its own below.
TEST(RestoreHandlerRecords, EveryEngineStateBecomesItsRecord) {
    const RestoreProgressContext context{QStringLiteral("/dest"), 4096, {QStringLiteral("/dest/a")}};
    const QDateTime until = QDateTime::fromString("2026-01-01T01:00:00Z", Qt::ISODate);

    // A default engine state is idle and must give a default record, although the context offers a
    // destination, bytes and a path.
    EXPECT_EQ(makeRestoreStateDTO(RestoreEngineState{}, context), RestoreRunStateDTO{});
    EXPECT_EQ(makeRestoreStateDTO(RestoreEngineState::fetchingFileList(), context),
              (RestoreRunStateDTO{.kind = Kind::fetchingFileList, .destinationRoot = "/dest"}));
    // The engine names the subfolder, but the record shows just the restore's root.
    EXPECT_EQ(makeRestoreStateDTO(RestoreEngineState::creatingFolders("/dest/sub"), context),
              (RestoreRunStateDTO{.kind = Kind::creatingFolders, .destinationRoot = "/dest"}));

    // The four counts all differ, so two fields swapped in the mapping would show up.
    RestoreEngineProgress progress{.totalFiles = 9, .downloaded = 3, .skipped = 2, .failed = 1, .currentFile = "f.txt"};
    EXPECT_EQ(makeRestoreStateDTO(RestoreEngineState::downloading(progress), context),
              (RestoreRunStateDTO{.kind = Kind::downloading,
                                  .destinationRoot = "/dest",
                                  .totalFiles = 9,
                                  .downloaded = 3,
                                  .skipped = 2,
                                  .failed = 1,
                                  .currentFile = "f.txt",
                                  .bytesDownloaded = 4096,
                                  .recentlyCompletedPaths = QStringList{"/dest/a"}}));
    // Paused keeps the bytes and the completed paths from the context and adds the end time; the
    // file counts stay at their defaults.
    EXPECT_EQ(makeRestoreStateDTO(RestoreEngineState::paused(until), context),
              (RestoreRunStateDTO{.kind = Kind::paused,
                                  .pausedUntil = until,
                                  .destinationRoot = "/dest",
                                  .bytesDownloaded = 4096,
                                  .recentlyCompletedPaths = QStringList{"/dest/a"}}));
    // The message is expected word for word, and the error code stays unset because an engine
    // state does not supply one.
    RestoreEngineState failed;
    failed.kind = RestoreEngineState::Kind::failed;
    failed.message = "broken";
    EXPECT_EQ(makeRestoreStateDTO(failed, context),
              (RestoreRunStateDTO{.kind = Kind::failed, .destinationRoot = "/dest", .errorMessage = "broken"}));
}

// The summary stays the same in all cases apart from its translations status, so the flag is the
// one field that may change between them.
TEST(RestoreHandlerRecords, TheDoneRecordListsFailuresAndFlagsTranslationsThatCouldNotBeApplied) {
    RestoreSummary summary{.totalFiles = 4,
                           .downloaded = 2,
                           .skipped = 1,
                           .failed = 1,
                           .durationSeconds = 2.5,
                           .failures = {{"/dest/x", "Server 416: gone"}}};
    // Zero work is not an error: a status of not attempted leaves the flag off just as three
    // applied translations do, while a sidecar that is corrupt or unavailable turns it on.
    const struct {
        TranslationsStatus status;
        bool incomplete;
    } cases[] = {
        {TranslationsStatus::appliedCount(3), false},
        {TranslationsStatus::notAttempted(), false},
        {TranslationsStatus::corrupt("sidecar not decodable as JSON"), true},
        {TranslationsStatus::unavailable(), true},
    };
    for (const auto& c : cases) {
        summary.translationsStatus = c.status;
        // The destination and the byte count given here must not reach the record; the expected
        // one below names neither.
        const RestoreRunStateDTO done = makeRestoreStateDTO(RestoreEngineState::done(summary), {"/dest", 1, {}});
        // Ties the two routes to a done record together. The comparison with a written-out record
        // that follows is still needed, as both routes share one builder and would go wrong
        // together.
        EXPECT_EQ(done, makeRestoreDoneStateDTO(summary));
        EXPECT_EQ(done, (RestoreRunStateDTO{.kind = Kind::done,
                                            .totalFiles = 4,
                                            .downloaded = 2,
                                            .skipped = 1,
                                            .failed = 1,
                                            .durationSeconds = 2.5,
                                            .failures = QList<FailedItemDTO>{{"/dest/x", "Server 416: gone"}},
                                            .translationsIncomplete = c.incomplete}));
    }
}

// The first part checks the code for each exception, the second whether the text goes along with
// it.
TEST(RestoreHandlerRecords, TheErrorThatEndedARunMapsToItsCodeAndOnlyUnknownCarriesItsText) {
    // The pointers are made without throwing, and the function under test does the rethrow. API
    // and download errors of like meaning share a code, such as the two transport errors that both
    // give networkOffline. An HTTP 500, a file that is gone and an invalid destination have no
    // code of their own and give unknown.
    const struct {
        std::exception_ptr error;
        EngineErrorCode code;
    } cases[] = {
        {std::make_exception_ptr(APIError::decoding("x", "/e")), EngineErrorCode::malformedServerResponse},
        {std::make_exception_ptr(APIError::nonHTTPResponse("/e")), EngineErrorCode::malformedServerResponse},
        {std::make_exception_ptr(APIError::transport("x", "/e")), EngineErrorCode::networkOffline},
        {std::make_exception_ptr(APIError::unauthorized("/e")), EngineErrorCode::unauthorized},
        {std::make_exception_ptr(APIError::outOfRemoteSpace("/e")), EngineErrorCode::outOfRemoteSpace},
        {std::make_exception_ptr(APIError::serverUnreachable(3)), EngineErrorCode::serverUnreachable},
        {std::make_exception_ptr(APIError::http(500, "x", "/e")), EngineErrorCode::unknown},
        {std::make_exception_ptr(DownloadError::transport("x")), EngineErrorCode::networkOffline},
        {std::make_exception_ptr(DownloadError::localFileError("x")), EngineErrorCode::localFileError},
        {std::make_exception_ptr(DownloadError::malformedHeadResponse("x")), EngineErrorCode::malformedServerResponse},
        {std::make_exception_ptr(DownloadError::unauthorized()), EngineErrorCode::unauthorized},
        {std::make_exception_ptr(DownloadError::fileGone()), EngineErrorCode::unknown},
        {std::make_exception_ptr(CancelledError()), EngineErrorCode::cancelled},
        {std::make_exception_ptr(RestoreEngineError::invalidDestination("/d", "x")), EngineErrorCode::unknown},
    };
    for (const auto& c : cases) {
        // The expected code is printed to narrow down a failing row; it does not always single one
        // out, since several rows share a code.
        EXPECT_EQ(restoreErrorCode(c.error), c.code) << rawValue(c.code).toStdString();
    }

    // A specific code stands alone: the expected record has no message.
    const RestoreRunStateDTO outOfSpace =
        makeRestoreRunFailureDTO(std::make_exception_ptr(APIError::outOfRemoteSpace("/e")));
    EXPECT_EQ(outOfSpace, (RestoreRunStateDTO{.kind = Kind::failed, .errorCode = EngineErrorCode::outOfRemoteSpace}));
    // This error type has no catch clause of its own, so it falls through to unknown, and its text
    // becomes the one thing that tells the user what happened.
    const RestoreRunStateDTO busy =
        makeRestoreRunFailureDTO(std::make_exception_ptr(RestoreEngineError::alreadyRunning()));
    EXPECT_EQ(busy, (RestoreRunStateDTO{.kind = Kind::failed,
                                        .errorMessage = "A restore is already in progress",
                                        .errorCode = EngineErrorCode::unknown}));
}

TEST(RestoreHandlerRecords, TheUserLimitNeverLiftsThePolicyCap) {
    // Policy values are bits and the others bytes: 8000 bits make a cap of 1000, so a user limit
    // of 500 stays and one of 2000 is cut to 1000. User limits of 0 and -1 both mean none and
    // leave the cap. A policy of 7 rounds down to 0 bytes, so the user's 500 stands. A policy of 0
    // acts like an absent one.
    const struct {
        std::optional<qint64> policyBps;
        qint64 userLimit;
        qint64 rate;
    } cases[] = {
        {8000, 0, 1000}, {8000, 500, 500}, {8000, 2000, 1000},       {8000, -1, 1000},     {7, 500, 500},
        {7, 0, 0},       {0, 300, 300},    {std::nullopt, 300, 300}, {std::nullopt, 0, 0},
    };
    for (const auto& c : cases) {
        // An absent policy is printed as -1 to tell it from the row whose policy is 0.
        EXPECT_EQ(effectiveDownloadRate(c.policyBps, c.userLimit), c.rate)
            << c.policyBps.value_or(-1) << " bps, user " << c.userLimit;
    }
}

TEST(RestoreHandlerRecords, ParallelDownloadsStayWithinOneToFive) {
    // Zero and negative counts rise to 1, so a restore always has a download slot, and 9 drops to
    // 5. The rows with 1 and 5 check that both ends of the range are themselves allowed.
    const std::pair<qint64, int> cases[] = {{0, 1}, {-3, 1}, {1, 1}, {3, 3}, {5, 5}, {9, 5}};
    for (const auto& [count, bounded] : cases) {
        EXPECT_EQ(boundedConcurrentDownloads(count), bounded) << count;
    }
}

}  // namespace
}  // namespace quillborn
