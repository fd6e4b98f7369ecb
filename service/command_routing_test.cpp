// The dispatch of the backup and restore commands, the host's own commands
// and the wiring of the two handlers, with recording stand-ins for them.

#include "contract/testing/sample_messages.h"
#include "core/testing/async_test.h"
#include "service/testing/fake_handlers.h"
#include "service/testing/service_test_bed.h"

#include <gtest/gtest.h>

namespace quillborn::testing {
namespace command_routing_test {

using namespace std::chrono_literals;

// Runs the real service in a test bed with fakes for the two handlers. Both fakes write their
// calls to one journal, so a test sends a command through the bed and then checks the reply, the
// journal or both. The journal also shows the order of calls across the two sides, which separate
// lists could not.
class CommandRoutingTest : public ::testing::Test {
protected:
    CommandRoutingTest() : bed(options()) {}

    ServiceTestBedOptions options() {
        ServiceTestBedOptions o;
        // The raw pointer is taken before ownership leaves through the returned unique_ptr, so
        // backup only borrows the fake and is valid as long as the service keeps it. It stays null
        // until the service calls this factory.
        o.makeBackupHandler = [this](ServiceRoot&, SharedDatabases& databases) {
            EXPECT_NE(databases.state, nullptr);
            auto handler = std::make_unique<FakeBackupHandler>(journal);
            backup = handler.get();
            return handler;
        };
        o.makeRestoreHandler = [this](ServiceRoot&, SharedDatabases&) {
            auto handler = std::make_unique<FakeRestoreHandler>(journal);
            restore = handler.get();
            return handler;
        };
        return o;
    }

    // Brings the service to a known state: bootstrapped, both handlers made and the journal empty.
    // Clearing comes last, so that calls made during startup do not show up in tests that compare
    // the whole journal. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        bed.start();
        ASSERT_TRUE(bed.spinUntil([&] { return bed.services->isBootstrapped(); }));
        bed.services->restoreHandler();  // otherwise made by the first sign-in state or restore command
        journal->clear();
    }

    // The echoed call of a routed command.
    QString routed(const EngineCommand& command) {
        const EngineResponse response = bed.send(command);
        // A failure gives its message and any other reply gives "ok". A fake can therefore show
        // its call here only by answering with a failure that carries it; for operations that
        // answer ok, the tests have to look in the journal.
        return response.is<response::Failure>() ? response.as<response::Failure>().message : QStringLiteral("ok");
    }

    std::shared_ptr<QStringList> journal = std::make_shared<QStringList>();
    FakeBackupHandler* backup = nullptr;
    FakeRestoreHandler* restore = nullptr;
    // Declared last, so it is built after the journal and the two pointers its factories use
    // through this, and destroyed before them.
    ServiceTestBed bed;
};

TEST_F(CommandRoutingTest, BackupHandlerIsWiredWhenCreatedSoScheduledRunsReport) {
    ASSERT_NE(backup, nullptr);  // created by the bootstrap, before any backup command
    ASSERT_TRUE(backup->callbacks.stateChanged);
    ASSERT_TRUE(bed.subscribe());
    backup->callbacks.stateChanged(BackupRunStateDTO{});
    backup->callbacks.selectionsNeedReauthorization({QStringLiteral("/data")}, true);
    // The two callbacks account for events 1 and 2; the one before them comes with the
    // subscription, hence a total of 3.
    ASSERT_TRUE(bed.spinUntil([&] { return bed.events.size() == 3; }));
    EXPECT_TRUE(bed.events[1].is<event::BackupStateChanged>());
    EXPECT_EQ(bed.events[2],
              EngineEvent(event::SelectionsNeedReauthorization{.localPaths = {"/data"}, .replace = true}));
}

TEST_F(CommandRoutingTest, RestoreHandlerIsWiredWhenCreated) {
    bed.send(command::SignOut{});  // the fan-out creates the restore handler
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->stateChanged);
    // contains() matches a whole entry, not a part of one, but says nothing about the order of the
    // two calls or about others beside them.
    EXPECT_TRUE(journal->contains(QStringLiteral("restore: onAuthStateChanged 1")));
    EXPECT_TRUE(journal->contains(QStringLiteral("backup: tearDown")));
}

TEST_F(CommandRoutingTest, CommandsReachTheirOperationWithTheirPayload) {
    const struct {
        EngineCommand command;
        QString call;
    } cases[] = {
        {command::ListSelections{}, "listSelections"},
        {command::AddSelection{.localPath = "/a", .bookmarkData = QByteArray("bm")}, "addSelection /a bm"},
        {command::RemoveSelection{.localPath = "/b"}, "removeSelection /b"},
        {command::PauseSelection{.localPath = "/c"}, "pauseSelection /c"},
        {command::ResumeSelection{.localPath = "/d"}, "resumeSelection /d"},
        {command::ListInactiveSelections{}, "listInactiveSelections"},
        {command::SelectionServerStats{.localPath = "/e"}, "selectionServerStats /e"},
        {command::StartBackup{}, "startManualBackup"},
        {command::CancelBackup{}, "cancelBackup"},
        {command::PauseBackup{.durationSeconds = 60}, "pauseBackup 60"},
        {command::ResumeBackup{}, "resumeBackup"},
        {command::StartPhotosBackup{}, "startManualPhotosBackup"},
        {command::StartPhotosRestore{.destinationRoot = "/r"}, "startPhotosRestore /r"},
        {command::GetPhotosSettings{}, "getPhotosSettings"},
        {command::GetPhotosStatus{}, "getPhotosStatus"},
        {command::GetPhotosRestorePreview{}, "getPhotosRestorePreview"},
        {command::GetOtherAccountsLocalState{}, "otherAccountsLocalState"},
        {command::ClearOtherAccountsLocalState{}, "clearOtherAccountsLocalState"},
        {command::StartRestore{.destinationRoot = "/to"}, "startRestore /to"},
        {command::CancelRestore{}, "cancelRestore"},
        {command::PauseRestore{.durationSeconds = 5}, "pauseRestore 5"},
        {command::ResumeRestore{}, "resumeRestore"},
    };
    // Only the end of the message is compared, which leaves its beginning to the fake. The payload
    // is part of the match: "addSelection /a bm" passes only if both the path and the bookmark
    // bytes arrived, in that order.
    for (const auto& c : cases) {
        EXPECT_TRUE(routed(c.command).endsWith(c.call)) << c.command.caseName().toStdString();
    }
    const struct {
        EngineCommand command;
        QString journalLine;
    } settings[] = {
        {command::SetBackupAutomationArmed{.armed = true}, "backup: setBackupAutomationArmed 1"},
        {command::SetSchedule{.mode = "weekly", .hour = 3, .weekday = 2}, "backup: setSchedule weekly 3 2"},
        {command::SetKeepDeletedDays{.days = 30}, "backup: setKeepDeletedDays 30"},
        {command::SetUploadSpeedLimit{.bytesPerSecond = 1000}, "backup: setUploadSpeedLimit 1000"},
        {command::SetDownloadSpeedLimit{.bytesPerSecond = 2000}, "restore: setDownloadSpeedLimit 2000"},
    };
    // The journal is not cleared between rows, so each row looks for its own line instead of
    // comparing the whole list.
    for (const auto& c : settings) {
        EXPECT_EQ(routed(c.command), QStringLiteral("ok"));
        EXPECT_TRUE(journal->contains(c.journalLine)) << c.journalLine.toStdString();
    }
}

// Every command case, in declaration order, reaches the handler that owns it:
// the backup or restore side (the call it made, with its payload) or the host
// itself (the reply it built). A case missing here fails the test.
TEST_F(CommandRoutingTest, EveryCommandCaseReachesItsOwner) {
    // An empty call selects the second kind of check: the reply's case is compared instead of the
    // journal.
    struct Route {
        QString call;              // the first call a handler saw, or empty
        QStringList replies = {};  // else: the reply cases the host may give
    };
    // What browsing answers depends on the state of the test bed, so a failure is accepted too,
    // unless it is one of the missing-handler texts below.
    const QStringList browsing{"backupClients", "backupFileTree", "storageInfo", "failure"};
    // The calls are prefixes: "backup: addSelection /x " leaves the bookmark bytes open. The
    // upload limit 9007199254740993 is 2^53 + 1, which a double cannot hold and would round to
    // 9007199254740992, so a match shows that the value stayed an integer all the way.
    const QHash<QString, Route> routes{
        {"ping", {{}, {"pong"}}},
        {"getAuthState", {{}, {"authState"}}},
        {"startSignIn", {{}, {"openAuthURL", "failure"}}},
        {"signOut", {{}, {"ok"}}},
        {"refreshToken", {{}, {"authState", "failure"}}},
        {"getRegistrationState", {{}, {"registrationState"}}},
        {"startRegistration", {{}, {"registrationState", "failure"}}},
        {"unregisterClient", {{}, {"registrationState", "failure"}}},
        {"listSelections", {"backup: listSelections"}},
        {"addSelection", {"backup: addSelection /x "}},
        {"removeSelection", {"backup: removeSelection /Users/a/Doc\"s"}},
        {"pauseSelection", {"backup: pauseSelection /p"}},
        {"resumeSelection", {"backup: resumeSelection /p"}},
        {"listInactiveSelections", {"backup: listInactiveSelections"}},
        {"selectionServerStats", {"backup: selectionServerStats /s"}},
        {"startBackup", {"backup: startManualBackup"}},
        {"cancelBackup", {"backup: cancelBackup"}},
        {"setBackupAutomationArmed", {"backup: setBackupAutomationArmed 1"}},
        {"pauseBackup", {"backup: pauseBackup 3600"}},
        {"resumeBackup", {"backup: resumeBackup"}},
        {"startPhotosBackup", {"backup: startManualPhotosBackup"}},
        {"cancelPhotosBackup", {{}, {"ok"}}},
        {"startPhotosRestore", {"backup: startPhotosRestore /r"}},
        {"cancelPhotosRestore", {{}, {"ok"}}},
        {"getPhotosSettings", {"backup: getPhotosSettings"}},
        {"setPhotosSettings", {"backup: storePhotosSettings skip"}},
        {"getPhotosStatus", {"backup: getPhotosStatus"}},
        {"getPhotosRestorePreview", {"backup: getPhotosRestorePreview"}},
        {"listBackupClients", {{}, browsing}},
        {"startRestore", {"restore: startRestore /r"}},
        {"cancelRestore", {"restore: cancelRestore"}},
        {"pauseRestore", {"restore: pauseRestore 900"}},
        {"resumeRestore", {"restore: resumeRestore"}},
        {"setUploadSpeedLimit", {"backup: setUploadSpeedLimit 9007199254740993"}},
        {"setDownloadSpeedLimit", {"restore: setDownloadSpeedLimit 0"}},
        {"setMaxConcurrentUploads", {"backup: setMaxConcurrentUploads 4"}},
        {"getBackupFileTree", {{}, browsing}},
        {"setKeepDeletedDays", {"backup: setKeepDeletedDays -1"}},
        {"setSchedule", {"backup: setSchedule daily 2 1"}},
        {"getStorageInfo", {{}, browsing}},
        {"getOtherAccountsLocalState", {"backup: otherAccountsLocalState"}},
        {"clearOtherAccountsLocalState", {"backup: clearOtherAccountsLocalState"}},
        {"getBackupPolicyInfo", {{}, {"backupPolicyInfo"}}},
        {"getWebUrls", {{}, {"webUrls"}}},
        {"prepareForUpdate", {"backup: checkpointForUpdate"}},
    };
    const QStringList missing{"BackupHandler not initialized", "RestoreHandler not initialized", "Not initialized"};
    // The samples drive the loop, not the table: a sample without an entry in routes stops the
    // test at the ASSERT below.
    for (const SampleMessage<EngineCommand>& sample : sampleCommands()) {
        const QString name = sample.message.caseName();
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(routes.contains(name)) << "no route expected for this command";
        const Route& route = routes[name];
        journal->clear();
        const EngineResponse response = bed.send(sample.message);
        if (!route.call.isEmpty()) {
            ASSERT_FALSE(journal->isEmpty());
            // The journal was cleared just before sending, so its first entry is this command's. A
            // command that makes several calls, such as setMaxConcurrentUploads, is checked by the
            // first alone.
            EXPECT_TRUE(journal->first().startsWith(route.call)) << journal->first().toStdString();
            continue;
        }
        EXPECT_TRUE(route.replies.contains(response.caseName())) << response.caseName().toStdString();
        if (const auto* failure = response.getIf<response::Failure>()) {
            EXPECT_FALSE(missing.contains(failure->message)) << failure->message.toStdString();
        }
    }
}

// Settings never fail: the parallel transfers are clamped to 1-5 for both
// sides; the schedule and the speed limits reach their handler as sent.
TEST_F(CommandRoutingTest, SettingsAreAnsweredOkAndAppliedByTheirOwnRules) {
    // Covers both bounds, values beyond them and one too large for 32 bits. The low 32 bits of 1LL
    // << 40 are all zero, so a count narrowed before the clamp would come out as 1 instead of 5.
    const std::pair<qint64, qint64> counts[] = {{0, 1}, {-7, 1}, {1, 1}, {3, 3}, {5, 5}, {9, 5}, {1LL << 40, 5}};
    for (const auto& [sent, applied] : counts) {
        journal->clear();
        EXPECT_EQ(routed(command::SetMaxConcurrentUploads{.count = sent}), QStringLiteral("ok"));
        // Compares the whole journal, so it also pins the order, uploads before downloads, and
        // rules out further calls.
        EXPECT_EQ(*journal, (QStringList{QStringLiteral("backup: setMaxConcurrentUploads %1").arg(applied),
                                         QStringLiteral("restore: setMaxConcurrentDownloads %1").arg(applied)}))
            << sent;
    }
    // Out-of-range values, such as hour 24 or weekday 9, must arrive unchanged: a range check
    // added to the router would break these rows.
    const struct {
        EngineCommand command;
        QString journalLine;
    } asSent[] = {
        {command::SetSchedule{.mode = "realtime", .hour = 2, .weekday = 9}, "backup: setSchedule realtime 2 9"},
        {command::SetSchedule{.mode = "weekly", .hour = 3, .weekday = 0}, "backup: setSchedule weekly 3 0"},
        {command::SetSchedule{.mode = "daily", .hour = 24, .weekday = 1}, "backup: setSchedule daily 24 1"},
        {command::SetSchedule{.mode = "daily", .hour = -1, .weekday = 1}, "backup: setSchedule daily -1 1"},
        {command::SetUploadSpeedLimit{.bytesPerSecond = -1}, "backup: setUploadSpeedLimit -1"},
        {command::SetDownloadSpeedLimit{.bytesPerSecond = -100}, "restore: setDownloadSpeedLimit -100"},
    };
    for (const auto& c : asSent) {
        journal->clear();
        EXPECT_EQ(routed(c.command), QStringLiteral("ok")) << c.journalLine.toStdString();
        EXPECT_EQ(*journal, QStringList{c.journalLine});
    }
}

TEST_F(CommandRoutingTest, PhotosSettingsSkipOnlyForExactlySkip) {
    // The match is exact and case-sensitive; everything but "skip" is stored as "download", the
    // empty text included.
    const std::pair<const char*, const char*> cases[] = {
        {"skip", "skip"}, {"Skip", "download"}, {"", "download"}, {"download", "download"}};
    for (const auto& [sent, stored] : cases) {
        journal->clear();
        EXPECT_EQ(routed(command::SetPhotosSettings{.icloudMode = sent}), QStringLiteral("ok"));
        EXPECT_EQ(*journal, QStringList{QStringLiteral("backup: storePhotosSettings ") + stored});
    }
    // Makes the fake's store fail, to show that the error reaches the reply with its prefix
    // instead of escaping from the router.
    backup->storeFailure = QStringLiteral("disk I/O error");
    EXPECT_EQ(routed(command::SetPhotosSettings{.icloudMode = "skip"}),
              QStringLiteral("setPhotosSettings failed: disk I/O error"));
}

TEST_F(CommandRoutingTest, CancelPhotosBackupRepliesOnlyAfterThePassHasEnded) {
    EXPECT_EQ(routed(command::CancelPhotosBackup{}), QStringLiteral("ok"));  // nothing running
    bool ended = false;
    FakeClock* clock = &bed.clock;
    // The pass sleeps for an hour on the fake clock, which this test never advances, and its
    // parent token is none(). Only the command's own cancel() can end it, so without that call no
    // reply would come.
    backup->photosTask = SharedTask<void>::start(
        [clock, &ended](CancellationToken token) -> QCoro::Task<void> {
            try {
                co_await clock->sleep(std::chrono::hours(1), token);
            } catch (...) {
            }
            ended = true;
        },
        CancellationToken::none());
    EXPECT_EQ(routed(command::CancelPhotosBackup{}), QStringLiteral("ok"));
    // The flag is set as the pass's last step, after the cancelled sleep, so finding it true right
    // after the reply shows that the router waited for the end and did not merely ask for it.
    EXPECT_TRUE(ended);
}

TEST_F(CommandRoutingTest, PolicyInfoCarriesTheBackupHandlersRetentionChoice) {
    // The value passes through cachedKeepDeletedDays() into the fallback DTO. The router starts
    // from that DTO with or without a policy, so 30 is expected in either case.
    backup->keepDeletedDays = 30;
    const EngineResponse response = bed.send(command::GetBackupPolicyInfo{});
    EXPECT_EQ(response.as<response::BackupPolicyInfo>().value.persistedKeepDeletedDays, std::optional<qint64>(30));
}

TEST_F(CommandRoutingTest, PrepareForUpdateCheckpointsCancelsStopsThenExits) {
    restore->engine = true;
    EXPECT_EQ(routed(command::PrepareForUpdate{}), QStringLiteral("ok"));
    // Exact equality pins the order: the backup side is checkpointed before the restore is
    // cancelled.
    EXPECT_EQ(*journal, (QStringList{"backup: checkpointForUpdate", "restore: cancelRestore"}));
    EXPECT_EQ(bed.network.stops, 1);
    EXPECT_TRUE(bed.exitRequests.isEmpty());  // not before the reply has left
    // The one wait expected on the fake clock is the exit delay. Moving the clock by exactly that
    // much must produce a single exit request with code 0.
    ASSERT_EQ(bed.nextWait(), std::optional<std::chrono::nanoseconds>(100ms));
    bed.clock.advance(100ms);
    EXPECT_EQ(bed.exitRequests, QList<int>{0});
}

TEST_F(CommandRoutingTest, RegistrationStatesReachTheBackupHandler) {
    // Calls the service directly, since no command carries these states. A ready state hands over
    // the client's id, folder and name, in that order; an error state tears the backup side down.
    bed.services->onRegistrationStateChanged(RegistrationStateDTO{
        .kind = RegistrationStateDTO::Kind::ready,
        .activeClient = BackupClientDTO{.id = "c1", .name = "Desk", .folderId = QStringLiteral("f1")}});
    bed.services->onRegistrationStateChanged(RegistrationStateDTO{.kind = RegistrationStateDTO::Kind::error});
    EXPECT_EQ(*journal, (QStringList{"backup: cacheRegistrationInfo c1 f1 Desk", "backup: tearDown"}));
}

TEST_F(CommandRoutingTest, NetworkChangesReachTheBackupHandlerBeforeTheApplication) {
    ASSERT_TRUE(bed.subscribe());
    bed.network.set(false);
    // Event 0 comes with the subscription, so the change is event 1. The journal is read as soon
    // as that event is in, when the handler's call must already be there.
    ASSERT_TRUE(bed.spinUntil([&] { return bed.events.size() == 2; }));
    EXPECT_EQ(bed.events[1], EngineEvent(event::NetworkChanged{.connected = false}));
    EXPECT_EQ(*journal, QStringList{"backup: handleNetworkChange 0"});
}

}  // namespace command_routing_test
}  // namespace quillborn::testing
