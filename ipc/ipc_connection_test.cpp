/*
 * Runs real clients against a real server in one process, over a Unix socket in a temporary
 * folder, so both peer checks look at this test program itself. The fixture's server picks its
 * answer by the command's text, and the tests steer it with words such as "slow", "drop" and
 * "silent". Outside the worker-thread test both ends share the main thread, so neither side gets
 * on unless the event loop runs. Time limits run on a FakeClock, which one test advances by hand
 * to force a timeout.
 */
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "core/testing/log_capture.h"
#include "ipc/ipc_client.h"
#include "ipc/ipc_server.h"
#include "ipc/socket_location.h"

#include <gtest/gtest.h>
#include <qcoro/qcorothread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <cstring>

namespace quillborn::ipc {
namespace {

using namespace std::chrono_literals;

// Binds the body to a named object: g++ 12 mishandles a temporary passed
// straight to a coroutine's by-value parameter.
QCoro::Task<CallResult> call(IpcClient& client, const char* text, std::chrono::nanoseconds timeout) {
    // The task is returned, not awaited. Its coroutine holds its own copy of the body, so this
    // local may go, but the client must outlive the task.
    QByteArray body(text);
    return client.execute(body, timeout);
}

// A server that answers each command with its bytes reversed, after holding
// the ones that start with "slow" until a later command arrives.
class IpcConnectionTest : public ::testing::Test {
protected:
    // Server and default client both accept just this test binary, so the peer checks pass unless
    // a test changes a policy. The "run" folder does not exist yet; listen() has to create it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        socketPath = dir.filePath(QStringLiteral("run/service.sock"));
        server = std::make_unique<IpcServer>(PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()}),
                                             log::Logger(log::kDaemonSubsystem, QStringLiteral("main")));
        QObject::connect(server.get(), &IpcServer::connectionAccepted, [this](IpcServerConnection* connection) {
            // Counts connections that passed the peer check; a refused one never raises this
            // signal.
            ++accepted;
            QObject::connect(connection, &IpcServerConnection::executeReceived,
                             [this, connection](quint64 id, QByteArray body) {
                                 // Keeps just the id. The answer goes out later over whichever
                                 // connection brings the next ordinary command, so a held call
                                 // must share its connection with that command.
                                 if (body.startsWith("slow")) {
                                     held.push_back(id);
                                     return;
                                 }
                                 // Closing fails this call and the held ones on the client's side.
                                 // Their ids stay in held and are answered on the next connection,
                                 // where no call waits for them.
                                 if (body == "drop") {
                                     connection->close();
                                     return;
                                 }
                                 // With no reply, the call can end only by its time limit or with
                                 // the connection.
                                 if (body == "silent") {
                                     return;
                                 }
                                 std::reverse(body.begin(), body.end());
                                 // The newer command is answered first and the held ones after it,
                                 // which gives replies in the opposite order to the calls. The
                                 // exchange empties held, so each id is answered once.
                                 connection->sendReply(id, body);
                                 for (quint64 waiting : std::exchange(held, {})) {
                                     connection->sendReply(waiting, "late");
                                 }
                             });
            QObject::connect(connection, &IpcServerConnection::subscribeReceived, [connection](quint64 id) {
                // The event goes out ahead of the reply, so a test can check that the client
                // delivers it before subscribe() returns.
                connection->sendEvent("first event");
                connection->sendSubscribeReply(id, true);
            });
        });
        ASSERT_TRUE(server->listen(socketPath)) << server->errorString().toStdString();
    }

    // A QObject can be neither copied nor moved; this works because the returned temporary is
    // built directly in the caller's variable. trusted lists the programs the client accepts as
    // the service.
    IpcClient makeClient(QStringList trusted = {QCoreApplication::applicationFilePath()}) {
        return IpcClient(
            {.socketPath = socketPath, .servicePolicy = PeerPolicy::forPrograms(trusted), .clock = &clock});
    }

    QTemporaryDir dir;
    QString socketPath;
    FakeClock clock;
    // Declared after dir, so it is destroyed first and removes its socket while the folder still
    // exists.
    std::unique_ptr<IpcServer> server;
    std::vector<quint64> held;
    int accepted = 0;
};

TEST_F(IpcConnectionTest, SocketFolderIsPrivate) {
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(socketPath).absolutePath()).constData(), &info), 0);
    // The mask drops the file type bits. 0700 shuts other users out of the folder, and so away
    // from the socket inside it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(IpcConnectionTest, RepliesFindTheirCallsInAnyOrder) {
    IpcClient client = makeClient();
    auto run = [&]() -> QCoro::Task<std::pair<CallResult, CallResult>> {
        // QCoro tasks start at once, not when awaited, so both commands are on their way, "slow
        // one" first, before the first co_await.
        auto slow = call(client, "slow one", 10s);
        auto fast = call(client, "abc", 10s);
        // The server sends "cba" and then "late", so the call made second is answered first.
        // Replies matched by arrival order instead of by id would swap the two results.
        CallResult second = co_await fast;
        CallResult first = co_await slow;
        co_return std::pair{first, second};
    };
    const auto [first, second] = runAsync(run());
    EXPECT_EQ(second.responseJSON, QByteArray("cba"));
    EXPECT_EQ(first.responseJSON, QByteArray("late"));
}

// A client on a worker thread (a latency probe beside the application's
// own) must be resumed there, not on the main thread that serves the socket.
TEST_F(IpcConnectionTest, AClientOnAnotherThreadIsAnsweredOnThatThread) {
    std::optional<CallResult> answer;
    QThread* resumedOn = nullptr;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        // Clock and client are built inside the worker, so the client lives on that thread and its
        // socket events arrive there.
        FakeClock workerClock;
        IpcClient client({.socketPath = socketPath,
                          .servicePolicy = PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()}),
                          .clock = &workerClock});
        auto run = [&]() -> QCoro::Task<void> {
            answer = co_await call(client, "abc", 10s);
            resumedOn = QThread::currentThread();
        };
        // QThread::create runs no event loop of its own; waitFor runs one here until the call is
        // answered.
        QCoro::waitFor(run());
    }));
    worker->start();
    // The main thread has to keep its event loop turning because the server lives on it; a
    // blocking wait() would leave the worker's call unanswered. Once the thread has finished,
    // answer and resumedOn can be read without a lock.
    runAsync([](QThread* thread) -> QCoro::Task<void> { co_await qCoro(thread).waitForFinished(); }(worker.get()));
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->responseJSON, QByteArray("cba"));
    EXPECT_EQ(resumedOn, worker.get());
}

TEST_F(IpcConnectionTest, EventBeforeSubscribeReplyReachesTheClientFirst) {
    IpcClient client = makeClient();
    QList<QByteArray> seen;
    QObject::connect(&client, &IpcClient::eventReceived, [&](QByteArray event) { seen << event; });
    bool eventSeenBeforeReply = false;
    auto run = [&]() -> QCoro::Task<bool> {
        const bool subscribed = co_await client.subscribe(10s);
        // Sampled right after the await, so it proves the order and not just that the event came
        // at some time.
        eventSeenBeforeReply = !seen.isEmpty();
        co_return subscribed;
    };
    EXPECT_TRUE(runAsync(run()));
    EXPECT_TRUE(eventSeenBeforeReply);
    EXPECT_EQ(seen, QList<QByteArray>{"first event"});
}

// Commands above the small-frame size are read under the server's budget;
// two at once on two connections both arrive whole.
TEST_F(IpcConnectionTest, LargeCommandsOnTwoConnectionsAtOnceEachArriveWhole) {
    IpcClient first = makeClient();
    IpcClient second = makeClient();
    // Three times the 1 MiB the server reads without its budget, so both frames must take a share.
    // The alphabet repeats every 26 bytes, which divides no power of two, so a skipped or repeated
    // power-of-two chunk would show.
    QByteArray body(3 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char('a' + i % 26);
    QByteArray reversed = body;
    // The copy shares its bytes with body until this non-const begin() detaches it, so body itself
    // stays in order.
    std::reverse(reversed.begin(), reversed.end());
    auto run = [&]() -> QCoro::Task<std::pair<CallResult, CallResult>> {
        // Both calls start before either is awaited, so the two frames are under way together.
        auto one = first.execute(body, 10s);
        auto two = second.execute(body, 10s);
        CallResult a = co_await one;
        CallResult b = co_await two;
        co_return std::pair{a, b};
    };
    const auto [a, b] = runAsync(run());
    EXPECT_EQ(a.responseJSON, reversed);
    EXPECT_EQ(b.responseJSON, reversed);
}

// A command the service would refuse never leaves the client, and the
// connection goes on.
TEST_F(IpcConnectionTest, ACommandLargerThanTheServiceReadsIsRefusedByTheClient) {
    // The length field counts header and body, so the body below makes a length of
    // kMaxCommandFrameBytes + 1, one more than startFrame() accepts.
    IpcClient client = makeClient();
    // Left unwritten: its pages are never touched.
    const QByteArray tooLarge(kMaxCommandFrameBytes - kFrameHeaderBytes + 1, Qt::Uninitialized);
    try {
        runAsync(client.execute(tooLarge, 10s));
        FAIL() << "sent";
    } catch (const IpcError& error) {
        EXPECT_EQ(error.kind(), IpcError::Case::protocolError);
    }
    // The same client must still work: the refusal concerns one call, not the connection.
    EXPECT_EQ(runAsync(call(client, "abc", 10s)).responseJSON, QByteArray("cba"));
}

// A frame longer than any command is refused on its length: the connection
// closes while the peer has sent a sliver of it, and nothing of it is kept.
TEST_F(IpcConnectionTest, AnOversizeFrameIsRefusedBeforeItIsRead) {
    log::LogCapture logs;
    // A bare socket, since IpcClient would not send such a frame. It must not block: the server
    // runs on this thread and could never drain a full socket while send() waited.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath);
    // The zeroed address supplies the terminating zero that this copy leaves out.
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const qint64 length = kMaxCommandFrameBytes + 1;
    // Four bytes of length and a nine-byte header whose first byte is the kind. The length is
    // big-endian, as startFrame() reads it, and counts what follows the length field.
    QByteArray frame(4 + 9, '\0');
    qToBigEndian(quint32(length), reinterpret_cast<uchar*>(frame.data()));
    frame[4] = char(FrameKind::execute);
    const QByteArray filler(64 * 1024, 'x');
    qint64 sent = 0;
    bool closed = false;
    QElapsedTimer watchdog;
    watchdog.start();
    // The first pass sends the header, later ones filler. A short write needs no care, as only the
    // number of filler bytes matters. The watchdog ends the loop if the server neither reads nor
    // closes.
    for (QByteArray piece = frame; !closed && sent < length && watchdog.elapsed() < 60'000; piece = filler) {
        // Without MSG_NOSIGNAL, writing to the closed connection would kill the test with SIGPIPE
        // instead of returning an error.
        const ssize_t written = ::send(fd, piece.constData(), std::size_t(piece.size()), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
        } else if (errno == EAGAIN) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } else {
            closed = true;
        }
    }
    ::close(fd);

    EXPECT_TRUE(closed);
    // sent includes bytes parked in kernel buffers and in the server's 1 MiB read-ahead, so the
    // bound is loose instead of zero.
    EXPECT_LT(sent, 8 * 1024 * 1024) << "the server read on";
    EXPECT_TRUE(
        logs.contains(QStringLiteral("frame of %1 bytes, the limit is %2").arg(length).arg(kMaxCommandFrameBytes)));
}

TEST_F(IpcConnectionTest, ServerRefusesAPeerOfAnotherProgramBeforeReadingAnything) {
    log::LogCapture logs;
    // The assignment destroys the fixture's server, which closes its listener and removes the
    // socket file, so the new one can listen on the same path. Its signal has to be connected
    // again.
    server = std::make_unique<IpcServer>(PeerPolicy::forPrograms({QStringLiteral("/usr/bin/true")}),
                                         log::Logger(log::kDaemonSubsystem, QStringLiteral("main")));
    QObject::connect(server.get(), &IpcServer::connectionAccepted, [&](IpcServerConnection*) { ++accepted; });
    ASSERT_TRUE(server->listen(socketPath));
    IpcClient client = makeClient();
    try {
        runAsync(call(client, "abc", 10s));
        FAIL() << "expected an interrupted call";
    } catch (const IpcError& error) {
        // Interrupted and not connectionRefused: the kernel completes the connect before the
        // server looks at the peer, so the client sees an open connection end.
        EXPECT_EQ(error.kind(), IpcError::Case::interrupted);
    }
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("Refused connection: program")));
}

TEST_F(IpcConnectionTest, ServerRefusesAPeerOfAnotherUser) {
    PeerPolicy policy = PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()});
    // Calls the policy check directly, since a test process cannot easily connect as a second
    // user. The same identity passes below with its own uid, so the uid alone caused the refusal.
    policy.uid = ::getuid() + 1;
    PeerIdentity me{::getpid(), ::getuid(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()};
    ASSERT_TRUE(refusalReason(me, policy).has_value());
    EXPECT_TRUE(refusalReason(me, policy)->contains(QStringLiteral("uid")));
    policy.uid = ::getuid();
    EXPECT_FALSE(refusalReason(me, policy).has_value());
}

TEST_F(IpcConnectionTest, ClientRefusesAnUntrustedServiceProgram) {
    IpcClient client = makeClient({QStringLiteral("/usr/bin/true")});
    try {
        runAsync(call(client, "abc", 10s));
        FAIL() << "expected a refusal";
    } catch (const IpcError& error) {
        EXPECT_EQ(error.kind(), IpcError::Case::peerRefused);
        EXPECT_TRUE(error.description().contains(QStringLiteral("refused")));
    }
}

TEST_F(IpcConnectionTest, NoListenerIsARefusalNotATimeout) {
    // Closes the listener and removes the socket file, so there is nothing to connect to. The
    // clock stands still, so no time limit can be the cause.
    server.reset();
    IpcClient client = makeClient();
    try {
        runAsync(call(client, "abc", 10s));
        FAIL() << "expected a refusal";
    } catch (const IpcError& error) {
        EXPECT_EQ(error.kind(), IpcError::Case::connectionRefused);
        EXPECT_FALSE(error.description().contains(QStringLiteral("timed out")));
    }
}

TEST_F(IpcConnectionTest, SilentServiceTimesOutOnTheClockAndTheConnectionStaysUsable) {
    IpcClient client = makeClient();
    auto run = [&]() -> QCoro::Task<QString> {
        auto silent = call(client, "silent", 30s);
        // Queued, so the clock moves once the coroutine has suspended at the await below and the
        // event loop runs again. Advancing by exactly the limit must be enough to end the call.
        QTimer::singleShot(0, [&] { clock.advance(30s); });
        QString text;
        try {
            co_await silent;
        } catch (const IpcError& error) {
            text = error.description();
        }
        const CallResult after = co_await call(client, "xy", 30s);
        co_return text + QStringLiteral("|") + QString::fromUtf8(*after.responseJSON);
    };
    const QString outcome = runAsync(run());
    // No detail follows the timeout text, and "xy" came back reversed over the same client.
    EXPECT_EQ(outcome, QStringLiteral("Service connection timed out|yx"));
    EXPECT_EQ(client.state(), IpcClient::State::connected);
}

TEST_F(IpcConnectionTest, InterruptedConnectionFailsPendingCallsAndReconnectsOnTheNextCall) {
    IpcClient client = makeClient();
    int interruptions = 0;
    QObject::connect(&client, &IpcClient::interrupted, [&] { ++interruptions; });
    auto run = [&]() -> QCoro::Task<QByteArray> {
        auto pending = call(client, "slow", 10s);
        try {
            co_await call(client, "drop", 10s);
        } catch (const IpcError& error) {
            EXPECT_EQ(error.kind(), IpcError::Case::interrupted);
        }
        try {
            co_await pending;
        } catch (const IpcError& error) {
            EXPECT_EQ(error.kind(), IpcError::Case::interrupted);
        }
        const CallResult again = co_await call(client, "ok", 10s);
        co_return *again.responseJSON;
    };
    EXPECT_EQ(runAsync(run()), QByteArray("ko"));
    // Two calls failed, but the signal reports the one lost connection. The two accepted
    // connections are the original and the one opened for "ok".
    EXPECT_EQ(interruptions, 1);
    EXPECT_EQ(accepted, 2);
}

TEST_F(IpcConnectionTest, InvalidatedConnectionRefusesEveryLaterCall) {
    IpcClient client = makeClient();
    // Opens the connection, so that invalidate() closes a live one; the count of 1 at the end
    // shows that the later call did not reconnect.
    runAsync(call(client, "a", 10s));
    client.invalidate();
    try {
        runAsync(call(client, "a", 10s));
        FAIL() << "expected invalidated";
    } catch (const IpcError& error) {
        EXPECT_EQ(error.kind(), IpcError::Case::invalidated);
    }
    EXPECT_EQ(accepted, 1);
}

TEST_F(IpcConnectionTest, SecondListenerOnALiveSocketIsRefused) {
    IpcServer second(PeerPolicy::forPrograms({}), log::Logger(log::kDaemonSubsystem, QStringLiteral("main")));
    // The probe inside listen() succeeds although the first server cannot run meanwhile: the
    // kernel completes a connect as soon as the listener's queue has room.
    EXPECT_FALSE(second.listen(socketPath));
    EXPECT_TRUE(second.errorString().contains(QStringLiteral("already serves")));
}

}  // namespace
}  // namespace quillborn::ipc
