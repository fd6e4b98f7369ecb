// Whole runs against the emulator: a server that keeps failing ends the run,
// and a parallelism below one still uploads. (Bounded parallel uploads behind
// folder barriers and a full storage are run through the service's reporter,
// in service/backup_run_reporting_test.cpp.)

#include "api/api_error.h"
#include "engine/engine_log.h"
#include "engine/testing/engine_test_bed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

// One selected folder inside another, both new on the server: each selection
// gets its own copy under its own root folder; the inner folder's files must
// not land in whichever of the two same-named folders was created first.
TEST(BackupRunUploads, AFolderSelectedInsideAnotherIsBackedUpUnderBothRoots) {
    EngineTestBed bed;
    bed.write("top.txt", "top");
    bed.write("Inner/x.txt", "inner x");
    bed.write("Inner/Deeper/y.txt", "inner y");
    bed.run(bed.db->addSelection(bed.localPath("Inner"), QString::fromUtf8(EngineTestBed::clientId), std::nullopt,
                                 bed.clock.now()));

    const BackupSummary summary = bed.backup();

    EXPECT_EQ(summary.failed, 0);
    std::map<std::string, std::pair<std::string, std::string>> byId;  // id -> parent id, name
    std::vector<std::string> fileIds;
    for (const auto& item : bed.api.emu.server().listTree(bed.folderId)) {
        byId[item.id] = {item.parentId, item.name};
        if (!item.isFolder && item.name.rfind(".quillborn-", 0) != 0) {
            fileIds.push_back(item.id);
        }
    }
    std::multiset<std::string> filePaths;
    for (const std::string& id : fileIds) {
        std::string path = byId[id].second;
        for (std::string parent = byId[id].first; parent != bed.folderId && byId.count(parent);
             parent = byId[parent].first) {
            path = byId[parent].second + "/" + path;
        }
        filePaths.insert(path);
    }
    const std::multiset<std::string> expected{"Docs/top.txt", "Docs/Inner/x.txt", "Docs/Inner/Deeper/y.txt",
                                              "Inner/x.txt", "Inner/Deeper/y.txt"};
    EXPECT_EQ(filePaths, expected);

    // The next run finds both copies in place.
    const std::size_t sessions = bed.requests("POST", "/upload/resumable").size();
    EXPECT_EQ(bed.backup().failed, 0);
    EXPECT_EQ(bed.requests("POST", "/upload/resumable").size(), sessions);

    // A file removed inside the inner folder leaves an orphan in both copies;
    // a new one is uploaded to both.
    bed.remove("Inner/x.txt");
    bed.write("Inner/z.txt", "new");
    const BackupSummary third = bed.backup();
    EXPECT_EQ(third.failed, 0);
    EXPECT_EQ(third.succeeded, 2);
    const qint64 orphans = bed.run(bed.db->dbPool().read(
        [](db::Connection& c) { return c.scalarInt64("SELECT COUNT(*) FROM deferred_deletions"); }));
    EXPECT_EQ(orphans, 2);
}

}  // namespace backup_run_uploads_test
}  // namespace quillborn
