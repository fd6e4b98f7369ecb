// Backup runs through the real service over its socket against the emulator:
// start, pause, resume, cancel, the run lock shared with restores, the
// network reactions and the wipe after unregistering.

#include "api/download_api.h"
#include "core/testing/async_test.h"
#include "core/testing/log_capture.h"
#include "service/restore_handler.h"
#include "service/testing/backup_service_fixture.h"
#include "upload/upload_coordinator.h"

#include <gtest/gtest.h>

namespace quillborn::testing {
namespace backup_runs_test {

using namespace std::chrono_literals;

constexpr qint64 kMiB = 1024 * 1024;

class BackupRunsTest : public BackupServiceFixture {
protected:
    using BackupServiceFixture::BackupServiceFixture;

    // Runs the event loop for a while with the clock standing still.
    void settle(std::chrono::milliseconds time = 50ms) {
        // The condition never turns true, so the wait lasts its whole time. Tests that expect
        // nothing to happen rely on this: the event loop gets a real chance to run pending work
        // before they look.
        bed.spinUntil([] { return false; }, time);
    }
    // Moves the clock one second at a time, letting everything due run.
    void advanceSeconds(int seconds) {
        // Small steps instead of one jump let work from one step set a new timer that falls due in
        // a later step of the same call. Each step also costs about 20 ms of real time, so 10 s of
        // the test's clock take about 200 ms.
        for (int i = 0; i < seconds; ++i) {
            bed.clock.advance(1s);
            settle(20ms);
        }
    }
    // Counts over the whole test, not per run, so a test with several runs has to compare the
    // number before it starts the next one.
    std::size_t chunksReceived() { return bed.emu.requestsContaining("PUT", "/upload/resumable").size(); }
};

TEST_F(BackupRunsTest, AManualRunBacksUpTheSelectionAndEndsWithDoneAndAnEmptyReauthorisationList) {
    startRegistered();
    const QString docs = folder(QStringLiteral("Documents"));
    write(docs + QStringLiteral("/a.txt"), "alpha");
    write(docs + QStringLiteral("/sub/b.txt"), "beta");
    ASSERT_TRUE(addSelection(docs).is<response::Selections>());

    const BackupRunStateDTO last = runBackup();
    EXPECT_EQ(last.kind, BackupRunStateDTO::Kind::done);
    EXPECT_EQ(last.failed, 0);
    EXPECT_FALSE(last.suspectedUploadLoopPaths.has_value());
    const auto* reauthorization = lastEvent<event::SelectionsNeedReauthorization>(bed.events);
    ASSERT_NE(reauthorization, nullptr);
    EXPECT_TRUE(reauthorization->localPaths.isEmpty());
    EXPECT_TRUE(reauthorization->replace);
    const std::vector<std::string> names = serverNames();
    for (const char* name : {"Documents", "a.txt", "sub", "b.txt"}) {
        // The order is left open. The four names cover the selected folder itself, a nested folder
        // and a file on each level.
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // An exact match works because the test does not move the clock between the end of the run and
    // this check.
    EXPECT_EQ(handler().runs().lastRunCompletedAt(), bed.clock.now());
    // The lock was let go: a restore may start.
    const RunArbiter::Acquisition restore = bed.services->runArbiter().acquire(RunKind::fileRestore);
    EXPECT_TRUE(restore.isGranted());
}

TEST_F(BackupRunsTest, WithoutASessionAStartIsRefusedWithItsReasonAndLeavesTheLockFree) {
    // Starts the service without the registration that the other tests in this class go through,
    // so the start meets the signed-out refusal.
    bed.start();
    const EngineResponse refused = bed.send(command::StartBackup{});
    ASSERT_TRUE(refused.is<response::Failure>());
    EXPECT_EQ(refused.as<response::Failure>().message, QStringLiteral("Cannot start backup — not signed in"));
    EXPECT_FALSE(refused.as<response::Failure>().code.has_value());
    EXPECT_TRUE(bed.services->runArbiter().acquire(RunKind::fileRestore).isGranted());
    // The refused start has left no engine behind, so a pause has nothing to act on and fails as
    // well.
    EXPECT_EQ(bed.send(command::PauseBackup{.durationSeconds = 5}).as<response::Failure>().message,
              QStringLiteral("No backup engine"));
}

TEST_F(BackupRunsTest, PauseHoldsTheNextChunkResumeGoesOnAndCancelRepliesAfterTheRunEnded) {
    startRegistered();
    // With chunks of 8 MiB this gives one full chunk and a last one of 1 MiB: one to be under way
    // when the pause comes, and one for the pause to hold back.
    startSlowUpload(9 * kMiB);  // two chunks
    // Read before the command goes out, since pausedUntil is compared to the second with this time
    // plus 60 s.
    const QDateTime pausedAt = bed.clock.now();
    ASSERT_TRUE(bed.send(command::PauseBackup{.durationSeconds = 60}).is<response::Ok>());
    ASSERT_TRUE(awaitState(BackupRunStateDTO::Kind::paused));
    const std::optional<BackupRunStateDTO> paused = lastState();
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->kind, BackupRunStateDTO::Kind::paused);
    EXPECT_EQ(paused->pausedUntil, pausedAt.addSecs(60));

    // The chunk under way ends (8 s at 1 MiB/s of the test's clock, more when
    // a busy machine lets the upload miss a step); the next one waits for the pause.
    const auto firstChunkPaced = [&] {
        // An empty list also ends the wait, so the loop below neither reads the front of an empty
        // list nor goes on stepping once the upload is gone.
        const auto& coordinators = handler().runs().engine()->activeCoordinators();
        return coordinators.empty()
               || coordinators.front()->state().progress.bytesUploaded >= UploadCoordinator::chunkSize;
    };
    // At most 40 s here and 10 s further down make 50 s, which stays below the 60 s of the pause.
    // It therefore cannot run out by itself, and only the resume command lets the second chunk go.
    for (int i = 0; i < 40 && !firstChunkPaced(); ++i) {
        advanceSeconds(1);
    }
    // The pacing follows the test's clock, but the request travels over a real socket, so its
    // arrival is awaited in real time.
    ASSERT_TRUE(bed.spinUntil([&] { return chunksReceived() >= 1; }));
    ASSERT_EQ(chunksReceived(), 1u);
    // Ten seconds would be ample for the remaining 1 MiB at 1 MiB/s, so a count that stays at one
    // shows that the pause holds the chunk and not the speed limit.
    advanceSeconds(10);
    EXPECT_EQ(chunksReceived(), 1u);
    EXPECT_TRUE(handler().runs().hasRunTask());

    ASSERT_TRUE(bed.send(command::ResumeBackup{}).is<response::Ok>());
    // The limit of 60 steps keeps a run that hangs from blocking the test; waitForRunEnd then
    // reports it.
    for (int i = 0; i < 60 && handler().runs().hasRunTask(); ++i) {
        advanceSeconds(1);
    }
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(chunksReceived(), 2u);
    EXPECT_FALSE(handler().runs().hasRunTask());
    EXPECT_TRUE(awaitState(BackupRunStateDTO::Kind::done));

    // A second run, stalled in its upload, is cancelled: the reply comes once
    // the run has ended, after an idle event, and the engine is dropped.
    write(folder(QStringLiteral("Slow")) + QStringLiteral("/second.bin"), content(9 * kMiB, 'b'));
    startBackup();
    // Waits for a coordinator so that the cancel meets an upload under way and not the indexing
    // before it.
    ASSERT_TRUE(bed.spinUntil([&] { return !handler().runs().engine()->activeCoordinators().empty(); }));
    ASSERT_TRUE(bed.send(command::CancelBackup{}).is<response::Ok>());
    // Checked straight after the reply, with no waiting in between: the reply itself has to mean
    // that the run is over.
    EXPECT_FALSE(handler().runs().hasRunTask());
    EXPECT_EQ(handler().runs().engine(), nullptr);
    EXPECT_TRUE(awaitState(BackupRunStateDTO::Kind::idle));
    // The idle state equals a default-constructed one, so no progress, pause end or error of the
    // cancelled run may linger in it.
    EXPECT_EQ(*lastState(), BackupRunStateDTO{});
}

TEST_F(BackupRunsTest, AFailedRunLeavesNoBusyStateBehindAndTheNextStartRuns) {
    startRegistered();
    const QString docs = folder(QStringLiteral("Docs"));
    write(docs + QStringLiteral("/a.txt"), "alpha");
    ASSERT_TRUE(addSelection(docs).is<response::Selections>());
    // The listing of the client's folder is refused once: the run ends while indexing.
    bed.emu.queueStatuses("GET", "/client/filelist/" + folderId, {400});

    const BackupRunStateDTO failed = runBackup();
    EXPECT_EQ(failed.kind, BackupRunStateDTO::Kind::failed);
    EXPECT_EQ(failed.errorCode, EngineErrorCode::unknown);
    EXPECT_TRUE(failed.errorMessage.has_value());
    EXPECT_FALSE(handler().runs().isRunBusy());
    // A failed run must not count as completed. The catch-up rule skips only when a completion
    // time is set and recent, so recording one here would hold back the next automatic attempt.
    EXPECT_FALSE(handler().runs().lastRunCompletedAt().has_value());

    // The queued status was used up by the first run, so this one gets the emulator's normal
    // listing and can finish.
    EXPECT_EQ(runBackup().kind, BackupRunStateDTO::Kind::done);
}

class BackupAndRestoreTest : public BackupRunsTest {
protected:
    BackupAndRestoreTest() : BackupRunsTest(withRestore()) {}

    ServiceTestBedOptions withRestore() {
        ServiceTestBedOptions options = realBackup();
        options.makeRestoreHandler = [this](ServiceRoot& services, SharedDatabases& databases) {
            FakeClock* sessions = &bed.sessionClock;
            // Transfer sessions get the bed's session clock, while the handler itself gets
            // restoreClock. Moving bed.clock to reach the schedule or the five-second delay
            // therefore does not push the restore forward.
            const RestoreHandler::Factory factory = RestoreHandler::factory(
                bed.workers, [sessions] { return DownloadAPI::makeTransferSession(*sessions); }, {}, &restoreClock);
            return factory(services, databases);
        };
        return options;
    }

    // The restore's own clock never moves: a limited download stalls.
    FakeClock restoreClock;
};

TEST_F(BackupAndRestoreTest, ARestoreRefusesAManualStartAndADailyTriggerRunsFiveSecondsAfterTheRestoreEnds) {
    log::LogCapture logs;
    startRegistered();
    const std::string otherRoot = bed.emu.createBackupClient("OTHER", "Office");
    bed.emu.server().putFile(bed.emu.sub(), otherRoot, "report.txt", content(4096, 'r').toStdString(),
                             "2024-03-04T05:06:07.000Z");
    ASSERT_TRUE(addSelection(folder(QStringLiteral("Docs"))).is<response::Selections>());

    // At one byte per second the 4096 bytes of report.txt would need more than an hour on a clock
    // that stands still, so the restore stays active until it is cancelled.
    ASSERT_TRUE(bed.send(command::SetDownloadSpeedLimit{.bytesPerSecond = 1}).is<response::Ok>());
    const EngineResponse restoring =
        bed.send(command::StartRestore{.sourceClientId = QStringLiteral("OTHER"),
                                       .sourceFolderId = QString::fromStdString(otherRoot),
                                       .destinationRoot = folder(QStringLiteral("Restored")),
                                       .selectedItemIds = std::nullopt});
    ASSERT_TRUE(restoring.is<response::Ok>()) << restoring.encodeJson().toStdString();

    const EngineResponse manual = bed.send(command::StartBackup{});
    ASSERT_TRUE(manual.is<response::Failure>());
    // This refusal carries a code besides its text, unlike the one for a missing session, which
    // has only a message.
    EXPECT_EQ(manual.as<response::Failure>().code, QStringLiteral("restoreInProgress"));
    EXPECT_EQ(manual.as<response::Failure>().message,
              QStringLiteral("En återställning pågår — vänta tills den är klar innan du säkerhetskopierar"));

    // Daily at the next hour, armed: the trigger meets the restore and is remembered.
    const qint64 hour = (bed.clock.now().toLocalTime().time().hour() + 1) % 24;
    ASSERT_TRUE(
        bed.send(command::SetSchedule{.mode = QStringLiteral("daily"), .hour = hour, .weekday = 1}).is<response::Ok>());
    ASSERT_TRUE(bed.send(command::SetBackupAutomationArmed{.armed = true}).is<response::Ok>());
    // Arming starts the scheduler, whose loop must have reached its sleep before there is a wait
    // to read. Jumping by exactly that wait fires the timer whatever the time of day.
    ASSERT_TRUE(bed.spinUntil([&] { return bed.nextWait().has_value(); }));
    bed.clock.advance(*bed.nextWait());
    ASSERT_TRUE(
        bed.spinUntil([&] { return logs.contains(QStringLiteral("startBackup deferred — restore run active")); }));
    EXPECT_FALSE(handler().runs().hasRunTask());

    // Neither the refused manual start nor the deferred trigger may have sent a run state to the
    // application.
    EXPECT_EQ(lastState(), std::nullopt);
    ASSERT_TRUE(bed.send(command::CancelRestore{}).is<response::Ok>());
    // Lets the end of the restore be handled and the five-second delay begin before the clock
    // moves. If the clock moved first, the delay would count from a later time and the checks at 4
    // s and 5 s would miss it.
    settle();
    EXPECT_FALSE(handler().runs().hasRunTask());
    bed.clock.advance(4s);
    settle();
    EXPECT_FALSE(handler().runs().hasRunTask());
    bed.clock.advance(1s);
    ASSERT_TRUE(bed.spinUntil([&] { return logs.contains(QStringLiteral("Deferred catchup backup after restore")); }));
    EXPECT_TRUE(awaitState(BackupRunStateDTO::Kind::done));
}

TEST_F(BackupRunsTest, ANetworkDropCancelsTheUploadAndItsReturnCatchesUpOnlyLongAfterTheLastGoodRun) {
    log::LogCapture logs;
    startRegistered();
    const QString docs = folder(QStringLiteral("Docs"));
    write(docs + QStringLiteral("/a.txt"), "alpha");
    ASSERT_TRUE(addSelection(docs).is<response::Selections>());
    ASSERT_EQ(runBackup().kind, BackupRunStateDTO::Kind::done);
    ASSERT_TRUE(bed.send(command::SetBackupAutomationArmed{.armed = true}).is<response::Ok>());

    // Back 100 s after the good run: no catch-up.
    advanceSeconds(20);
    runAsync(bed.services->networkChanged(false));
    bed.clock.advance(80s);
    runAsync(bed.services->networkChanged(true));
    // The decision falls only after the five-second delay, so the skip line cannot be expected
    // right when the network returns.
    advanceSeconds(5);
    EXPECT_TRUE(bed.spinUntil(
        [&] { return logs.contains(QStringLiteral("Post-offline catchup skipped — a run completed moments ago")); }));
    EXPECT_FALSE(handler().runs().hasRunTask());

    // Back 400 s after it: a catch-up run 5 s later, which a new drop cancels.
    write(docs + QStringLiteral("/big.bin"), content(9 * kMiB, 'n'));
    // The limit keeps the 9 MiB in flight while the clock stands still, so the drop below is sure
    // to meet an unfinished upload.
    ASSERT_TRUE(bed.send(command::SetUploadSpeedLimit{.bytesPerSecond = kMiB}).is<response::Ok>());
    runAsync(bed.services->networkChanged(false));
    // The steps add up to 20 + 80 + 5 + 300 = 405 s since the good run, past the 300 s limit.
    bed.clock.advance(300s);
    runAsync(bed.services->networkChanged(true));
    // Four seconds and then one more pin the delay down to five: a run at the first check would be
    // too early.
    advanceSeconds(4);
    EXPECT_FALSE(handler().runs().hasRunTask());
    advanceSeconds(1);
    ASSERT_TRUE(bed.spinUntil([&] { return logs.contains(QStringLiteral("Post-offline catchup backup")); }));
    // The busy check comes first because the engine may only be reached through its pointer once a
    // run has created it.
    ASSERT_TRUE(bed.spinUntil(
        [&] { return handler().runs().isRunBusy() && !handler().runs().engine()->activeCoordinators().empty(); }));

    runAsync(bed.services->networkChanged(false));
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_TRUE(bed.spinUntil([&] { return lastState() == BackupRunStateDTO{}; }));
    EXPECT_TRUE(handler().reactions().isPausedForOffline());
    // Automation is still armed, yet the scheduler stays stopped while the network is away, so no
    // timer can start a run offline.
    EXPECT_FALSE(handler().triggers().isSchedulerRunning());
}

TEST_F(BackupRunsTest, UnregisteringDuringARunCancelsItFirstAndWipesOnlyThisClientsState) {
    startRegistered();
    SharedDatabases& databases = *bed.services->openSharedDatabases();
    // A selection of another client in the same database serves as the control: the wipe must go
    // by client, not empty the table.
    runAsync(databases.state->addSelection(folder(QStringLiteral("Theirs")), QStringLiteral("OTHER"), std::nullopt,
                                           bed.clock.now()));
    const QString sidecarKey = QStringLiteral("translationsSidecarContentHash.") + clientId;
    runAsync(databases.state->setUserSetting(sidecarKey, QStringLiteral("abc")));
    startSlowUpload(9 * kMiB);
    // Waits up to about 2 s for the upload's resume record, using settle so that the clock, and
    // with it the throttled upload, stands still. Without a record here the check at the end that
    // the list is empty would prove nothing.
    for (int i = 0; i < 100 && runAsync(databases.resume->listUploads()).isEmpty(); ++i) {
        settle(20ms);
    }
    ASSERT_FALSE(runAsync(databases.resume->listUploads()).isEmpty());

    // The server is slow to end the upload session, so the wipe waits for
    // the run a while: a start meanwhile is refused (the cancel under way, or
    // the client already forgotten), never run for the client being wiped.
    emulator::Fault slowEnd;
    slowEnd.method = "DELETE";
    slowEnd.path = "/upload/resumable*";
    slowEnd.delay = 500ms;
    // Only the first matching request is delayed; later ones are answered at once.
    slowEnd.times = 1;
    bed.emu.queueFault(slowEnd);
    // Sends the command without waiting for its reply, which leaves the connection free to try a
    // start in the middle of the wipe. The reply is collected further down with take.
    const auto unregistering = bed.begin(command::UnregisterClient{});
    // The start must fall inside the cancel. Sent earlier, it could meet the run before
    // unregistering had touched it and be refused for another reason.
    ASSERT_TRUE(bed.spinUntil([&] { return handler().runs().isCancelling(); }));
    const EngineResponse refused = bed.send(command::StartBackup{});
    ASSERT_TRUE(refused.is<response::Failure>()) << refused.encodeJson().toStdString();
    const EngineResponse unregistered = bed.take(unregistering);
    ASSERT_TRUE(unregistered.is<response::RegistrationState>());
    EXPECT_FALSE(handler().runs().hasRunTask());
    EXPECT_TRUE(awaitState(BackupRunStateDTO::Kind::idle));
    EXPECT_TRUE(runAsync(databases.state->selections(clientId)).isEmpty());
    EXPECT_TRUE(runAsync(databases.state->allStoredItems(clientId)).isEmpty());
    EXPECT_FALSE(runAsync(databases.state->userSetting(sidecarKey)).has_value());
    EXPECT_TRUE(runAsync(databases.resume->listUploads()).isEmpty());
    EXPECT_EQ(runAsync(databases.state->selections(QStringLiteral("OTHER"))).size(), 1);
}

}  // namespace backup_runs_test
}  // namespace quillborn::testing
