// Restore against the emulator on loopback (TLS), next to curl fetching the
// same bytes from the same server (the floor):
//   Small files: RestoreEngine restoring 10 000 files of 1 KiB (5 downloads at
//                once) vs one curl run fetching the same files 5 at a time.
//   Big file:    RestoreEngine restoring one 1 GiB file vs curl GET -o.
//   Floors of the small-file restore: DownloadAPI alone, coordinators
//                without the engine, and the resume-row traffic alone.
// Each round restores into a fresh, empty folder. The engine gets an
// unlimited throttle object, as the service's restore handler gives it; the
// CPU column is the main thread's, main_stall_ms its longest stall and
// main_preempted (big file) how often per round the kernel took the CPU from
// it while it could run. cpu_us_per_file is the CPU of every thread of the
// process (the in-process emulator's included) plus that of curl's runs, per
// file: on the two cores the runs are pinned to, that is what sets the pace;
// the us_ counters split it by thread (RoundCpu).
// RESTORE_BENCH_SMALL_FILES sets the small-file count (10 000), for a
// shorter run under a profiler; RESTORE_BENCH_CURL the program run as curl.

#include "api/download_api.h"
#include "api/files_api.h"
#include "bench/bench_main.h"
#include "bench/main_thread_stall.h"
#include "bench/process_cpu.h"
#include "core/clock.h"
#include "core/shared_task.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"
#include "persistence/resume_db.h"
#include "persistence/state_db.h"
#include "restore/restore_engine.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace {

using namespace quillborn;

const int kSmallFiles = [] {
    const int count = qEnvironmentVariableIntValue("RESTORE_BENCH_SMALL_FILES");
    return count > 0 ? count : 10'000;
}();
constexpr qint64 kSmallSize = 1024;
constexpr qint64 kBigSize = 1024LL * 1024 * 1024;
constexpr int kParallel = 5;  // the service's default

// RESTORE_BENCH_CURL runs another program in curl's place with curl's
// arguments, such as a script that runs curl under a profiler.
QString curlProgram() {
    const QString asked = qEnvironmentVariable("RESTORE_BENCH_CURL");
    return asked.isEmpty() ? QStringLiteral("/usr/bin/curl") : asked;
}

struct Bench {
    Bench() {
        qputenv("QUILLBORN_EXTRA_CA_FILE", QByteArray::fromStdString(emu.caCertificatePath().string()));
        session = QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                                   QString::fromStdString(emu.accessToken()), std::nullopt};
        root = emu.createBackupClient("BENCH", "Bench");
        resumeDB = std::make_shared<ResumeDB>(dir.filePath("resume.sqlite"), clock);
        stateDB = std::make_shared<StateDB>(
            dir.filePath("state.sqlite"),
            StateDBOptions{.clock = clock, .homeFolder = [home = dir.path()] { return home; }});
        emulatorThreads = bench::threadIds();
        emulatorThreads.erase(long(::getpid()));
    }

    // The folders are filled on first use, so a run of one benchmark pays
    // only for its own data.
    const std::string& small() {
        if (smallFolder.empty()) {
            smallFolder = emu.createFolder(root, "small");
            const std::string body(kSmallSize, 's');
            for (int i = 0; i < kSmallFiles; ++i) {
                const std::string name = "f" + std::to_string(i) + ".txt";
                smallIds.append(QString::fromStdString(emu.server().putFile(emu.sub(), smallFolder, name, body)));
                smallNames.append(QString::fromStdString(name));
            }
            // A mark for a profiler attached after the set-up.
            std::fprintf(stderr, "restore_bench: %d small files in place\n", kSmallFiles);
        }
        return smallFolder;
    }

    const std::string& big() {
        if (bigFolder.empty()) {
            bigFolder = emu.createFolder(root, "big");
            std::string bytes(kBigSize, '\0');
            std::uint64_t x = 88172645463325252ull;
            auto* words = reinterpret_cast<std::uint64_t*>(bytes.data());
            for (qint64 i = 0; i < kBigSize / 8; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                words[i] = x;
            }
            bigId = QString::fromStdString(emu.server().putFile(emu.sub(), bigFolder, "big.bin", bytes));
        }
        return bigFolder;
    }

    SessionProvider provider() const {
        return [s = session] { return std::optional<QuillbornSession>(s); };
    }

    // A fresh, empty destination for one round; the previous round's is
    // removed, outside the timing (10 000 files take a while to delete).
    QString freshDestination(benchmark::State& state) {
        state.PauseTiming();
        const QString path = freshDestination();
        state.ResumeTiming();
        return path;
    }
    QString freshDestination() {
        const QString path = dir.filePath(QStringLiteral("dest-%1").arg(++rounds));
        QDir(dir.filePath(QStringLiteral("dest-%1").arg(rounds - 1))).removeRecursively();
        return path;
    }

    RestoreSummary restore(const std::string& folder, const QString& destination) {
        const auto transport = AuthorizedTransport::create(provider());
        DownloadAPI downloads(transport, DownloadAPI::makeTransferSession(clock));
        auto files =
            std::make_shared<FilesAPI>(APIClient::create(transport, APIClient::makeDefaultSession(clock), clock));
        auto coordinator = RestoreCoordinator::create(downloads, resumeDB, clock, workers);
        const std::shared_ptr<RestoreEngine> engine =
            RestoreEngine::create(files, coordinator, downloads, resumeDB, stateDB, clock, workers);
        engine->setMaxConcurrentDownloads(kParallel);
        // As the service's restore handler: a throttle object always, unlimited here.
        const auto unlimited = std::make_shared<BandwidthThrottle>(clock, 0);
        engine->setDownloadThrottle(unlimited);
        const QStringList selected{QString::fromStdString(folder)};
        return runAsync(engine->run("BENCH", QString::fromStdString(root), destination, selected),
                        std::chrono::minutes(10));
    }

    void curl(const QStringList& arguments) {
        QProcess process;
        process.start(curlProgram(), QStringList{"-s", "-S", "-f", "--cacert",
                                                 QString::fromStdString(emu.caCertificatePath().string()), "-H",
                                                 "Authorization: Bearer " + session.accessToken}
                                         + arguments);
        process.waitForFinished(-1);
        if (process.exitCode() != 0)
            qFatal("curl failed: %s", process.readAllStandardError().constData());
    }

    QString url(const QString& id) const { return session.apiURL + "/download/files/" + id; }

    emulator::EmulatorFixture emu{true};
    QTemporaryDir dir;
    QuillbornSession session;
    std::string root, smallFolder, bigFolder;
    QStringList smallIds, smallNames;
    QString bigId;
    SystemClock clock;
    QThreadPool workers;
    std::shared_ptr<ResumeDB> resumeDB;
    std::shared_ptr<StateDB> stateDB;
    int rounds = 0;
    std::set<long> emulatorThreads;  // besides the main thread, the threads the set-up started
};

Bench& bench() {
    static Bench instance;
    return instance;
}

// On-CPU nanoseconds of each live thread of this process, with its name.
std::map<long, std::pair<std::string, double>> threadTimes() {
    std::map<long, std::pair<std::string, double>> times;
    for (const long tid : bench::threadIds()) {
        std::ifstream schedstat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
        double ns = 0;
        schedstat >> ns;
        times[tid] = {bench::threadName(tid), ns};
    }
    return times;
}

double processCpuNs() {
    timespec self{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &self);
    return double(self.tv_sec) * 1e9 + double(self.tv_nsec);
}

double childrenCpuNs() {
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    return (double(children.ru_utime.tv_sec + children.ru_stime.tv_sec) * 1e6
            + double(children.ru_utime.tv_usec + children.ru_stime.tv_usec))
           * 1e3;
}

// The CPU of the timed parts of a benchmark's rounds, split by thread: the
// main thread, Qt's pool (workers and the databases' threads), the threads
// the set-up started (the emulator's), the rest of the process (such as a
// transfer session's thread) and curl's runs.
class RoundCpu {
public:
    explicit RoundCpu(const std::set<long>& emulatorThreads) : emulator_(emulatorThreads) {}

    void start() {
        atStart_ = threadTimes();
        processAtStart_ = processCpuNs();
        childrenAtStart_ = childrenCpuNs();
    }
    void stop() {
        const double process = processCpuNs() - processAtStart_;
        children_ += childrenCpuNs() - childrenAtStart_;
        const long mainThread = long(::getpid());
        double known = 0;
        for (const auto& [tid, now] : threadTimes()) {
            const auto before = atStart_.find(tid);
            if (before == atStart_.end())
                continue;
            const double spent = now.second - before->second.second;
            if (tid == mainThread)
                main_ += spent;
            else if (before->second.first == "Thread (pooled)")
                pool_ += spent;
            else if (emulator_.contains(tid))
                lasting_ += spent;
            else
                continue;
            known += spent;
        }
        rest_ += process - known;
        total_ += process;
    }
    void report(benchmark::State& state, int filesPerRound) const {
        const double files = double(filesPerRound) * double(state.iterations());
        const auto perFile = [files](double ns) { return ns / 1e3 / files; };
        state.counters["cpu_us_per_file"] = perFile(total_ + children_);
        state.counters["us_main"] = perFile(main_);
        state.counters["us_pool"] = perFile(pool_);
        state.counters["us_emulator"] = perFile(lasting_);
        state.counters["us_round_threads"] = perFile(rest_);
        if (children_ > 0)
            state.counters["us_curl"] = perFile(children_);
    }

private:
    const std::set<long>& emulator_;
    std::map<long, std::pair<std::string, double>> atStart_;
    double processAtStart_ = 0;
    double childrenAtStart_ = 0;
    double total_ = 0, children_ = 0, main_ = 0, pool_ = 0, lasting_ = 0, rest_ = 0;
};

void BM_RestoreSmallFiles(benchmark::State& state) {
    Bench& b = bench();
    b.small();
    MainThreadStall stall;
    RoundCpu cpu(b.emulatorThreads);
    for (auto _ : state) {
        const QString destination = b.freshDestination(state);
        stall.start();
        cpu.start();
        const RestoreSummary summary = b.restore(b.small(), destination);
        cpu.stop();
        stall.stop();
        if (summary.downloaded != kSmallFiles)
            qFatal("restored %d of %d", summary.downloaded, kSmallFiles);
    }
    state.counters["main_stall_ms"] = stall.worstMs();
    cpu.report(state, kSmallFiles);
    state.counters["files_per_s"] =
        benchmark::Counter(double(kSmallFiles) * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * kSmallFiles * kSmallSize);
}

void BM_CurlSmallFiles(benchmark::State& state) {
    Bench& b = bench();
    b.small();
    RoundCpu cpu(b.emulatorThreads);
    for (auto _ : state) {
        const QString dest = b.freshDestination(state);
        cpu.start();
        QDir().mkpath(dest);
        QFile config(b.dir.filePath("curl-small.conf"));
        config.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (int i = 0; i < kSmallFiles; ++i)
            config.write(QStringLiteral("url = \"%1\"\noutput = \"%2/%3\"\n")
                             .arg(b.url(b.smallIds[i]), dest, b.smallNames[i])
                             .toUtf8());
        config.close();
        b.curl({"--parallel", "--parallel-max", QString::number(kParallel), "-K", config.fileName()});
        cpu.stop();
    }
    cpu.report(state, kSmallFiles);
    state.counters["files_per_s"] =
        benchmark::Counter(double(kSmallFiles) * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * kSmallFiles * kSmallSize);
}

void BM_RestoreBigFile(benchmark::State& state) {
    Bench& b = bench();
    b.big();
    MainThreadStall stall;
    for (auto _ : state) {
        const QString destination = b.freshDestination(state);
        stall.start();
        const RestoreSummary summary = b.restore(b.big(), destination);
        stall.stop();
        if (summary.downloaded != 1)
            qFatal("the big file was not restored");
    }
    state.counters["main_stall_ms"] = stall.worstMs();
    state.counters["main_preempted"] = double(stall.preempted()) / double(state.iterations());
    state.SetBytesProcessed(state.iterations() * kBigSize);
}

void BM_CurlBigFile(benchmark::State& state) {
    Bench& b = bench();
    b.big();
    for (auto _ : state) {
        const QString dest = b.freshDestination(state);
        QDir().mkpath(dest);
        b.curl({"-o", dest + "/big.bin", b.url(b.bigId)});
    }
    state.SetBytesProcessed(state.iterations() * kBigSize);
}

// Runs chain(first) for first = 0 .. kParallel - 1 at once (each takes every
// kParallel-th file from its first) and waits for all of them.
void runChains(const std::function<QCoro::Task<void>(int first)>& chain) {
    const auto all = [&chain]() -> QCoro::Task<void> {
        std::vector<SharedTask<void>> chains;
        for (int c = 0; c < kParallel; ++c)
            chains.emplace_back(chain(c));
        for (const auto& running : chains)
            co_await running.result(CancellationToken::none());
    };
    runAsync(all(), std::chrono::minutes(10));
}

// Coordinators alone: one RestoreCoordinator per file, 5 chains at once, no engine.
void BM_CoordinatorsSmallFiles(benchmark::State& state) {
    Bench& b = bench();
    b.small();
    const auto chain = [](const DownloadAPI* api, Bench* bench, QString dest, int first) -> QCoro::Task<void> {
        for (int i = first; i < kSmallFiles; i += kParallel) {
            auto coordinator = RestoreCoordinator::create(*api, bench->resumeDB, bench->clock, bench->workers);
            const QString id = bench->smallIds[i];
            const QString path = dest + QLatin1Char('/') + bench->smallNames[i];
            const QString client = QStringLiteral("BENCH");
            const CancellationToken uncancellable = CancellationToken::none();
            co_await coordinator->restore(id, path, client, kSmallSize, uncancellable);
        }
    };
    for (auto _ : state) {
        const auto transport = AuthorizedTransport::create(b.provider());
        const DownloadAPI downloads(transport, DownloadAPI::makeTransferSession(b.clock));
        const QString dest = b.freshDestination(state);
        QDir().mkpath(dest);
        runChains([&](int first) { return chain(&downloads, &b, dest, first); });
    }
    state.counters["files_per_s"] =
        benchmark::Counter(double(kSmallFiles) * state.iterations(), benchmark::Counter::kIsRate);
}

// The resume-row traffic of the small-file restore alone: per file the
// coordinator's read, save, validators, offset and delete, 5 files at once.
void BM_ResumeRowsOfSmallFiles(benchmark::State& state) {
    Bench& b = bench();
    const auto oneFile = [](ResumeDB* db, QString path) -> QCoro::Task<void> {
        const std::optional<ResumableDownload> earlier = co_await db->loadDownload(path);
        ResumableDownload row;
        row.localPath = path;
        row.serverFileId = QStringLiteral("id-") + path;
        row.serverSize = kSmallSize;
        row.sourceClientId = QStringLiteral("BENCH");
        row.workPath = path + QStringLiteral(".partial");
        co_await db->saveDownload(row);
        const std::optional<QString> etag = QStringLiteral("\"e\"");
        const std::optional<QString> date = QStringLiteral("Mon, 04 Mar 2024 05:06:07 GMT");
        co_await db->updateDownloadValidators(path, etag, date);
        co_await db->updateDownloadOffset(path, kSmallSize);
        co_await db->deleteDownload(path);
    };
    const auto chain = [oneFile](ResumeDB* db, int first) -> QCoro::Task<void> {
        for (int i = first; i < kSmallFiles; i += kParallel) {
            const QString path = QStringLiteral("/dest/f%1.txt").arg(i);
            co_await oneFile(db, path);
        }
    };
    for (auto _ : state) {
        runChains([&](int first) { return chain(b.resumeDB.get(), first); });
    }
    state.counters["files_per_s"] =
        benchmark::Counter(double(kSmallFiles) * state.iterations(), benchmark::Counter::kIsRate);
}

// The download path alone: the same 10 000 files streamed by DownloadAPI
// into plain files, 5 at a time, without coordinators, rows or moves.
void BM_DownloadStreamSmallFiles(benchmark::State& state) {
    Bench& b = bench();
    b.small();
    const auto chain = [](const DownloadAPI* api, const Bench* bench, QString dest, int first) -> QCoro::Task<void> {
        for (int i = first; i < kSmallFiles; i += kParallel) {
            auto file = std::make_shared<QFile>(dest + QLatin1Char('/') + bench->smallNames[i]);
            file->open(QIODevice::WriteOnly);
            const QString id = bench->smallIds[i];
            const DownloadAPI::StreamOptions options;
            co_await api->downloadStream(id, 0, file, options, CancellationToken::none());
        }
    };
    RoundCpu cpu(b.emulatorThreads);
    for (auto _ : state) {
        const auto transport = AuthorizedTransport::create(b.provider());
        const DownloadAPI downloads(transport, DownloadAPI::makeTransferSession(b.clock));
        const QString dest = b.freshDestination(state);
        cpu.start();
        QDir().mkpath(dest);
        runChains([&](int first) { return chain(&downloads, &b, dest, first); });
        cpu.stop();
    }
    cpu.report(state, kSmallFiles);
    state.counters["files_per_s"] =
        benchmark::Counter(double(kSmallFiles) * state.iterations(), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * kSmallFiles * kSmallSize);
}

// Interleaved so that load on the machine falls on both sides alike.
BENCHMARK(BM_RestoreSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadStreamSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CoordinatorsSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ResumeRowsOfSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RestoreBigFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlBigFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return quillborn::bench::runBenchmarks(argc, argv, {.privateHome = true});
}
