// The restore commands through the service's socket, served by the real
// RestoreHandler against the emulator: the run lock, the effective download
// rate, the state records, cancel, pause and starts overtaken by other
// commands.

#include "service/restore_handler.h"

#include "api/download_api.h"
#include "core/testing/async_test.h"
#include "core/testing/event_pump.h"
#include "service/testing/service_test_bed.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace quillborn::testing {
namespace restore_handler_test {

using namespace std::chrono_literals;
using Kind = RestoreRunStateDTO::Kind;

// Names the same client in createBackupClient and in each StartRestore sent here, so the command
// finds the backup the emulator was given.
constexpr const char* kClientId = "CLIENT-1";

// Runs a real RestoreHandler on two fake clocks. Only restoreClock is moved by payOutUntil, so a
// paced download or a pause takes fake seconds and no real ones. The tests send commands through
// bed and read the outcome back from the events it recorded.
class RestoreHandlerTest : public ::testing::Test {
protected:
    // options() runs while bed is still being built. That works because it only stores a lambda
    // holding `this`; the lambda touches bed when the service later calls it.
    RestoreHandlerTest() : bed(options()) {}

    ServiceTestBedOptions options() {
        ServiceTestBedOptions o;
        o.makeRestoreHandler = [this](ServiceRoot& services, SharedDatabases& databases) {
            // The transfer session gets the bed's own clock, not restoreClock, so jumping over a
            // pacing sleep does not age a request on the network.
            FakeClock* sessionClock = &bed.sessionClock;
            return RestoreHandler::factory(
                bed.workers, [sessionClock] { return DownloadAPI::makeTransferSession(*sessionClock); }, {},
                &restoreClock)(services, databases);
        };
        return o;
    }

    // Signed in, a backup client holding the given files in its root folder.
    void startSignedIn(const std::vector<std::pair<std::string, std::string>>& files) {
        // Session, client and files must be in place before bed.start(), so that the service comes
        // up already signed in.
        bed.storeSession(bed.emu.account());
        root = bed.emu.createBackupClient(kClientId, "Office");
        for (const auto& [name, content] : files) {
            bed.emu.server().putFile(bed.emu.sub(), root, name, content, "2024-03-04T05:06:07.000Z");
        }
        bed.start();
        // Without the subscription bed.events has no restore states to search. A failed ASSERT
        // leaves only this helper, not the test that called it.
        ASSERT_TRUE(bed.subscribe());
    }

    // Needs startSignedIn first: root is empty until the backup client has been created.
    command::StartRestore startCommand(const QString& destination) const {
        return command::StartRestore{.sourceClientId = kClientId,
                                     .sourceFolderId = QString::fromStdString(root),
                                     .destinationRoot = destination};
    }

    // Looked up afresh on each call, since bed.restart() may replace the services. The reference
    // cast throws std::bad_cast if another RestoreHandling is installed.
    RestoreHandler& handler() { return dynamic_cast<RestoreHandler&>(*bed.services->restoreHandler()); }

    // Lists the states oldest first, from all events since the last bed.events.clear(), so first()
    // and last() are the ends of that whole history and not of one run.
    QList<RestoreRunStateDTO> restoreStates() const {
        QList<RestoreRunStateDTO> states;
        for (const EngineEvent& event : bed.events) {
            if (event.is<event::RestoreStateChanged>()) {
                states << event.as<event::RestoreStateChanged>().value;
            }
        }
        return states;
    }

    // True if the state occurred at any point in the recorded events. A second wait for the same
    // kind needs bed.events.clear() before it, or it succeeds on the earlier run's state.
    bool sawState(Kind kind) const {
        const auto states = restoreStates();
        return std::any_of(states.begin(), states.end(), [kind](const auto& s) { return s.kind == kind; });
    }

    // Runs the event loop until `condition` holds, moving the restore's clock
    // to its next sleeper only while the publisher has company (a paced
    // download, a pause): a download waiting for the network gets no time.
    bool payOutUntil(const std::function<bool()>& condition) {
        // Measures real time, because the fake clock stands still when nothing advances it and
        // could not end a stuck wait.
        QElapsedTimer watchdog;
        watchdog.start();
        EventPump events;
        while (!condition()) {
            if (watchdog.elapsed() > 60'000) {
                return false;
            }
            events.pump();
            // One sleeper is the publisher alone; the second is the paced download or the pause.
            // Each round moves at most one sleeper and then checks the condition again, so the
            // clock stops close to the moment the condition came true.
            if (restoreClock.sleeperCount() >= 2) {
                restoreClock.advanceToNextSleeper();
            }
        }
        return true;
    }

    // Tests the lock by taking it as a file backup and giving it straight back. A refused probe
    // has no token, so there is nothing to release.
    bool runLockFree() {
        const RunArbiter::Acquisition probe = bed.services->runArbiter().acquire(RunKind::fileBackup);
        if (probe.isGranted()) {
            bed.services->runArbiter().release(*probe.granted);
        }
        return probe.isGranted();
    }

    QString dest(const QString& name) const { return bed.dir.filePath(QStringLiteral("restored/") + name); }

    // Declared before bed so that it is destroyed after it: the handler inside bed keeps this
    // clock's address.
    FakeClock restoreClock;  // the restore's sleeps, pacing and durations
    ServiceTestBed bed;
    std::string root;
};

// The paths the process holds open at or below `folder`.
QStringList descriptorsUnder(const QString& folder) {
    // The links in /proc/self/fd show resolved paths, so the folder must be resolved too. It has
    // to exist: for a missing path canonicalFilePath() is empty, and the prefix below would shrink
    // to "/", which matches every absolute target.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    QStringList found;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    // QDir::System keeps links whose target is no existing path, such as sockets or a file deleted
    // while still open; without it those descriptors would be left out of the list.
    for (const QString& name : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(descriptors.filePath(name));
        // The added slash keeps a sibling out: for "/t/out", "/t/out/a.txt" matches and
        // "/t/out2/a.txt" does not.
        if (target == canonical || target.startsWith(canonical + QLatin1Char('/'))) {
            found << target;
        }
    }
    return found;
}

// Records a non-fatal failure for any other answer and returns an empty Failure, so the caller's
// checks go on without reading the wrong type.
response::Failure failureOf(const EngineResponse& response) {
    EXPECT_TRUE(response.is<response::Failure>());
    return response.is<response::Failure>() ? response.as<response::Failure>() : response::Failure{};
}

TEST_F(RestoreHandlerTest, StartsRefusedByTheRunLockCarryTheHoldersCodeAndMakeNoEngine) {
    startSignedIn({{"a.txt", "alpha"}});
    struct Case {
        RunKind holder;
        QString message;
        QString code;
    };
    const std::vector<Case> cases{
        {RunKind::fileBackup, "En säkerhetskopiering pågår — vänta tills den är klar innan du återställer",
         "backupInProgress"},
        {RunKind::photosBackup, "En säkerhetskopiering pågår — vänta tills den är klar innan du återställer",
         "backupInProgress"},
        {RunKind::photosRestore, "En återställning pågår redan — vänta tills den är klar", "restoreInProgress"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.holder).toStdString());
        // The test itself holds the lock, so no real backup is needed. The token has to be
        // released at the end of each round, or the next acquire is refused and has no token to
        // dereference.
        const RunToken held = *bed.services->runArbiter().acquire(c.holder).granted;
        const response::Failure refused = failureOf(bed.send(startCommand(dest("x"))));
        EXPECT_EQ(refused.message, c.message);
        EXPECT_EQ(refused.code, c.code);
        EXPECT_FALSE(handler().hasEngine());
        bed.services->runArbiter().release(held);
    }
    // Checked once for all three holders: no refused start got as far as asking the server for the
    // file list.
    EXPECT_TRUE(bed.emu.requests("GET", "/client/filelist/*").empty());
}

TEST_F(RestoreHandlerTest, AStartWithoutASessionFailsAndLeavesTheRunLockFree) {
    bed.start();
    const response::Failure refused = failureOf(bed.send(
        command::StartRestore{.sourceClientId = kClientId, .sourceFolderId = "f", .destinationRoot = dest("x")}));
    EXPECT_EQ(refused.message, QStringLiteral("Cannot restore — not signed in"));
    // Unlike a refusal by the run lock, this failure carries only a message.
    EXPECT_FALSE(refused.code.has_value());
    EXPECT_TRUE(runLockFree());
}

TEST_F(RestoreHandlerTest, ARestoreRunsThroughTheServiceAndReportsItsStatesUntilDone) {
    startSignedIn({{"a.txt", "alpha"}, {"b.txt", "bravo!"}});
    // Leaves a suppressed trigger noted before the restore begins, through the same call
    // refusedBackupSideStart makes for an automatic backup. The lock is given back at once, since
    // the restore needs it.
    const RunToken before = *bed.services->runArbiter().acquire(RunKind::photosRestore).granted;
    bed.services->runArbiter().noteSuppressedBackupTrigger();  // a backup refused by an earlier restore
    bed.services->runArbiter().release(before);

    ASSERT_TRUE(bed.send(startCommand(dest("out"))).is<response::Ok>());
    ASSERT_TRUE(payOutUntil([&] { return sawState(Kind::done); }));

    const QList<RestoreRunStateDTO> states = restoreStates();
    // Stops here on a short list, because first() and last() below need entries and are meant to
    // be two different states.
    ASSERT_GE(states.size(), 2);
    EXPECT_EQ(states.first().kind, Kind::fetchingFileList);
    EXPECT_EQ(states.first().destinationRoot, dest("out"));
    const RestoreRunStateDTO& done = states.last();
    EXPECT_EQ(done.kind, Kind::done);
    EXPECT_EQ(done.totalFiles, 2);
    EXPECT_EQ(done.downloaded, 2);
    EXPECT_EQ(done.failures, QList<FailedItemDTO>{});
    EXPECT_FALSE(done.errorCode.has_value());

    QFile restored(dest("out/b.txt"));
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), QByteArray("bravo!"));
    // The file carries the modification time startSignedIn gave it on the server, not the time of
    // the download.
    EXPECT_EQ(QFileInfo(dest("out/b.txt")).lastModified().toUTC(),
              QDateTime::fromString("2024-03-04T05:06:07Z", Qt::ISODate));
    EXPECT_FALSE(handler().isRunning());
    EXPECT_TRUE(runLockFree());
}

// A disk restored onto can be unmounted once the restore is done: nothing
// of the run holds the destination, or a folder in it, open.
TEST_F(RestoreHandlerTest, NoDescriptorOfTheDestinationOutlivesItsRun) {
    startSignedIn({{"a.txt", "alpha"}, {"b.txt", "bravo"}});
    ASSERT_TRUE(bed.send(startCommand(dest("out"))).is<response::Ok>());
    ASSERT_TRUE(payOutUntil([&] { return sawState(Kind::done); }));
    // Proves that the run wrote into the folder, and that the folder exists, which
    // descriptorsUnder relies on. An empty list would otherwise say nothing.
    ASSERT_TRUE(QFileInfo(dest("out/a.txt")).isFile());
    const QStringList held = descriptorsUnder(dest("out"));
    EXPECT_TRUE(held.isEmpty()) << held.join(QLatin1Char(' ')).toStdString();
}

// A user's own file named like a bundle archive, backed up as the plain file
// it is, comes back as that file under its own name.
TEST_F(RestoreHandlerTest, AUsersFileNamedLikeABundleArchiveComesBackAsThatFile) {
    // The content is no zip, so an attempt to unpack it could not yield these bytes; the checks
    // below also rule out a Report.app beside it.
    startSignedIn({{"Report.app.qbbundle.zip", "my notes, not an archive"}});
    ASSERT_TRUE(bed.send(startCommand(dest("out"))).is<response::Ok>());
    ASSERT_TRUE(payOutUntil([&] { return sawState(Kind::done); }));
    const RestoreRunStateDTO done = restoreStates().last();
    EXPECT_EQ(done.downloaded, 1);
    EXPECT_EQ(done.failures, QList<FailedItemDTO>{});
    QFile restored(dest("out/Report.app.qbbundle.zip"));
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll(), QByteArray("my notes, not an archive"));
    EXPECT_FALSE(QFileInfo::exists(dest("out/Report.app")));
}

// The service was killed while a bundle unpacked: the next start removes the
// hidden folder the unpack left beside the archive, and nothing else.
TEST_F(RestoreHandlerTest, TheFolderOfAnInterruptedUnpackIsRemovedWhenTheServiceStarts) {
    startSignedIn({});
    // The leftovers are created only after this first start has bootstrapped, so it is the restart
    // below that has to deal with them.
    ASSERT_TRUE(bed.spinUntil([&] { return bed.services->isBootstrapped(); }));
    // Three names share the .qbrestore- prefix: a folder with a UUID, which must go, a .partial
    // file with a UUID, and a folder called "mine" without one. The last two must stay.
    const QString interrupted = dest("out/.qbrestore-0A1B2C3D-0000-4000-8000-00000000000A");
    const QString workFile = dest("out/.qbrestore-0A1B2C3D-0000-4000-8000-00000000000B.partial");
    ASSERT_TRUE(QDir().mkpath(interrupted + QStringLiteral("/Notes.app/Contents")));
    ASSERT_TRUE(QDir().mkpath(dest("out/.qbrestore-mine")));
    QFile work(workFile);
    ASSERT_TRUE(work.open(QIODevice::WriteOnly));
    work.close();
    // Records the .partial file as the work file of an unfinished download. No restore command is
    // sent in this test, so this row is also the only thing that names the out folder to the
    // service.
    const ResumableDownload row{.localPath = dest("out/Notes.app.qbbundle.zip"),
                                .serverFileId = QStringLiteral("F"),
                                .serverSize = 10,
                                .sourceClientId = kClientId,
                                .workPath = workFile,
                                .updated = QDateTime::currentDateTimeUtc()};
    // The row has to be stored before the restart, as the new start reads the database afresh.
    runAsync(bed.services->openSharedDatabases()->resume->saveDownload(row));

    bed.restart();
    ASSERT_TRUE(bed.spinUntil([&] { return bed.services->isBootstrapped(); }));
    EXPECT_FALSE(QFileInfo::exists(interrupted));
    EXPECT_TRUE(QFileInfo::exists(workFile));
    EXPECT_TRUE(QFileInfo::exists(dest("out/.qbrestore-mine")));
}

// A run that fails leaves the engine in the phase it failed in; the next
// start on the same engine still runs.
TEST_F(RestoreHandlerTest, AFailedRunReportsItsCodeAndTheNextStartRunsOnTheSameEngine) {
    startSignedIn({{"a.txt", "alpha"}});
    // The fault is used up by the first listing, so the second start gets the real file list.
    bed.emu.queueFault({.method = "GET", .path = "/client/filelist/*", .status = 400, .body = "bad folder"});
    ASSERT_TRUE(bed.send(startCommand(dest("out"))).is<response::Ok>());
    ASSERT_TRUE(payOutUntil([&] { return sawState(Kind::failed); }));
    const RestoreRunStateDTO failed = restoreStates().last();
    EXPECT_EQ(failed.errorCode, EngineErrorCode::unknown);
    EXPECT_TRUE(failed.errorMessage.has_value());
    EXPECT_TRUE(runLockFree());

    // Kept only to compare addresses after the second run. The events hold no done state yet, so
    // the wait for it below can only end with that run.
    const RestoreEngine* engine = handler().engine().get();
    ASSERT_TRUE(bed.send(startCommand(dest("out"))).is<response::Ok>());
    ASSERT_TRUE(payOutUntil([&] { return sawState(Kind::done); }));
    EXPECT_EQ(handler().engine().get(), engine);
    EXPECT_EQ(restoreStates().last().downloaded, 1);
}

// The policy allows 8000 bits (1000 bytes) per second; the user's 2000 B/s,
// and later 0 or 5000 set during the run, never lift that cap.
TEST_F(RestoreHandlerTest, APolicyCapHoldsTheDownloadAtAThousandBytesPerSecondWhateverTheUserLimit) {
    // Worked through at 1000 B/s: the first 1000 bytes are free, the other 19,000 take 19 s, which
    // gives 20,000 / 19 = 1053 B/s. That is why the upper bound is 1060 and not 1000. At the
    // user's 2000 B/s the result would be near 2200.
    const std::string body(20'000, 'r');
    bed.emu.server().setPolicy(bed.emu.sub(), R"({"MaxDownloadSpeed":"8000"})");
    startSignedIn({{"big.bin", body}});
    ASSERT_TRUE(bed.send(command::SetDownloadSpeedLimit{.bytesPerSecond = 2000}).is<response::Ok>());

    ASSERT_TRUE(bed.send(startCommand(dest("out"))).is<response::Ok>());
    // Still the moment of the start: restoreClock moves only inside payOutUntil, which has not
    // been called yet.
    const auto started = restoreClock.monotonic();
    EXPECT_EQ(handler().downloadThrottle()->bytesPerSecond(), 1000);
    ASSERT_TRUE(payOutUntil([&] { return sawState(Kind::downloading); }));
    // 0 shows that the effective rate is not a plain minimum, which would give 0 here; 5000 is
    // simply above the cap. Both must leave 1000.
    for (const qint64 userLimit : {qint64(0), qint64(5000)}) {
        bed.send(command::SetDownloadSpeedLimit{.bytesPerSecond = userLimit});
        EXPECT_EQ(handler().downloadThrottle()->bytesPerSecond(), 1000) << userLimit;
    }
    ASSERT_TRUE(payOutUntil([&] { return sawState(Kind::done); }));
    const double seconds = Clock::seconds(restoreClock.monotonic() - started);

    // One plain GET carried the file; the client took its bytes at the
    // policy's pace (the bucket starts with one second's worth).
    const auto gets = bed.emu.requests("GET", "/download/files/*");
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_FALSE(gets[0].hasHeader("Range"));
    const double rate = double(body.size()) / seconds;
    EXPECT_GE(rate, 950.0) << seconds << " s";
    EXPECT_LE(rate, 1060.0) << seconds << " s";
    QFile restored(dest("out/big.bin"));
    ASSERT_TRUE(restored.open(QIODevice::ReadOnly));
    EXPECT_EQ(restored.readAll().toStdString(), body);
}

TEST_F(RestoreHandlerTest, ACancelReportsIdleOnceReleasesTheLockAndDropsTheEngine) {
    bed.emu.server().setPolicy(bed.emu.sub(), R"({"MaxDownloadSpeed":"8000"})");
    // At 1000 B/s this file needs about 49 s of fake time. The clock stands still once payOutUntil
    // returns, so the download cannot finish before the cancel arrives.
    startSignedIn({{"big.bin", std::string(50'000, 'c')}});
    ASSERT_TRUE(bed.send(startCommand(dest("out"))).is<response::Ok>());
    ASSERT_TRUE(payOutUntil([&] { return sawState(Kind::downloading); }));

    ASSERT_TRUE(bed.send(command::CancelRestore{}).is<response::Ok>());
    // Read straight after the answer with no further wait: the idle state has to be out by the
    // time the cancel says Ok.
    const QList<RestoreRunStateDTO> states = restoreStates();
    ASSERT_EQ(states.last().kind, Kind::idle);
    EXPECT_EQ(std::count_if(states.begin(), states.end(), [](const auto& s) { return s.kind == Kind::idle; }), 1);
    EXPECT_FALSE(handler().hasEngine());
    EXPECT_FALSE(handler().isRunning());
    EXPECT_TRUE(runLockFree());
    // The engine went with the first cancel, so a second one finds nothing to cancel.
    EXPECT_EQ(failureOf(bed.send(command::CancelRestore{})).message, QStringLiteral("No restore engine"));
}

TEST_F(RestoreHandlerTest, APauseNeedsARunningRestoreAndEndsWithItsRun) {
    bed.emu.server().setPolicy(bed.emu.sub(), R"({"MaxDownloadSpeed":"8000"})");
    startSignedIn({{"slow.bin", std::string(5'000, 'p')}});
    EXPECT_EQ(failureOf(bed.send(command::PauseRestore{.durationSeconds = 60})).message,
              QStringLiteral("No restore engine"));

    // Paused while its only file downloads: that file finishes, the run ends.
    ASSERT_TRUE(bed.send(startCommand(dest("first"))).is<response::Ok>());
    // Asks the file's own coordinator instead of the run state, since the point is a pause that
    // meets a file already in transfer. The engine may still be missing and its list empty, so
    // both are checked first.
    ASSERT_TRUE(payOutUntil([&] {
        const auto engine = handler().engine();
        return engine && !engine->activeCoordinators().isEmpty()
               && engine->activeCoordinators().first()->state().kind == RestoreCoordinatorState::Kind::downloading;
    }));
    const auto paused = restoreClock.monotonic();
    ASSERT_TRUE(bed.send(command::PauseRestore{.durationSeconds = 3600}).is<response::Ok>());
    EXPECT_EQ(restoreStates().last().kind, Kind::paused);
    // Exact equality works because nothing advances restoreClock between the command and this
    // line.
    EXPECT_EQ(restoreStates().last().pausedUntil, restoreClock.now().addSecs(3600));
    ASSERT_TRUE(payOutUntil([&] { return sawState(Kind::done); }));
    // At most about 4 s of pacing are left for 5,000 bytes. If the run had waited for the pause to
    // end, 3600 s would have passed.
    ASSERT_LT(restoreClock.monotonic() - paused, 60s);

    // Between runs there is nothing to pause, and the next run is not held.
    EXPECT_EQ(failureOf(bed.send(command::PauseRestore{.durationSeconds = 60})).message,
              QStringLiteral("No restore is running — nothing to pause"));
    // Drops the first run's done state, which would otherwise end the next wait before the second
    // run had done anything.
    bed.events.clear();
    const auto second = restoreClock.monotonic();
    ASSERT_TRUE(bed.send(startCommand(dest("second"))).is<response::Ok>());
    ASSERT_TRUE(payOutUntil([&] { return sawState(Kind::done); }));
    // A pause left over from the first run would send the clock forward by most of an hour.
    EXPECT_LT(restoreClock.monotonic() - second, 60s);
    EXPECT_EQ(restoreStates().last().downloaded, 1);
}

// A sign-out or a cancel while the start waits for the policy: the start
// fails, lets the run lock go and lists nothing.
TEST_F(RestoreHandlerTest, AStartOvertakenWhileReadingThePolicyRunsNothing) {
    startSignedIn({{"a.txt", "alpha"}});
    // Sign-out comes last because it removes the session that the cancel round still needs.
    for (const EngineCommand& overtaking :
         {EngineCommand(command::CancelRestore{}), EngineCommand(command::SignOut{})}) {
        SCOPED_TRACE(overtaking.encodeJson().toStdString());
        // Forgets the previous round's requests, so that the wait below sees this round's policy
        // request and the file list check covers this round alone.
        bed.emu.clearRequests();
        // Makes the start ask the server again; a policy still fresh in the cache would leave no
        // wait to overtake.
        bed.services->policyHandler().clearCacheTimestamp();
        // The delay keeps the start suspended on the policy long enough for the second command to
        // be sent and answered.
        bed.emu.queueFault({.method = "GET", .path = "/backup/policy", .delay = 1500ms});
        // begin() does not wait for the answer; take() collects it after the overtaking command.
        // Once the policy request shows up at the emulator, the start is known to be in the middle
        // of its wait.
        const auto pending = bed.begin(startCommand(dest("x")));
        ASSERT_TRUE(bed.spinUntil([&] { return !bed.emu.requests("GET", "/backup/policy").empty(); }));
        ASSERT_TRUE(bed.send(overtaking).is<response::Ok>());
        const response::Failure refused = failureOf(bed.take(pending));
        EXPECT_EQ(refused.message,
                  QStringLiteral("Restore not started — the account changed or a cancel began while it was starting"));
        EXPECT_TRUE(runLockFree());
        EXPECT_FALSE(handler().isRunning());
        EXPECT_TRUE(bed.emu.requests("GET", "/client/filelist/*").empty());
    }
}

}  // namespace restore_handler_test
}  // namespace quillborn::testing
