// Browsing one backup of 200 000 and 1 000 000 entries: getBackupFileTree
// through the service's socket. The service runs in this process (its
// objects as the program builds them, ServiceTestBed, against the in-process
// emulator whose listing route answers with the listing); the application's
// side is a child process (this program with --client) that sends the
// command and, one after another while it waits, pings on a second
// connection. Next to the floor:
//   ListingDecode - FileListing::decode of the same reply bytes (the compact
//                   decode the tree is built from);
//   FileTree      - the command's exchange through the socket, the answer
//                   read but not decoded (the application's own decode is not
//                   the service's work).
// Counters: main_stall_ms, the worst lateness of a 5 ms timer on the
// service's main thread; main_preempted, how often per tree the kernel took
// the CPU from that thread while it could run; ping_max_ms, the child's
// longest ping round trip while the tree was built; reply_MiB the listing,
// answer_MiB the reply to the application.
//
// Peak memory per case in a fresh process (--peak CASE ENTRIES): VmHWM growth
// over the resident size before the reply exists. For FileTree that is an
// upper bound of the service's own peak: the same process holds the
// emulator's copies of the listing while it sends it.

#include "api/file_listing.h"
#include "bench/file_list_shape.h"
#include "bench/main_thread_stall.h"
#include "bench/peak_table.h"
#include "bench/process_memory.h"
#include "service/testing/service_test_bed.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace quillborn;
using namespace std::chrono_literals;

// The service in-process, signed in, its listing route answering `reply`.
struct TreeBed {
    quillborn::testing::ServiceTestBed bed;

    explicit TreeBed(const QByteArray& reply) {
        bed.storeSession(bed.emu.account());
        emulator::Fault fault;
        fault.method = "GET";
        fault.path = "/client/filelist/*";
        fault.status = 200;
        fault.body = reply.toStdString();
        fault.times = 1'000'000;
        bed.emu.queueFault(fault);
        bed.start();
        // The service's start (its databases opened and synced) is over
        // before any tree is timed, as in the program, where it runs at launch.
        bed.spinUntil([this] { return bed.services->isBootstrapped(); });
    }

    // One tree for a child client, the event loop serving it meanwhile:
    // "<answer bytes> <longest ping ms> <tree ms>". `stall` watches the main
    // thread from the child's start on: starting it blocks this thread until
    // the child runs (tens of ms), which is this program's doing, not the
    // service's.
    QList<QByteArray> treeForChild(MainThreadStall* stall = nullptr) {
        QProcess child;
        QEventLoop loop;
        QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--client"), bed.socketPath});
        if (stall)
            stall->start();
        loop.exec();
        if (stall)
            stall->stop();
        return child.readAllStandardOutput().simplified().split(' ');
    }
};

// Pings one after another until `done`; the longest round trip.
QCoro::Task<void> pingWhile(ipc::IpcClient& client, const bool& done, double& worstMs) {
    const QByteArray ping = EngineCommand(command::Ping{}).encodeJson();
    while (!done) {
        QElapsedTimer roundTrip;
        roundTrip.start();
        co_await client.execute(ping, std::chrono::minutes(10));
        worstMs = std::max(worstMs, double(roundTrip.nsecsElapsed()) / 1e6);
    }
}

QCoro::Task<qsizetype> treeWithPings(ipc::IpcClient& client, ipc::IpcClient& pinging, double& pingWorstMs) {
    bool done = false;
    QCoro::Task<void> pings = pingWhile(pinging, done, pingWorstMs);
    const QByteArray tree =
        EngineCommand(command::GetBackupFileTree{.sourceFolderId = bench::listingRootId()}).encodeJson();
    const ipc::CallResult answer = co_await client.execute(tree, std::chrono::minutes(10));
    done = true;
    co_await std::move(pings);
    if (!answer.responseJSON || !answer.responseJSON->startsWith("{\"backupFileTree\"")) {
        co_return -1;
    }
    co_return answer.responseJSON->size();
}

// The application's side, in the child: the tree and pings meanwhile.
// Prints "<answer bytes> <longest ping ms> <tree ms>".
int runClient(const QString& socketPath) {
    int argc = 1;
    char program[] = "file_tree_bench";
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    SystemClock clock;
    const ipc::ClientOptions options{
        .socketPath = socketPath,
        .servicePolicy = ipc::PeerPolicy::forPrograms({QCoreApplication::applicationFilePath()}),
        .clock = &clock};
    // Pings on a connection of their own: on the tree's, a reply waits
    // behind the tree's bytes, which leave one frame after another.
    ipc::IpcClient client(options);
    ipc::IpcClient pinging(options);
    double pingWorstMs = 0;
    QElapsedTimer timer;
    timer.start();
    const qsizetype answer = runAsync(treeWithPings(client, pinging, pingWorstMs), std::chrono::minutes(10));
    std::printf("%lld %.3f %lld\n", (long long)answer, pingWorstMs, (long long)timer.elapsed());
    std::fflush(stdout);
    std::_Exit(0);
}

void BM_ListingDecode(benchmark::State& state) {
    const QByteArray& bytes = bench::sharedListing(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray reply(bytes.constData(), bytes.size());
        state.ResumeTiming();
        benchmark::DoNotOptimize(FileListing::decode(std::move(reply)).entryCount());
    }
    state.counters["reply_MiB"] = double(bytes.size()) / (1024.0 * 1024.0);
}

void BM_FileTree(benchmark::State& state) {
    const QByteArray& bytes = bench::sharedListing(int(state.range(0)));
    TreeBed tree(bytes);
    MainThreadStall stall;
    double pingWorstMs = 0;
    double answerBytes = 0;
    for (auto _ : state) {
        const QList<QByteArray> fields = tree.treeForChild(&stall);
        if (fields.size() < 3 || fields[0].toLongLong() <= 0) {
            state.SkipWithError("no file tree");
            break;
        }
        answerBytes = fields[0].toDouble();
        pingWorstMs = std::max(pingWorstMs, fields[1].toDouble());
    }
    state.counters["reply_MiB"] = double(bytes.size()) / (1024.0 * 1024.0);
    state.counters["answer_MiB"] = answerBytes / (1024.0 * 1024.0);
    state.counters["main_stall_ms"] = stall.worstMs();
    state.counters["main_preempted"] = double(stall.preempted()) / double(state.iterations());
    state.counters["ping_max_ms"] = pingWorstMs;
}

constexpr int kSizes[] = {200'000, 1'000'000};

// In the fresh process: one run of the case, "<peak growth KiB> <reply bytes> <ms>".
int measurePeak(const std::string& name, int entries) {
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        setenv(var, qPrintable(home.path()), 1);
    }
    int argc = 1;
    char program[] = "file_tree_bench";
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    QByteArray reply = bench::makeListing(entries);
    reply.squeeze();
    const qsizetype size = reply.size();
    std::unique_ptr<TreeBed> tree;
    if (name == "FileTree") {
        tree = std::make_unique<TreeBed>(reply);
        reply = QByteArray();  // the emulator holds its own copy
    }
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM := VmRSS
    const long before = bench::statusKiB("VmRSS");
    QElapsedTimer timer;
    timer.start();
    if (tree) {
        tree->treeForChild();
    } else {
        benchmark::DoNotOptimize(FileListing::decode(std::move(reply)).entryCount());
    }
    const qint64 ms = timer.elapsed();
    std::printf("%ld %lld %lld\n", bench::statusKiB("VmHWM") - before, (long long)size, (long long)ms);
    std::fflush(stdout);
    std::_Exit(0);  // the bed's teardown is not measured
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) {
        return measurePeak(argv[2], std::atoi(argv[3]));
    }
    if (argc == 3 && std::strcmp(argv[1], "--client") == 0) {
        return runClient(QString::fromLocal8Bit(argv[2]));
    }
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        setenv(var, qPrintable(home.path()), 1);
    }
    QCoreApplication app(argc, argv);
    for (const int entries : kSizes) {
        benchmark::RegisterBenchmark("BM_ListingDecode", BM_ListingDecode)
            ->Arg(entries)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        benchmark::RegisterBenchmark("BM_FileTree", BM_FileTree)
            ->Arg(entries)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(entries > 200'000 ? 2 : 3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!qEnvironmentVariableIsSet("FILE_TREE_BENCH_NO_PEAK")) {
        bench::printPeakTable(QCoreApplication::applicationFilePath(), {200'000, 1'000'000},
                              {"ListingDecode", "FileTree"}, "ms");
    }
    return 0;
}
