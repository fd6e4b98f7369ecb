// The service over its socket, in-process: codec failures, subscriptions,
// the bootstrap latch and what the service answers when its databases are
// unusable or nobody is signed in.

#include "core/testing/async_test.h"
#include "core/testing/log_capture.h"
#include "service/testing/service_test_bed.h"

#include <gtest/gtest.h>

namespace quillborn::testing {
namespace {

using namespace std::chrono_literals;

TEST(ServiceConnectionTest, PingBeforeSignInAnswersPidAndUnknownVersion) {
    ServiceTestBed bed;
    bed.start();
    const EngineResponse response = bed.send(command::Ping{});
    ASSERT_TRUE(response.is<response::Pong>());
    // The service runs inside the test process, so its pid is the test's own.
    EXPECT_EQ(response.as<response::Pong>().daemonPid, qint32(QCoreApplication::applicationPid()));
    EXPECT_EQ(response.as<response::Pong>().daemonVersion, QStringLiteral("?"));
}

TEST(ServiceConnectionTest, UndecodableCommandsGetADecodeErrorAndNoResponse) {
    log::LogCapture logs;
    ServiceTestBed bed;
    bed.start();
    // Three different failures: an object that names no command, one that names two, and bytes
    // that are not JSON at all.
    for (const QByteArray& bytes :
         {QByteArray("{}"), QByteArray("{\"ping\":{},\"signOut\":{}}"), QByteArray("not json")}) {
        const ipc::CallResult result = bed.sendBytes(bytes);
        // A decode failure is reported beside the response, not as a Failure response: the
        // response stays empty and only the error text is set.
        EXPECT_FALSE(result.responseJSON.has_value()) << bytes.constData();
        ASSERT_TRUE(result.errorText.has_value());
        EXPECT_TRUE(result.errorText->startsWith(QStringLiteral("Decode error: "))) << result.errorText->toStdString();
    }
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to decode EngineCommand: ")));
}

TEST(ServiceConnectionTest, SubscribeSendsTheNetworkStateBeforeReplyingTrue) {
    ServiceTestBed bed;
    bed.start();
    // The bootstrap starts the network monitor, so the test waits for it before changing the
    // network.
    ASSERT_TRUE(bed.spinUntil([&] { return bed.services->isBootstrapped(); }));
    bed.network.set(false);
    ASSERT_FALSE(bed.services->networkMonitor().isConnected());
    // Starts at -1, a value no count can have, so a subscription that never got its reply cannot
    // pass for one that arrived with zero events.
    int eventsAtReply = -1;
    auto run = [&]() -> QCoro::Task<bool> {
        const std::chrono::nanoseconds limit = 1h;
        const bool subscribed = co_await bed.client->subscribe(limit);
        // Counted as soon as the reply resumes the coroutine. An event sent after the reply could
        // still reach the list later, but would not be in this number.
        eventsAtReply = int(bed.events.size());
        co_return subscribed;
    };
    EXPECT_TRUE(runAsync(run()));
    EXPECT_EQ(eventsAtReply, 1);
    // The event carries false, the state set before subscribing, and not merely a default of
    // connected.
    ASSERT_EQ(bed.events.size(), 1);
    ASSERT_TRUE(bed.events[0].is<event::NetworkChanged>());
    EXPECT_FALSE(bed.events[0].as<event::NetworkChanged>().connected);
}

TEST(ServiceConnectionTest, SecondSubscriberTakesAllLaterEvents) {
    ServiceTestBed bed;
    bed.start();
    ASSERT_TRUE(bed.subscribe());
    // The service end is this same test program, so the client's policy must admit the program's
    // own path.
    ipc::IpcClient second({.socketPath = bed.socketPath,
                           .servicePolicy = ipc::PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()}),
                           .clock = &bed.clock});
    QList<EngineEvent> secondEvents;
    QObject::connect(&second, &ipc::IpcClient::eventReceived,
                     [&](QByteArray bytes) { secondEvents << EngineEvent::decodeJson(bytes); });
    const std::chrono::nanoseconds limit = 1h;
    ASSERT_TRUE(runAsync(second.subscribe(limit)));
    // The first client stays connected; its count is kept here to show that it gets nothing more
    // once the second has subscribed.
    const qsizetype firstBefore = bed.events.size();

    bed.network.set(false);
    // Two events: index 0 is the network state sent on subscribing, index 1 the change made here.
    ASSERT_TRUE(bed.spinUntil([&] { return secondEvents.size() == 2; }));
    EXPECT_EQ(secondEvents[1], EngineEvent(event::NetworkChanged{.connected = false}));
    bed.send(command::SignOut{});  // publishes signedOut and the idle registration
    // Signing out adds two more, which makes four: the authentication state at index 2, then the
    // registration state at index 3.
    ASSERT_TRUE(bed.spinUntil([&] { return secondEvents.size() == 4; }));
    EXPECT_TRUE(secondEvents[2].is<event::AuthStateChanged>());
    EXPECT_TRUE(secondEvents[3].is<event::RegistrationStateChanged>());
    EXPECT_EQ(bed.events.size(), firstBefore);
}

TEST(ServiceConnectionTest, CommandsWaitForTheBootstrap) {
    ServiceTestBed bed;
    // Stored before the start, so the bootstrap has a session to restore.
    bed.storeSession(bed.emu.account());
    // Listening before the bootstrap ran: the first command must still see
    // the restored session.
    bed.start();
    // Sent without waiting for the bootstrap. Were the command answered at once, it would report
    // the state from before the restored session.
    const EngineResponse response = bed.send(command::GetAuthState{});
    ASSERT_TRUE(response.is<response::AuthState>());
    EXPECT_EQ(response.as<response::AuthState>().value.kind, AuthStateDTO::Kind::signedIn);
    EXPECT_EQ(response.as<response::AuthState>().value.username, QString::fromStdString(bed.emu.account().username));
}

TEST(ServiceConnectionTest, UnusableStateDatabaseAnswersNotInitialized) {
    log::LogCapture logs;
    ServiceTestBedOptions options;
    // Opening the databases fails, so neither the backup nor the restore handler can be created,
    // while the service itself still runs and answers.
    options.databasesUsable = false;
    ServiceTestBed bed(std::move(options));
    bed.start();
    // The message names the handler that the command depends on. ListBackupClients, for example,
    // reports the RestoreHandler, whereas GetStorageInfo and GetBackupFileTree name none.
    const struct {
        EngineCommand command;
        QString message;
    } cases[] = {
        {command::ListSelections{}, QStringLiteral("BackupHandler not initialized")},
        {command::StartBackup{}, QStringLiteral("BackupHandler not initialized")},
        {command::SetBackupAutomationArmed{.armed = true}, QStringLiteral("BackupHandler not initialized")},
        {command::CancelRestore{}, QStringLiteral("RestoreHandler not initialized")},
        {command::ListBackupClients{}, QStringLiteral("RestoreHandler not initialized")},
        {command::GetStorageInfo{}, QStringLiteral("Not initialized")},
        {command::GetBackupFileTree{.sourceFolderId = "x"}, QStringLiteral("Not initialized")},
    };
    for (const auto& c : cases) {
        const EngineResponse response = bed.send(c.command);
        ASSERT_TRUE(response.is<response::Failure>()) << c.command.caseName().toStdString();
        EXPECT_EQ(response.as<response::Failure>().message, c.message) << c.command.caseName().toStdString();
        // These failures carry a message only, with no code to tell them apart by.
        EXPECT_FALSE(response.as<response::Failure>().code.has_value());
    }
    // The pushed settings answer ok without effect.
    const EngineCommand settings[] = {
        command::SetSchedule{.mode = "daily", .hour = 2, .weekday = 1}, command::SetKeepDeletedDays{.days = 30},
        command::SetUploadSpeedLimit{.bytesPerSecond = 1000},           command::SetMaxConcurrentUploads{.count = 3},
        command::SetDownloadSpeedLimit{.bytesPerSecond = 1000},
    };
    // Unlike the commands above, these get Ok even though no backup handler exists to take the
    // values.
    for (const EngineCommand& setting : settings) {
        EXPECT_TRUE(bed.send(setting).is<response::Ok>()) << setting.caseName().toStdString();
    }
    const EngineResponse policy = bed.send(command::GetBackupPolicyInfo{});
    ASSERT_TRUE(policy.is<response::BackupPolicyInfo>());
    // The policy is still answered, but with no persisted number of days, as there is no database
    // to read it from.
    EXPECT_FALSE(policy.as<response::BackupPolicyInfo>().value.persistedKeepDeletedDays.has_value());
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to open shared databases: ")));
    // Two separate log lines: one for the databases and one for the handler that could not be made
    // from them.
    EXPECT_TRUE(logs.contains(QStringLiteral("Failed to create BackupHandler (DB init)")));
}

TEST(ServiceConnectionTest, SignedOutAnswersPolicyDefaultsAndNoWebLinks) {
    log::LogCapture logs;
    ServiceTestBed bed;
    bed.start();
    const EngineResponse policy = bed.send(command::GetBackupPolicyInfo{});
    ASSERT_TRUE(policy.is<response::BackupPolicyInfo>());
    const BackupPolicyInfoDTO& info = policy.as<response::BackupPolicyInfo>().value;
    // With no session the answer is built from defaults: automatic deletion is off, yet the user
    // may change it, with 1, 14, 30 or 60 days to choose from.
    EXPECT_EQ(info.availableDeleteDays, (QList<qint64>{1, 14, 30, 60}));
    EXPECT_FALSE(info.autoDeleteDefaultEnabled);
    EXPECT_TRUE(info.autoDeleteUserCanChange);
    EXPECT_EQ(info.maxUploadBps, 0);
    EXPECT_EQ(info.maxDownloadBps, 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("Cannot fetch policy — no session")));

    const EngineResponse links = bed.send(command::GetWebUrls{});
    ASSERT_TRUE(links.is<response::WebUrls>());
    EXPECT_EQ(links.as<response::WebUrls>().value, WebUrlsDTO{});
    // Neither command may contact the server while signed out; this covers the policy request
    // above as well as the links.
    EXPECT_TRUE(bed.emu.requests().empty());
}

}  // namespace
}  // namespace quillborn::testing
