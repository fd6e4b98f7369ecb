// The built QuillbornBackupDaemon program, started as the installed layout
// would not be (a lone copy in a temporary folder, so its version is "?"),
// on a private runtime folder.

#include "contract/engine_command.h"
#include "contract/engine_response.h"
#include "contract/ipc_constants.h"
#include "core/testing/async_test.h"
#include "core/testing/descriptors_used_up.h"
#include "core/testing/fake_clock.h"
#include "ipc/ipc_client.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace quillborn {
namespace {

using namespace std::chrono_literals;

class DaemonProgramTest : public ::testing::Test {
protected:
    // Each test gets its own copy of the program and its own runtime folder, so nothing is shared
    // between tests. A failed ASSERT here keeps the test body from running at all.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        program = dir.filePath(QStringLiteral("QuillbornBackupDaemon"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLBORN_DAEMON_PROGRAM), program));
        runtime = dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        // mkpath leaves the folder's mode to the umask, so it is set to owner-only here. The ping
        // test later checks that no group or other read or write bit has appeared.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void TearDown() override {
        // Tests that end the service themselves arrive here with nothing to stop. Otherwise the
        // process is killed and waited for, so it is gone before the QProcess and the temporary
        // folder are destroyed.
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished(5000);
        }
    }

    // Returns once the service has logged that it is listening, so a client made afterwards does
    // not race its start-up. With `allowTests` false, the option naming this test binary as a
    // permitted peer is left out.
    void startDaemon(bool allowTests = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All the XDG folders point into the temporary folder, so the run neither reads nor
        // changes the user's own data, and the socket lands where makeClient looks for it.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
        // No secret store here: sign-in state reads fail at once instead of waiting for a bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath("no-bus"));
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        daemon.setProcessEnvironment(env);
        // Both output streams are merged, so one readAll in waitForLog sees everything in a single
        // text.
        daemon.setProcessChannelMode(QProcess::MergedChannels);
        QStringList arguments{QStringLiteral("--network-always-connected")};
        if (allowTests) {
            arguments << QStringLiteral("--allow-peer") << QCoreApplication::applicationFilePath();
        }
        daemon.start(program, arguments);
        ASSERT_TRUE(daemon.waitForStarted(10000));
        // waitForStarted only says that the process exists. The log line is what shows that the
        // socket is there to connect to.
        ASSERT_TRUE(waitForLog(QStringLiteral("Daemon ready — listening on"))) << log.toStdString();
    }

    // Searches everything logged so far, not only new output, so a line read by an earlier call is
    // still found. The 10 seconds apply to each silence, not to the whole wait: output that lacks
    // the text starts a new wait. When the wait fails, through silence or because the process
    // ended, whatever is left is read and checked once more.
    bool waitForLog(const QString& text) {
        while (true) {
            log += QString::fromUtf8(daemon.readAll());
            if (log.contains(text)) {
                return true;
            }
            if (!daemon.waitForReadyRead(10000)) {
                log += QString::fromUtf8(daemon.readAll());
                return log.contains(text);
            }
        }
    }

    // Keeps reading what the program writes until it exits.
    bool waitForExit() {
        // QProcess keeps the output that arrives during the wait, so reading afterwards still
        // collects the last lines, which the shutdown tests look for.
        const bool finished = daemon.waitForFinished(10000);
        log += QString::fromUtf8(daemon.readAll());
        return finished;
    }

    // The client accepts only the copied program as its peer, and looks for the socket in the
    // folder handed to the service as XDG_RUNTIME_DIR. It keeps a pointer to the fixture's clock,
    // so it must not outlive the fixture; the tests hold it as a local.
    ipc::IpcClient makeClient() {
        return ipc::IpcClient({.socketPath = QDir(runtime).filePath(IPCConstants::machServiceName),
                               .servicePolicy = ipc::PeerPolicy::forPrograms({program}),
                               .clock = &clock});
    }

    // Sends one command and decodes the reply. An error reply is recorded as a test failure and
    // turned into a Failure response, so the caller's own checks still have something to look at.
    // The one-hour limit goes to a client that runs on the fake clock, which nothing here
    // advances.
    EngineResponse send(ipc::IpcClient& client, const EngineCommand& command) {
        const std::chrono::nanoseconds limit = 1h;
        const QByteArray body = command.encodeJson();
        const ipc::CallResult result = runAsync(client.execute(body, limit));
        if (!result.responseJSON) {
            ADD_FAILURE() << result.errorText.value_or(QString()).toStdString();
            return EngineResponse::failure(QStringLiteral("no response"));
        }
        return EngineResponse::decodeJson(*result.responseJSON);
    }

    // Lowers the running service's soft descriptor limit to what it holds
    // open plus `free`, keeping the limit it had for restoreDescriptorLimit.
    void lowerDescriptorLimit(qsizetype free) {
        // With 20 entries listed and `free` at 4, the soft limit becomes 24. Descriptors already
        // open keep working; only new ones are refused. The hard limit stays as it was, so the
        // soft one can be raised again without privileges.
        const pid_t pid = pid_t(daemon.processId());
        const qsizetype open =
            QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::System).size();
        // A null new limit makes this call a plain read, which saves the old values before they
        // are changed.
        ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &originalLimit), 0);
        rlimit lowered = originalLimit;
        lowered.rlim_cur = rlim_t(open + free);
        ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &lowered, nullptr), 0);
    }

    void restoreDescriptorLimit() {
        // Needs an earlier lowerDescriptorLimit: before that, originalLimit is all zeros, and this
        // would set both of the service's limits to zero.
        ASSERT_EQ(::prlimit(pid_t(daemon.processId()), RLIMIT_NOFILE, &originalLimit, nullptr), 0);
    }

    command::StartRestore restoreCommand() const {
        // The ids are made up. The tests expect this restore to be refused, for want of
        // descriptors or of a sign-in, so they need not exist anywhere.
        command::StartRestore restore;
        restore.sourceClientId = QStringLiteral("CLIENT-1");
        restore.sourceFolderId = QStringLiteral("FOLDER-1");
        restore.destinationRoot = dir.filePath(QStringLiteral("restored"));
        return restore;
    }

    // Whether a ping on `client`'s connection is answered within a second.
    bool pingAnsweredWithinASecond(ipc::IpcClient& client) {
        // The second argument to runAsync bounds the wait itself, apart from the one-hour limit
        // given to the client, so a service that has stopped answering shows up quickly.
        const QByteArray ping = EngineCommand(command::Ping{}).encodeJson();
        const std::chrono::nanoseconds limit = 1h;
        const ipc::CallResult pong = runAsync(client.execute(ping, limit), std::chrono::seconds(1));
        return pong.responseJSON.has_value();
    }

    // Declared first and so destroyed last: the program file and the runtime folder outlast the
    // process object that uses them.
    QTemporaryDir dir;
    rlimit originalLimit{};
    QString program;
    QString runtime;
    QProcess daemon;
    // Reading drains the process's output, so this is the only full record; each helper appends to
    // it.
    QString log;
    FakeClock clock;
};

TEST_F(DaemonProgramTest, PingAnswersThePidAndUnknownVersionOutsideTheInstalledLayout) {
    startDaemon();
    ipc::IpcClient client = makeClient();
    const EngineResponse response = send(client, command::Ping{});
    ASSERT_TRUE(response.is<response::Pong>());
    EXPECT_EQ(response.as<response::Pong>().daemonPid, qint32(daemon.processId()));
    EXPECT_EQ(response.as<response::Pong>().daemonVersion, QStringLiteral("?"));

    const std::chrono::nanoseconds limit = 1h;
    // Valid JSON that names no command. The service must answer with an error text on the same
    // call, with the prefix that EngineService::replyDecodeError adds.
    const QByteArray emptyObject("{}");
    const ipc::CallResult undecodable = runAsync(client.execute(emptyObject, limit));
    EXPECT_FALSE(undecodable.responseJSON.has_value());
    EXPECT_TRUE(undecodable.errorText.value_or(QString()).startsWith(QStringLiteral("Decode error: ")));

    QFileInfo socketFolder(runtime);
    EXPECT_EQ(
        socketFolder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
        QFile::Permissions());
    // indexOf gives -1 for a missing line, so the two checks together show that both lines exist
    // and that the starting line comes first.
    const qsizetype starting = log.indexOf(QStringLiteral("QuillbornBackupDaemon starting (pid "));
    const qsizetype ready = log.indexOf(QStringLiteral("Daemon ready — listening on "));
    EXPECT_GE(starting, 0);
    EXPECT_GT(ready, starting);
}

TEST_F(DaemonProgramTest, TheServiceTakesTheWholeOpenFileLimit) {
    rlimit ours{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &ours), 0);
    rlimit lowered = ours;
    // Only the soft limit drops, to 256 or to the hard limit if that is smaller. The hard limit is
    // inherited unchanged, which leaves the service room to raise itself.
    lowered.rlim_cur = std::min<rlim_t>(ours.rlim_max, 256);
    // This changes the test process itself, so the old limit is put back right after the start;
    // later tests in the same process would otherwise run with it.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    startDaemon();  // inherits the lowered soft limit
    ::setrlimit(RLIMIT_NOFILE, &ours);

    QFile limits(QStringLiteral("/proc/%1/limits").arg(daemon.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(limits.readAll());
    // The first number is the soft limit and the second the hard one. A line reading 4096 and 4096
    // passes where the hard limit is 4096; 256 and 4096 would mean the service kept what it
    // inherited.
    const QRegularExpressionMatch line =
        QRegularExpression(QStringLiteral("Max open files +(\\d+) +(\\d+)")).match(text);
    ASSERT_TRUE(line.hasMatch()) << text.toStdString();
    EXPECT_EQ(line.captured(1).toULongLong(), ours.rlim_max);
    EXPECT_EQ(line.captured(2).toULongLong(), ours.rlim_max);
}

// Out of descriptors, a backup command is refused with the system's text
// instead of ending the service (a new thread's event dispatcher cannot get
// its descriptor), pings are still answered, and once descriptors are free
// again every command is.
TEST_F(DaemonProgramTest, ShortOfDescriptorsTheServiceRefusesABackupAndKeepsAnswering) {
    if (kDescriptorsTestsUnderSanitizer) {
        GTEST_SKIP() << kDescriptorsTestsSkipReason;
    }
    startDaemon();
    ipc::IpcClient client = makeClient();
    // The first ping sets up the connection while descriptors are plentiful, so what follows tests
    // the commands and not the connecting.
    ASSERT_TRUE(send(client, command::Ping{}).is<response::Pong>());
    // A failed ASSERT inside a helper leaves only the helper. The wrapper ends the test too, which
    // would otherwise go on under the ordinary limit.
    ASSERT_NO_FATAL_FAILURE(lowerDescriptorLimit(4));

    // The refusal has to arrive as an ordinary response. The text after the dash is the system's
    // message for EMFILE.
    const EngineResponse refused = send(client, command::StartBackup{});
    ASSERT_TRUE(refused.is<response::Failure>());
    EXPECT_EQ(refused.as<response::Failure>().message, QStringLiteral("Cannot start backup — Too many open files"));
    const command::StartRestore restore = restoreCommand();
    const EngineResponse restoreRefused = send(client, restore);
    ASSERT_TRUE(restoreRefused.is<response::Failure>());
    EXPECT_EQ(restoreRefused.as<response::Failure>().message, QStringLiteral("Cannot restore — Too many open files"));
    EXPECT_TRUE(pingAnsweredWithinASecond(client));

    ASSERT_NO_FATAL_FAILURE(restoreDescriptorLimit());
    EXPECT_TRUE(send(client, command::Ping{}).is<response::Pong>());
    EXPECT_TRUE(send(client, command::GetAuthState{}).is<response::AuthState>());
    // The same commands now fail for a different reason. Being told of the missing sign-in shows
    // that they got past the point where descriptors ran out, and that the earlier refusals left
    // nothing stuck.
    const EngineResponse notSignedIn = send(client, command::StartBackup{});
    ASSERT_TRUE(notSignedIn.is<response::Failure>());
    EXPECT_EQ(notSignedIn.as<response::Failure>().message, QStringLiteral("Cannot start backup — not signed in"));
    const EngineResponse restoreNotSignedIn = send(client, restore);
    ASSERT_TRUE(restoreNotSignedIn.is<response::Failure>());
    EXPECT_EQ(restoreNotSignedIn.as<response::Failure>().message, QStringLiteral("Cannot restore — not signed in"));
    EXPECT_EQ(daemon.state(), QProcess::Running) << log.toStdString();
}

// With no descriptor free at all, a command large enough to be decoded on a
// thread of its own starts that thread (its event loop needs a descriptor for
// its wake-ups, which the service keeps in reserve) and is answered; the
// service goes on answering pings, and every command once descriptors are free.
TEST_F(DaemonProgramTest, WithNoDescriptorFreeANewThreadStartsAndTheServiceKeepsAnswering) {
    if (kDescriptorsTestsUnderSanitizer) {
        GTEST_SKIP() << kDescriptorsTestsSkipReason;
    }
    startDaemon();
    ipc::IpcClient client = makeClient();
    ASSERT_TRUE(send(client, command::Ping{}).is<response::Pong>());
    ASSERT_NO_FATAL_FAILURE(lowerDescriptorLimit(0));

    // Far above what the service decodes on its main thread.
    constexpr int kSelectedItems = 40000;
    command::StartRestore restore = restoreCommand();
    QStringList items;
    for (int item = 0; item < kSelectedItems; ++item) {
        // Item 7 becomes ITEM-00000007, 13 characters. 40000 such ids make 520000 characters
        // before any quotes or commas, about twice the 262144 bytes up to which EngineService
        // decodes on the main thread.
        items << QStringLiteral("ITEM-%1").arg(item, 8, 10, QLatin1Char('0'));
    }
    restore.selectedItemIds = items;
    EngineResponse refused = EngineResponse::failure(QString());
    try {
        refused = send(client, restore);
    } catch (const ipc::IpcError& error) {
        // An IpcError here means the connection broke. Waiting for the exit first gathers the
        // service's last output, so the failure message can show why it ended.
        waitForExit();
        FAIL() << "the service ended: " << error.what() << "\n" << log.toStdString();
    }
    ASSERT_TRUE(refused.is<response::Failure>()) << log.toStdString();
    EXPECT_EQ(refused.as<response::Failure>().message, QStringLiteral("Cannot restore — Too many open files"));
    EXPECT_TRUE(pingAnsweredWithinASecond(client));

    ASSERT_NO_FATAL_FAILURE(restoreDescriptorLimit());
    EXPECT_TRUE(send(client, command::Ping{}).is<response::Pong>());
    EXPECT_TRUE(send(client, command::GetAuthState{}).is<response::AuthState>());
    // The same large command again, so the decoder thread is used a second time, now with
    // descriptors to spare.
    const EngineResponse notSignedIn = send(client, restore);
    ASSERT_TRUE(notSignedIn.is<response::Failure>());
    EXPECT_EQ(notSignedIn.as<response::Failure>().message, QStringLiteral("Cannot restore — not signed in"));
    EXPECT_EQ(daemon.state(), QProcess::Running) << log.toStdString();
}

TEST_F(DaemonProgramTest, SigtermLogsAndExitsWithStatusZero) {
    startDaemon();
    // On Unix terminate sends SIGTERM. Without a handler the signal would kill the process and
    // exitStatus would be CrashExit, so NormalExit with code 0 shows that the service shut itself
    // down.
    daemon.terminate();
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("SIGTERM received — exiting cleanly"))) << log.toStdString();
}

TEST_F(DaemonProgramTest, PrepareForUpdateRepliesOkThenExitsWithStatusZero) {
    startDaemon();
    ipc::IpcClient client = makeClient();
    const EngineResponse response = send(client, command::PrepareForUpdate{});
    // The reply must leave before the process does; an exit that came first would break the call
    // and no Ok would be seen.
    EXPECT_TRUE(response.is<response::Ok>());
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(daemon.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.exitCode(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("prepareForUpdate received — checkpointing and exiting for bundle swap")));
}

TEST_F(DaemonProgramTest, PeerNotOnTheAllowListIsClosedBeforeAnyCommand) {
    startDaemon(false);
    ipc::IpcClient client = makeClient();
    const std::chrono::nanoseconds limit = 1h;
    try {
        // This command is chosen because its effect is easy to see: had it run, the service would
        // have logged it and exited, as the previous test shows.
        const QByteArray body = EngineCommand(command::PrepareForUpdate{}).encodeJson();
        runAsync(client.execute(body, limit));
        FAIL() << "the service answered a refused peer";
    } catch (const ipc::IpcError& error) {
        EXPECT_EQ(error.kind(), ipc::IpcError::Case::interrupted);
    }
    // Besides waiting for the refusal, this brings `log` up to date, so the check for the missing
    // command line below looks at current output.
    ASSERT_TRUE(waitForLog(QStringLiteral("Refused connection: ")));
    EXPECT_FALSE(log.contains(QStringLiteral("prepareForUpdate received")));
    EXPECT_EQ(daemon.state(), QProcess::Running);  // the command never ran, so no exit
}

}  // namespace
}  // namespace quillborn
