// The service connection's round trip: `ping` through the real program's
// socket, frames and JSON codec, next to a plain AF_UNIX round trip of the
// same byte counts between two threads (the floor). The service runs as its
// own process; its CPU time over each benchmark is reported.

#include "bench/bench_main.h"
#include "contract/engine_command.h"
#include "contract/engine_response.h"
#include "contract/ipc_constants.h"
#include "core/clock.h"
#include "ipc/frame.h"
#include "ipc/ipc_client.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <thread>

using namespace quillborn;

namespace {

// utime + stime of a process, in clock ticks.
double cpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray line = stat.readAll();
    // The program name in the second field may itself hold spaces and brackets, so the split
    // starts after the last ')' and the space behind it. That makes index 0 the third field of the
    // line, the process state, and indexes 11 and 12 utime and stime.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Dividing by the tick rate gives seconds: at 100 ticks per second, 90 + 60 ticks become 1.5.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// Runs the service with its runtime, data and config folders inside one temporary folder, apart
// from the user's own. The socket path appearing is the sign that it can be connected to.
class Daemon {
public:
    Daemon() {
        runtime = dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        // The XDG rules want the runtime folder accessible to its owner only.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        // Nothing here creates a socket at this path, which keeps the service off the user's
        // session bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + dir.filePath("no-bus"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.info=false"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(QUILLBORN_DAEMON_PROGRAM),
                      {QStringLiteral("--network-always-connected"), QStringLiteral("--allow-peer"),
                       QCoreApplication::applicationFilePath()});
        process.waitForStarted();
        socketPath = QDir(runtime).filePath(IPCConstants::machServiceName);
        while (!QFile::exists(socketPath)) {
            QThread::msleep(10);
        }
    }
    ~Daemon() {
        // The process is ended before the members go, since destroying `dir` removes the folders
        // it works in.
        process.terminate();
        process.waitForFinished();
    }

    QTemporaryDir dir;
    QString runtime;
    QString socketPath;
    QProcess process;
};

Daemon* daemon() {
    // Started on the first call and shared by later ones, as the library may call a benchmark
    // function several times to settle its iteration count.
    static Daemon instance;
    return &instance;
}

// Blocks plain code until a coroutine has finished, running an event loop meanwhile. The coroutine
// holds pointers to `result` and `loop`, which stay valid because this frame waits for it.
template <class T>
T drive(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    auto run = [](QCoro::Task<T> task, std::optional<T>* result, QEventLoop* loop) -> QCoro::Task<void> {
        *result = co_await task;
        loop->quit();
    };
    auto root = run(std::move(task), &result, &loop);
    // A task that finishes without suspending has already called quit(), which does nothing to a
    // loop not yet running; exec() would then never return.
    if (!result) {
        loop.exec();
    }
    return *result;
}

// The whole measured loop is one coroutine, so a single drive() call covers it and no event loop
// is set up per ping. Each ping waits for the previous result, so this measures latency, not
// parallel throughput.
QCoro::Task<int> pings(ipc::IpcClient* client, benchmark::State* state, QByteArray request) {
    int answered = 0;
    const std::chrono::nanoseconds limit = std::chrono::seconds(30);
    for (auto _ : *state) {
        const ipc::CallResult result = co_await client->execute(request, limit);
        // A call without a response still counts as an iteration but not as answered.
        answered += result.responseJSON.has_value() ? 1 : 0;
    }
    co_return answered;
}

void BM_PingThroughService(benchmark::State& state) {
    Daemon* service = daemon();
    SystemClock clock;
    ipc::IpcClient client({.socketPath = service->socketPath,
                           .servicePolicy = ipc::PeerPolicy::forPrograms({QStringLiteral(QUILLBORN_DAEMON_PROGRAM)}),
                           .clock = &clock});
    const QByteArray request = EngineCommand(command::Ping{}).encodeJson();
    drive(client.execute(request, std::chrono::seconds(30)));  // connect and finish the bootstrap first
    // Read after the warm-up call, so connecting is not charged to the pings.
    const double cpuBefore = cpuSeconds(service->process.processId());
    const int answered = drive(pings(&client, &state, request));
    const double cpu = cpuSeconds(service->process.processId()) - cpuBefore;
    // For example, 0.5 s of CPU over 10 000 answered pings gives 50 us each.
    state.counters["service_cpu_us_per_ping"] = answered > 0 ? cpu * 1e6 / answered : 0;
    state.counters["pings_per_s"] = benchmark::Counter(double(answered), benchmark::Counter::kIsRate);
}
// Wall time is what counts, as much of the work happens in another process.
BENCHMARK(BM_PingThroughService)->UseRealTime()->MinTime(2.0);

// The same bytes as a ping exchange (request frame out, pong frame back)
// over a socketpair with a plain echo thread: the floor.
void BM_RawUnixSocketRoundTrip(benchmark::State& state) {
    const QByteArray request =
        ipc::encodeFrame({ipc::FrameKind::execute, 1, EngineCommand(command::Ping{}).encodeJson()});
    const QByteArray reply =
        ipc::encodeFrame({ipc::FrameKind::reply, 1,
                          EngineResponse(response::Pong{.daemonPid = 12345, .daemonVersion = "0.1.0"}).encodeJson()});
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    // The echo side never parses a frame: it counts off one request's bytes, then sends the
    // ready-made reply.
    std::thread echo([&] {
        QByteArray buffer(request.size(), '\0');
        while (true) {
            qsizetype got = 0;
            // A stream socket may deliver a frame in pieces, so reading goes on until the full
            // size is in.
            while (got < request.size()) {
                const ssize_t n = ::read(fds[1], buffer.data() + got, size_t(request.size() - got));
                if (n <= 0) {
                    return;
                }
                got += n;
            }
            if (::write(fds[1], reply.constData(), size_t(reply.size())) != reply.size()) {
                return;
            }
        }
    });
    QByteArray buffer(reply.size(), '\0');
    for (auto _ : state) {
        if (::write(fds[0], request.constData(), size_t(request.size())) != request.size()) {
            break;
        }
        qsizetype got = 0;
        while (got < reply.size()) {
            const ssize_t n = ::read(fds[0], buffer.data() + got, size_t(reply.size() - got));
            if (n <= 0) {
                break;
            }
            got += n;
        }
    }
    ::shutdown(fds[0], SHUT_RDWR);
    ::close(fds[0]);
    // Shutting down fds[0] makes the thread's blocked read return 0, which ends it; joining before
    // that would hang. fds[1] is closed only once the thread no longer uses it.
    echo.join();
    ::close(fds[1]);
}
BENCHMARK(BM_RawUnixSocketRoundTrip)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return quillborn::bench::runBenchmarks(argc, argv);
}
