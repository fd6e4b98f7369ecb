// How a file run reaches the application: the state record of each engine
// state, the error code of a run that ended with an error, and whole reported
// runs against the emulator (the final event, then the re-authorisation list).

#include "api/api_error.h"
#include "api/upload_error.h"
#include "contract/branding.h"
#include "engine/engine_log.h"
#include "engine/testing/engine_test_bed.h"
#include "service/backup_run_reporter.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillborn {
namespace backup_run_reporting_test {

using namespace std::chrono_literals;
using testing::EngineTestBed;

// Parses ISO 8601 text with milliseconds. The trailing Z makes the result a UTC time, so
// comparisons do not depend on the machine's zone; text in another shape gives an invalid
// QDateTime.
QDateTime utc(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

emulator::Fault statusFault(std::string method, std::string path, int status, int times) {
    emulator::Fault fault;
    fault.method = std::move(method);
    fault.path = std::move(path);
    fault.status = status;
    fault.times = times;
    return fault;
}

// Holds what one reported run sent: a list for each kind, plus one string for the order across
// them. A run that sends two states and then the list leaves "ssr", so a test can check the tail
// of `order` alone.
struct RecordedEvents {
    std::vector<BackupRunStateDTO> states;
    std::vector<std::pair<QStringList, bool>> reauthorizations;
    // The order in which the two kinds arrived: 's' state, 'r' re-authorisation.
    std::string order;

    // Both callbacks write through `this`, so the recorder must stay at its address and outlive
    // the run that uses the sink; a copy or move would not redirect them.
    BackupRunEvents sink() {
        return BackupRunEvents{[this](const BackupRunStateDTO& dto) {
                                   states.push_back(dto);
                                   order += 's';
                               },
                               [this](const QStringList& paths, bool replace) {
                                   reauthorizations.emplace_back(paths, replace);
                                   order += 'r';
                               }};
    }
};

TEST(EngineTexts, RunErrorsGetTheirStateRecordCode) {
    // An exception_ptr keeps the dynamic type of its error, so unrelated error classes fit one
    // table. Two of the application's own errors also expect `unknown`: an HTTP 500 and
    // fileWasModified.
    const std::vector<std::pair<std::exception_ptr, EngineErrorCode>> cases{
        {std::make_exception_ptr(APIError::outOfRemoteSpace("/upload/resumable")), EngineErrorCode::outOfRemoteSpace},
        {std::make_exception_ptr(APIError::serverUnreachable(3)), EngineErrorCode::serverUnreachable},
        {std::make_exception_ptr(APIError::transport("x", "/files")), EngineErrorCode::networkOffline},
        {std::make_exception_ptr(APIError::decoding("x", "/files")), EngineErrorCode::malformedServerResponse},
        {std::make_exception_ptr(APIError::http(500, "", "/files")), EngineErrorCode::unknown},
        {std::make_exception_ptr(UploadError::localFileError("gone")), EngineErrorCode::localFileError},
        {std::make_exception_ptr(UploadError::fileWasModified()), EngineErrorCode::unknown},
        {std::make_exception_ptr(CancelledError()), EngineErrorCode::cancelled},
        {std::make_exception_ptr(std::runtime_error("?")), EngineErrorCode::unknown},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Names the row in a failure, counted from 0: a trace of 4 is the HTTP 500 case.
        SCOPED_TRACE(i);
        EXPECT_EQ(engineErrorCode(cases[i].first), cases[i].second);
    }
}

TEST(EngineStateRecords, EachStateFillsOnlyItsFields) {
    BackupSummary summary;
    summary.totalEvents = 3;
    summary.succeeded = 2;
    summary.failed = 1;
    summary.durationSeconds = 1.5;
    summary.failures = {{"/a", "boom"}};
    summary.filtered = {{"/b", "too big"}};
    summary.succeededPaths = {"/c", "/d"};
    // A done record drops the byte count: 10 goes in, yet bytesProcessed stays unset below. A
    // working state keeps it, as the 42 further down shows.
    const BackupRunStateDTO done = makeRunStateDTO(BackupRunState::done(summary), 10, {"/d"});
    EXPECT_EQ(done.kind, BackupRunStateDTO::Kind::done);
    EXPECT_EQ(done.failures, (QList<FailedItemDTO>{{"/a", "boom"}}));
    EXPECT_EQ(done.filtered, (QList<FilteredItemDTO>{{"/b", "too big"}}));
    EXPECT_FALSE(done.suspectedUploadLoopPaths);  // absent when empty
    EXPECT_FALSE(done.bytesProcessed);
    summary.suspectedUploadLoopPaths = {"/e"};
    EXPECT_EQ(makeRunStateDTO(BackupRunState::done(summary), 0, {}).suspectedUploadLoopPaths, QStringList{"/e"});

    const BackupRunStateDTO working = makeRunStateDTO(BackupRunState::working({5, 1, 0, "/x"}), 42, {"/w"});
    EXPECT_EQ(working.totalEvents, 5);
    EXPECT_EQ(working.currentItem, "/x");
    EXPECT_EQ(working.bytesProcessed, 42);
    EXPECT_EQ(working.recentlyCompletedPaths, QStringList{"/w"});

    const QDateTime until = utc("2026-03-05T15:00:00.000Z");
    const BackupRunStateDTO paused = makeRunStateDTO(BackupRunState::paused(until), 7, {});
    EXPECT_EQ(paused.pausedUntil, until);
    EXPECT_FALSE(paused.totalEvents);

    const BackupRunStateDTO failed = makeRunStateDTO(BackupRunState::failed("full"), 7, {});
    EXPECT_EQ(failed.errorMessage, "full");
    EXPECT_FALSE(failed.errorCode);  // set only by the end of a reported run
    // Idle ignores both extra arguments: 7 bytes and /z go in, and the record still equals a
    // default-built one.
    EXPECT_EQ(makeRunStateDTO(BackupRunState::idle(), 7, {"/z"}), BackupRunStateDTO{});
}

TEST(BackupRunUploads, FoldersWaitForEarlierUploadsAndNoMoreThanTwoRunAtOnce) {
    EngineTestBed bed;
    // Three folders with four files each make 12 uploads, and with the folders themselves 15
    // events. Files of one folder share the same bytes, yet each is expected to be uploaded on its
    // own, hence the 12 POSTs below.
    for (const QString& folder : {QString(), QStringLiteral("A/"), QStringLiteral("A/B/")}) {
        for (int i = 1; i <= 4; ++i) {
            bed.write(folder + QStringLiteral("file%1.txt").arg(i), QByteArray("content ") + folder.toUtf8());
        }
    }
    bed.engine->setMaxConcurrentUploads(2);
    // Slow answers keep uploads in flight while the run dispatches more.
    emulator::Fault slow;
    // Only a delay is set, no status, and 12 repeats cover one PUT per file. Without the delay an
    // upload could end before the next is dispatched, and the peak of two might not be seen.
    slow.method = "PUT";
    slow.path = "/upload/resumable";
    slow.delay = 100ms;
    slow.times = 12;
    bed.api.emu.queueFault(slow);

    std::size_t mostInFlight = 0;
    // The peak is taken as each coordinator is made. The new one is not yet among the active ones,
    // hence the + 1: one upload under way plus the new one gives 2, the limit set above.
    bed.onCoordinatorMade = [&](UploadCoordinator&) {
        mostInFlight = std::max(mostInFlight, bed.engine->activeCoordinators().size() + 1);
    };
    std::vector<std::size_t> uploadsRunningAtFolder;
    const QStringList folders{bed.root(), bed.localPath("A"), bed.localPath("A/B")};
    // A folder shows up as the current item of a working state, and the count taken then tells how
    // many uploads still run while it is handled. currentItem is optional, so it is tested before
    // it is read.
    bed.engine->onStateChanged = [&](const BackupRunState& state) {
        if (state.stateCase == BackupRunState::Case::working && state.progress.currentItem
            && folders.contains(*state.progress.currentItem)) {
            uploadsRunningAtFolder.push_back(bed.engine->activeCoordinators().size());
        }
    };

    RecordedEvents events;
    const ReportedRunResult result = bed.run(BackupRunReporter::run(bed.engine, events.sink(), bed.clock, {}));

    ASSERT_TRUE(result.summary) << engineErrorText(result.error).toStdString();
    EXPECT_EQ(result.summary->totalEvents, 15);
    EXPECT_EQ(result.summary->succeeded, 15);
    EXPECT_EQ(result.summary->failed, 0);
    EXPECT_EQ(mostInFlight, 2u);
    // One entry for each folder, each 0: the root, A and A/B were announced once, with no upload
    // running at that moment.
    EXPECT_EQ(uploadsRunningAtFolder, (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(bed.requestsContaining("POST", "/upload/resumable").size(), 12u);
    EXPECT_EQ(bed.serverNames().size(), 1u + 3u + 12u + 1u);  // root, folders, files, translations sidecar

    // The final done, then the re-authorisation list, empty, replacing.
    ASSERT_GE(events.order.size(), 2u);
    // The size check above keeps size() - 2 from wrapping around on a shorter string, which would
    // make substr throw.
    EXPECT_EQ(events.order.substr(events.order.size() - 2), "sr");
    const BackupRunStateDTO& last = events.states.back();
    EXPECT_EQ(last.kind, BackupRunStateDTO::Kind::done);
    EXPECT_EQ(last.totalEvents, 15);
    EXPECT_EQ(last.succeeded, 15);
    EXPECT_EQ(last.failed, 0);
    EXPECT_FALSE(last.suspectedUploadLoopPaths.has_value());
    ASSERT_EQ(events.reauthorizations.size(), 1u);
    EXPECT_EQ(events.reauthorizations[0], (std::pair<QStringList, bool>{{}, true}));
    EXPECT_EQ(bed.eventCounts().done, 15);
}

// Runs over within one pump interval: each still reports a running state
// before its one done, so the application does not take the second run's end
// for a repeat of the first one's.
TEST(BackupRunUploads, RunsEndingWithinOnePumpIntervalEachReportARunningStateBeforeTheirDone) {
    EngineTestBed bed;
    bed.api.onSleep = [] {};  // the clock stands still: the pump ticks only at the start
    // Both recorders exist before the first run: a vector that grew would move them away from the
    // address their sink holds.
    std::vector<RecordedEvents> runs(2);
    for (std::size_t run = 0; run < runs.size(); ++run) {
        bed.write(QStringLiteral("file%1.txt").arg(run), "content");
        const ReportedRunResult result = bed.run(BackupRunReporter::run(bed.engine, runs[run].sink(), bed.clock, {}));
        ASSERT_TRUE(result.summary) << engineErrorText(result.error).toStdString();
    }
    for (const RecordedEvents& events : runs) {
        ASSERT_GE(events.states.size(), 2u);
        EXPECT_EQ(events.states.front().kind, BackupRunStateDTO::Kind::indexing);
        EXPECT_EQ(events.states.back().kind, BackupRunStateDTO::Kind::done);
        EXPECT_EQ(std::count_if(events.states.begin(), events.states.end(),
                                [](const BackupRunStateDTO& s) { return s.kind == BackupRunStateDTO::Kind::done; }),
                  1);
    }
    // 1, not 2: the same engine served both runs, and the first run's file is not counted again.
    EXPECT_EQ(runs[1].states.back().totalEvents, 1);
}

TEST(BackupRunUploads, StorageFullEndsTheRunWithoutDeletionsOrSidecar) {
    EngineTestBed bed;
    // Sets up work the run must leave undone: gone.txt exists only on the server and, with 0 days
    // of keeping, would be due for deletion; the name what?.txt needs a translation, which would
    // otherwise bring the sidecar.
    bed.serverFile(bed.serverFolder(bed.folderId, "Docs"), "gone.txt", "old");
    bed.write("what?.txt", "needs a server-safe name");
    bed.engine->setKeepDeletedFilesDays(0);
    // Refuses only the first POST. A second try would not meet this fault, so the failure expected
    // below also shows that a single 507 ends the run.
    bed.api.emu.queueFault(statusFault("POST", "/upload/resumable", 507, 1));

    RecordedEvents events;
    const ReportedRunResult result = bed.run(BackupRunReporter::run(bed.engine, events.sink(), bed.clock, {}));

    ASSERT_FALSE(result.summary);
    EXPECT_EQ(engineErrorCode(result.error), EngineErrorCode::outOfRemoteSpace);
    const BackupRunStateDTO& last = events.states.back();
    EXPECT_EQ(last.kind, BackupRunStateDTO::Kind::failed);
    EXPECT_EQ(last.errorCode, EngineErrorCode::outOfRemoteSpace);
    // The record carries the code alone; the long text stays in the engine's own state, checked
    // below.
    EXPECT_FALSE(last.errorMessage.has_value());
    EXPECT_EQ(events.order.substr(events.order.size() - 2), "sr");

    EXPECT_EQ(bed.engine->state().stateCase, BackupRunState::Case::failed);
    EXPECT_EQ(bed.engine->state().message, Branding::Strings::storageFullLong());
    EXPECT_EQ(bed.eventCounts().pending, 1);  // the refused upload, for the next run
    EXPECT_TRUE(bed.requestsContaining("DELETE", "/files/").empty());
    const auto names = bed.serverNames();
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const std::string& n) { return n.rfind(".quillborn-translations.", 0) == 0; }),
              0);
}

}  // namespace backup_run_reporting_test
}  // namespace quillborn
