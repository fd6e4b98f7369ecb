// The service's listener under pressure: a client holding too many
// connections is refused past the cap, and running out of descriptors never
// stops the listener; both are logged once.

#include "core/testing/async_test.h"
#include "core/testing/descriptors_used_up.h"
#include "core/testing/fake_clock.h"
#include "core/testing/log_capture.h"
#include "ipc/ipc_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <vector>

namespace quillborn::ipc {
namespace {

// Runs the event loop of the thread the server lives on until the condition holds or the watchdog
// runs out. The condition is asked once more at the end, so one that comes true in the last round
// still counts.
bool spinUntil(const std::function<bool()>& done) {
    QElapsedTimer watchdog;
    watchdog.start();
    while (!done() && watchdog.elapsed() < std::chrono::milliseconds(kHangWatchdog).count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// A bare client: connected (queued by the kernel) before the server accepts.
int connectRaw(const QString& path) {
    // A blocking socket: connect() would wait if the listen queue were full. The tests queue up to
    // 32 clients before the server runs, and the queue takes 64.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True once the server has closed the client's connection.
bool closedByServer(int fd) {
    // The poll returns at once, and recv() giving 0 means end of stream. A byte from the server
    // would be consumed and count as still open.
    pollfd entry{fd, POLLIN, 0};
    char byte = 0;
    return ::poll(&entry, 1, 0) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

// Counts lines instead of looking for one, so a test can tell "logged once" from "logged each
// time".
qsizetype linesContaining(const LogCapture& log, const QString& text) {
    qsizetype count = 0;
    for (const QString& line : log.texts())
        count += line.contains(text) ? 1 : 0;
    return count;
}

class IpcListenerLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        socketPath = dir.filePath(QStringLiteral("run/service.sock"));
        server = std::make_unique<IpcServer>(PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()}),
                                             log::Logger(log::kDaemonSubsystem, QStringLiteral("main")));
        // Lets a test move the time that spaces out the refusal lines.
        server->setClock(clock);
        QObject::connect(server.get(), &IpcServer::connectionAccepted, [this](IpcServerConnection*) { ++accepted; });
        ASSERT_TRUE(server->listen(socketPath)) << server->errorString().toStdString();
    }
    // Runs before the members are destroyed, so the clients hang up while the server still exists.
    void TearDown() override {
        for (const int fd : clients)
            ::close(fd);
    }

    int connectClient() {
        const int fd = connectRaw(socketPath);
        if (fd >= 0)
            clients.push_back(fd);
        return fd;
    }

    // Connects one client more than the cap allows and waits for its refusal.
    void refuseOne() {
        // The descriptor stays in clients, and TearDown closes it. A failed ASSERT leaves just
        // this helper; the calling test goes on.
        const int refused = connectClient();
        ASSERT_GE(refused, 0);
        ASSERT_TRUE(spinUntil([&] { return closedByServer(refused); }));
    }

    QTemporaryDir dir;
    QString socketPath;
    FakeClock clock;
    std::unique_ptr<IpcServer> server;
    std::vector<int> clients;
    int accepted = 0;
};

TEST_F(IpcListenerLimitsTest, ConnectionsPastTheCapAreRefusedUntilOneCloses) {
    LogCapture log;
    for (int i = 0; i < IpcServer::maxConnections; ++i)
        ASSERT_GE(connectClient(), 0);
    // The connects succeed in the kernel before the server has accepted anything, so the cap is
    // reached only once the event loop has run.
    ASSERT_TRUE(spinUntil([&] { return server->connectionCount() == IpcServer::maxConnections; }));

    const int refused = connectClient();
    ASSERT_GE(refused, 0);
    ASSERT_TRUE(spinUntil([&] { return closedByServer(refused); }));
    const int alsoRefused = connectClient();
    ASSERT_TRUE(spinUntil([&] { return closedByServer(alsoRefused); }));
    // Two refusals but one line, because the clock has not moved between them.
    EXPECT_EQ(linesContaining(log, QStringLiteral("Refused connection: 32 connections are open already")), 1);

    ::close(clients.front());
    // Taken off the list so that TearDown does not close the number again, which may belong to
    // another file by then.
    clients.erase(clients.begin());
    // The count drops when the connection object is destroyed, which takes further event loop
    // rounds after the hang-up.
    ASSERT_TRUE(spinUntil([&] { return server->connectionCount() == IpcServer::maxConnections - 1; }));
    ASSERT_GE(connectClient(), 0);
    EXPECT_TRUE(spinUntil([&] { return accepted == IpcServer::maxConnections + 1; }));
}

// One program holding every connection locks the others out: each refusal
// names the program and its pid, at most once a minute, and the next line
// counts the ones in between.
TEST_F(IpcListenerLimitsTest, RefusalsNameThePidAndProgramAtMostOnceAMinute) {
    LogCapture log;
    for (int i = 0; i < IpcServer::maxConnections; ++i)
        ASSERT_GE(connectClient(), 0);
    ASSERT_TRUE(spinUntil([&] { return server->connectionCount() == IpcServer::maxConnections; }));
    // Client and server are one process, so the pid is our own. The text stops before the closing
    // bracket, so it matches lines with and without the count of further refusals.
    const QString named = QStringLiteral("Refused connection: 32 connections are open already (pid %1, program %2")
                              .arg(::getpid())
                              .arg(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());

    // At 0s the first refusal is logged and the second only counted; the one at 59s is counted
    // too. At 60s the fourth is logged and reports those 2.
    refuseOne();
    refuseOne();
    clock.advance(std::chrono::seconds(59));
    refuseOne();
    EXPECT_EQ(linesContaining(log, named), 1);
    clock.advance(std::chrono::seconds(1));
    refuseOne();

    EXPECT_EQ(linesContaining(log, named), 2);
    EXPECT_EQ(linesContaining(log, QStringLiteral("; 2 more refused since the last line)")), 1);
}

TEST_F(IpcListenerLimitsTest, RunningOutOfDescriptorsNeverStopsTheListener) {
    if (kDescriptorsTestsUnderSanitizer) {
        GTEST_SKIP() << kDescriptorsTestsSkipReason;
    }
    LogCapture log;
    // Leaves one descriptor free. SetUp has run already, so the server holds its listener and its
    // spare.
    DescriptorsUsedUp used(1);
    // The client takes the last descriptor; the server has none to accept with.
    const int starved = connectRaw(socketPath);
    ASSERT_GE(starved, 0);
    // The server gives up its spare to accept this client and closes it at once, so the client
    // sees an end instead of waiting in the queue.
    ASSERT_TRUE(spinUntil([&] { return closedByServer(starved); }));
    ::close(starved);
    // A second round works only if the spare was opened again after the first.
    const int again = connectRaw(socketPath);
    ASSERT_GE(again, 0);
    ASSERT_TRUE(spinUntil([&] { return closedByServer(again); }));
    ::close(again);
    used.release();

    EXPECT_TRUE(QFileInfo::exists(socketPath));
    ASSERT_GE(connectClient(), 0);
    EXPECT_TRUE(spinUntil([&] { return accepted == 1; }));
    EXPECT_EQ(server->connectionCount(), 1);
    // Two failures, one line: turning a client away through the spare does not end the run of
    // failures, only an ordinary accept does.
    EXPECT_EQ(linesContaining(log, QStringLiteral("Accepting a connection failed: Too many open files — still "
                                                  "listening")),
              1);
}

}  // namespace
}  // namespace quillborn::ipc
