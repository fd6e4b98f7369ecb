// The run lock after every way a backup-side run ends: a file run done,
// failed, cancelled, a start that threw after the lock was granted, the wipe
// after unregistering, and a Photos pass done or cancelled. Each time the
// lock is free at once and the next start runs.

#include "core/testing/async_test.h"
#include "service/testing/backup_service_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillborn::testing {
namespace run_lease_endings_test {

constexpr qint64 kMiB = 1024 * 1024;

class RunLeaseEndingsTest : public BackupServiceFixture {
protected:
    RunLeaseEndingsTest() : BackupServiceFixture(withFailingTransferSessions()) {}

    // A transfer session that cannot be made throws out of the run's start,
    // after the lock was granted.
    ServiceTestBedOptions withFailingTransferSessions() {
        ServiceTestBedOptions options = realBackup();
        options.adjustBackup = [this](BackupHandler::Seams& seams) {
            seams.makeTransferSession = [this, make = seams.makeTransferSession] {
                if (transferSessionsFail) {
                    throw std::runtime_error("no transfer session");
                }
                return make();
            };
        };
        return options;
    }

    bool lockFree() { return !bed.services->runArbiter().activeSide().has_value(); }

    void selectOneFile() {
        const QString docs = folder(QStringLiteral("Docs"));
        write(docs + QStringLiteral("/a.txt"), "alpha");
        ASSERT_TRUE(addSelection(docs).is<response::Selections>());
    }

    bool transferSessionsFail = false;
};

TEST_F(RunLeaseEndingsTest, AFileRunLetsTheLockGoWhenItIsDoneFailedOrCancelled) {
    startRegistered();
    selectOneFile();
    EXPECT_EQ(runBackup().kind, BackupRunStateDTO::Kind::done);
    EXPECT_TRUE(lockFree());

    bed.emu.queueStatuses("GET", "/client/filelist/" + folderId, {400});
    EXPECT_EQ(runBackup().kind, BackupRunStateDTO::Kind::failed);
    EXPECT_TRUE(lockFree());

    startSlowUpload(9 * kMiB);
    EXPECT_FALSE(lockFree());
    ASSERT_TRUE(bed.send(command::CancelBackup{}).is<response::Ok>());
    EXPECT_FALSE(handler().runs().hasRunTask());
    EXPECT_TRUE(lockFree());
}

TEST_F(RunLeaseEndingsTest, AStartThatThrowsAfterTheGrantLetsTheLockGoAndTheNextStartRuns) {
    startRegistered();
    selectOneFile();
    transferSessionsFail = true;
    const std::runtime_error error =
        thrownBy<std::runtime_error>(handler().runs().startBackup(false, RunOrigin::manual));
    EXPECT_STREQ(error.what(), "no transfer session");
    EXPECT_TRUE(lockFree());

    transferSessionsFail = false;
    EXPECT_EQ(runBackup().kind, BackupRunStateDTO::Kind::done);
    EXPECT_TRUE(lockFree());
}

TEST_F(RunLeaseEndingsTest, TheWipeAfterUnregisteringLetsTheLockOfTheRunItStoppedGo) {
    startRegistered();
    startSlowUpload(9 * kMiB);
    EXPECT_FALSE(lockFree());
    runAsync(handler().wipeLocalStateForUnregisteredClient(clientId));
    EXPECT_FALSE(handler().runs().hasRunTask());
    EXPECT_TRUE(lockFree());
}

TEST_F(RunLeaseEndingsTest, APhotosPassLetsTheLockGoWhenItIsDoneOrCancelled) {
    bed.photoLibrary->addStill(QStringLiteral("asset-A"), QStringLiteral("IMG_1.JPG"), "a photo");
    startRegistered();
    const auto passEnded = [&] { return !handler().currentPhotosTask().has_value(); };

    ASSERT_TRUE(bed.send(command::StartPhotosBackup{}).is<response::Ok>());
    ASSERT_TRUE(bed.spinUntil(passEnded, std::chrono::seconds(60)));
    EXPECT_TRUE(lockFree());

    bed.photoLibrary->addStill(QStringLiteral("asset-B"), QStringLiteral("IMG_2.JPG"), "another photo");
    ASSERT_TRUE(bed.send(command::StartPhotosBackup{}).is<response::Ok>());
    ASSERT_TRUE(bed.send(command::CancelPhotosBackup{}).is<response::Ok>());
    EXPECT_TRUE(passEnded());
    EXPECT_TRUE(lockFree());
}

}  // namespace run_lease_endings_test
}  // namespace quillborn::testing
