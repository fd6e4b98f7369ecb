// Whole runs against the emulator: bounded parallel uploads behind folder
// barriers, and the two ways a run gives up (storage full, server failing).

#include "api/api_error.h"
#include "contract/branding.h"
#include "engine/backup_run_report.h"
#include "engine/engine_log.h"
#include "engine/testing/engine_test_bed.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillborn {
namespace {

using namespace std::chrono_literals;
using testing::EngineTestBed;

struct RecordedEvents {
    std::vector<BackupRunStateDTO> states;
    std::vector<std::pair<QStringList, bool>> reauthorizations;
    // The order in which the two kinds arrived: 's' state, 'r' re-authorisation.
    std::string order;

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

emulator::Fault statusFault(std::string method, std::string path, int status, int times) {
    emulator::Fault fault;
    fault.method = std::move(method);
    fault.path = std::move(path);
    fault.status = status;
    fault.times = times;
    return fault;
}

TEST(BackupRunUploads, FoldersWaitForEarlierUploadsAndNoMoreThanTwoRunAtOnce) {
    EngineTestBed bed;
    for (const QString& folder : {QString(), QStringLiteral("A/"), QStringLiteral("A/B/")}) {
        for (int i = 1; i <= 4; ++i) {
            bed.write(folder + QStringLiteral("file%1.txt").arg(i), QByteArray("content ") + folder.toUtf8());
        }
    }
    bed.engine->setMaxConcurrentUploads(2);
    // Slow answers keep uploads in flight while the run dispatches more.
    emulator::Fault slow;
    slow.method = "PUT";
    slow.path = "/upload/resumable";
    slow.delay = 100ms;
    slow.times = 12;
    bed.api.emu.queueFault(slow);

    std::size_t mostInFlight = 0;
    bed.onCoordinatorMade = [&](UploadCoordinator&) {
        mostInFlight = std::max(mostInFlight, bed.engine->activeCoordinators().size() + 1);
    };
    std::vector<std::size_t> uploadsRunningAtFolder;
    const QStringList folders{bed.root(), bed.localPath("A"), bed.localPath("A/B")};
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
    EXPECT_EQ(uploadsRunningAtFolder, (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_EQ(bed.requestsContaining("POST", "/upload/resumable").size(), 12u);
    EXPECT_EQ(bed.serverNames().size(), 1u + 3u + 12u + 1u);  // root, folders, files, translations sidecar

    // The final done, then the re-authorisation list, empty, replacing.
    ASSERT_GE(events.order.size(), 2u);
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

TEST(BackupRunUploads, StorageFullEndsTheRunWithoutDeletionsOrSidecar) {
    EngineTestBed bed;
    bed.serverFile(bed.serverFolder(bed.folderId, "Docs"), "gone.txt", "old");
    bed.write("what?.txt", "needs a server-safe name");
    bed.engine->setKeepDeletedFilesDays(0);
    bed.api.emu.queueFault(statusFault("POST", "/upload/resumable", 507, 1));

    RecordedEvents events;
    const ReportedRunResult result = bed.run(BackupRunReporter::run(bed.engine, events.sink(), bed.clock, {}));

    ASSERT_FALSE(result.summary);
    EXPECT_EQ(engineErrorCode(result.error), EngineErrorCode::outOfRemoteSpace);
    const BackupRunStateDTO& last = events.states.back();
    EXPECT_EQ(last.kind, BackupRunStateDTO::Kind::failed);
    EXPECT_EQ(last.errorCode, EngineErrorCode::outOfRemoteSpace);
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

TEST(BackupRunUploads, ThreeServerFailuresInARowGiveUpBeforeTheFourthUpload) {
    EngineTestBed bed;
    for (int i = 1; i <= 5; ++i) {
        bed.write(QStringLiteral("file%1.txt").arg(i), "x");
    }
    bed.engine->setMaxConcurrentUploads(1);
    bed.api.emu.queueFault(statusFault("POST", "/upload/resumable", 500, 100));

    const std::exception_ptr error = bed.failedBackup();

    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        EXPECT_EQ(e.kind(), APIError::Kind::serverUnreachable);
        EXPECT_EQ(e.consecutiveFailures(), 3);
    }
    EXPECT_EQ(bed.engine->state().message, QStringLiteral("Servern svarar inte korrekt. Försök igen senare."));
    EXPECT_EQ(bed.requestsContaining("POST", "/upload/resumable").size(), 3u);
    const EventCounts counts = bed.eventCounts();
    // A failed upload goes back to pending and may be claimed again in the
    // same run; one event was claimed but never started.
    EXPECT_EQ(counts.pending, 4);
    EXPECT_EQ(counts.inProgress, 1);
    EXPECT_EQ(counts.failed, 0);
}

TEST(BackupRunUploads, ParallelismBelowOneRunsOneUploadAtATime) {
    EngineTestBed bed;
    bed.write("a.txt", "a");
    bed.write("b.txt", "b");
    bed.engine->setMaxConcurrentUploads(0);
    EXPECT_EQ(bed.engine->maxConcurrentUploads(), 1);
    std::size_t mostInFlight = 0;
    bed.onCoordinatorMade = [&](UploadCoordinator&) {
        mostInFlight = std::max(mostInFlight, bed.engine->activeCoordinators().size() + 1);
    };

    const BackupSummary summary = bed.backup();

    EXPECT_EQ(summary.succeeded, 3);
    EXPECT_EQ(mostInFlight, 1u);
}

}  // namespace
}  // namespace quillborn
