// Whole runs against the emulator: a server that keeps failing ends the run,
// and a parallelism below one still uploads. (Bounded parallel uploads behind
// folder barriers and a full storage are run through the service's reporter,
// in service/backup_run_reporting_test.cpp.)

#include "api/api_error.h"
#include "engine/engine_log.h"
#include "engine/testing/engine_test_bed.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quillborn {
namespace backup_run_uploads_test {

using namespace std::chrono_literals;
using testing::EngineTestBed;

emulator::Fault statusFault(std::string method, std::string path, int status, int times) {
    emulator::Fault fault;
    fault.method = std::move(method);
    fault.path = std::move(path);
    fault.status = status;
    fault.times = times;
    return fault;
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

// Uploads for the free slots are claimed in one write: when the first of them
// starts, the others are claimed already; the one behind them waits for a slot.
TEST(BackupRunUploads, UploadsForTheFreeSlotsAreClaimedTogether) {
    EngineTestBed bed;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        bed.write(name, "some bytes");
    }
    bed.engine->setMaxConcurrentUploads(3);
    std::vector<qint64> claimedWhenStarting;
    bed.onCoordinatorMade = [&](UploadCoordinator&) {
        bed.db->dbPool().withWriter([&](db::Connection& c) {
            claimedWhenStarting.push_back(c.scalarInt64("SELECT COUNT(*) FROM events WHERE status = 'in_progress'"));
        });
    };

    const BackupSummary summary = bed.backup();

    EXPECT_EQ(summary.succeeded, 5);
    ASSERT_EQ(claimedWhenStarting.size(), 4u);
    EXPECT_EQ(claimedWhenStarting.front(), 3);
    EXPECT_EQ(bed.eventCounts().done, 5);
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

}  // namespace backup_run_uploads_test
}  // namespace quillborn
