// Bulk transfer over TLS on loopback, 512 MiB, against two servers in the
// same run: the in-process emulator and nginx (the floor: the best server
// for the same bytes).
//   Upload:   UploadCoordinator, 8 MiB chunks, hashing and a resume row per
//             chunk, to the emulator; curl PUTting the same 64 chunks on one
//             connection to the emulator (the emulator's own cost) and to
//             nginx (the floor).
//   Download: DownloadAPI::downloadStream from the emulator; curl GET -o of
//             the same bytes from the emulator and from nginx (all to /dev/null).
//   Throttle: 10 MB through a 1 MB/s throttle on the real clock (rate check).
// The client's rows report the main thread's CPU per GiB and its longest
// stall (bench/main_thread_stall.h).

#include "api/download_api.h"
#include "api/upload_api.h"
#include "bench/chunked_put_floor.h"
#include "bench/main_thread_stall.h"
#include "bench/nginx_floor.h"
#include "bench/process_cpu.h"
#include "core/clock.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"
#include "emulator/tls_certificates.h"
#include "persistence/resume_db.h"
#include "upload/upload_coordinator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>

namespace {

using namespace quillborn;

constexpr qint64 kSize = 512LL * 1024 * 1024;
constexpr double kGiB = 1024.0 * 1024 * 1024;
// Downloads go nowhere, for the client and curl alike: on a shared machine the
// page cache's write-back of 512 MiB per round swings the time more than the
// transfer itself.
const QString kDownloadSink = QStringLiteral("/dev/null");

double mainThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The main thread's CPU and longest stall over the timed runs of a client
// benchmark. The stall probe wakes the main thread every 5 ms, and those wakes
// cost about as much CPU as the transfer itself asks of it; so runs alternate:
// even runs measure the CPU without the probe, odd runs measure the stall.
struct MainThreadCost {
    void start() {
        probing = runs++ % 2 == 1;
        if (probing)
            stall.start();
        else
            cpuAtStart = mainThreadCpuSeconds();
    }
    void stop() {
        if (probing) {
            stall.stop();
        } else {
            cpu += mainThreadCpuSeconds() - cpuAtStart;
            ++cpuRuns;
        }
    }
    void report(benchmark::State& state) const {
        const double gib = double(cpuRuns) * double(kSize) / kGiB;
        state.counters["main_cpu_ms_per_GiB"] = cpu * 1000 / gib;
        state.counters["main_stall_ms"] = stall.worstMs();
    }
    MainThreadStall stall;
    double cpu = 0, cpuAtStart = 0;
    int runs = 0, cpuRuns = 0;
    bool probing = false;
};

struct Bench {
    Bench() {
        qputenv("QUILLBORN_EXTRA_CA_FILE", QByteArray::fromStdString(emu.caCertificatePath().string()));
        session = QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                                   QString::fromStdString(emu.accessToken()), std::nullopt};
        folder = QString::fromStdString(emu.createBackupClient("BENCH", "Bench"));
        path = dir.filePath("big.bin");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        QByteArray block(8 * 1024 * 1024, Qt::Uninitialized);
        std::uint64_t x = 88172645463325252ull;
        for (qint64 written = 0; written < kSize; written += block.size()) {
            auto* words = reinterpret_cast<std::uint64_t*>(block.data());
            for (int i = 0; i < block.size() / 8; ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                words[i] = x;
            }
            file.write(block);
        }
        file.close();
        chunks.emplace(path);
        if (nginx.available())
            QFile::link(path, nginx.filesDir() + "/big.bin");
        else
            std::fprintf(stderr, "%s\n", qPrintable(nginx.note()));
    }

    std::shared_ptr<AuthorizedTransport> transport() const {
        return AuthorizedTransport::create([s = session] { return std::optional<QuillbornSession>(s); });
    }

    emulator::EmulatorFixture emu{true};
    emulator::TlsFiles tls = emulator::ensureTlsFiles(emu.caCertificatePath().parent_path());
    bench::NginxFloor nginx{tls.serverCert, tls.serverKey};
    QTemporaryDir dir;
    QuillbornSession session;
    QString folder;
    QString path;
    std::optional<bench::ChunkedPutFloor> chunks;  // the file as curl sends it
    SystemClock clock;
    std::optional<QString> uploadedId;
};

Bench& bench() {
    static Bench instance;
    return instance;
}

// A server's CPU per GiB moved. While curl runs, the process's CPU is the
// in-process emulator's.
void reportServerCpu(benchmark::State& state, const char* name, double seconds) {
    state.counters[name] = seconds * 1000 / (double(state.iterations()) * double(kSize) / kGiB);
}

void runCurl(const QStringList& arguments) {
    QProcess curl;
    curl.start("/usr/bin/curl", arguments);
    curl.waitForFinished(-1);
    if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0)
        qFatal("curl failed: %s", curl.readAllStandardError().constData());
}

// curl PUTting every chunk of the file in turn on one kept-alive connection.
void putChunksWithCurl(const QString& url, const std::function<QStringList(qint64)>& headersFor) {
    Bench& b = bench();
    b.chunks->put(QString::fromStdString(b.emu.caCertificatePath().string()), url, headersFor);
}

void BM_UploadCoordinator(benchmark::State& state) {
    Bench& b = bench();
    const auto resume = std::make_shared<ResumeDB>(b.dir.filePath("resume.sqlite"), b.clock);
    SystemLocalAvailability availability;
    MainThreadCost cost;
    for (auto _ : state) {
        QThreadPool workers;
        UploadAPI api(b.transport(), UploadAPI::makeTransferSession(b.clock), b.clock, workers);
        const auto coordinator = std::make_shared<UploadCoordinator>(
            api, resume, b.clock, std::make_shared<PosixFileSystem>(), workers, availability);
        cost.start();
        const UploadResult result = runAsync(
            coordinator->upload(b.path, b.folder, std::nullopt, CancellationToken::none()), std::chrono::minutes(10));
        cost.stop();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    cost.report(state);
}

// curl sending the coordinator's 64 chunk PUTs (Content-Range, bearer) to a
// fresh upload session of the emulator.
void BM_UploadCurlToEmulator(benchmark::State& state) {
    Bench& b = bench();
    QThreadPool workers;
    UploadAPI api(b.transport(), UploadAPI::makeTransferSession(b.clock), b.clock, workers);
    const CancellationToken noCancel = CancellationToken::none();
    double emulatorCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString id =
            runAsync(api.initialize({"curl.bin", b.folder, kSize, "2024-01-01T00:00:00.000Z", 1}, noCancel));
        const QUrl url = UploadAPI::chunkURL(id, b.session.apiURL);
        state.ResumeTiming();
        const double cpuBefore = bench::processCpuSeconds();
        putChunksWithCurl(url.toString(QUrl::FullyEncoded),
                          [&](qint64 i) { return b.chunks->sessionHeaders(b.session.accessToken, i); });
        emulatorCpu += bench::processCpuSeconds() - cpuBefore;
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    reportServerCpu(state, "emulator_cpu_ms_per_GiB", emulatorCpu);
}

// A floor row: `transfer` moves the file once to or from nginx per iteration;
// skipped with a note when nginx is absent.
void runAgainstNginx(benchmark::State& state, const std::function<void(const QString& baseUrl)>& transfer) {
    Bench& b = bench();
    if (!b.nginx.available()) {
        state.SkipWithError(qPrintable(b.nginx.note()));
        return;
    }
    const double cpuBefore = b.nginx.cpuSeconds();
    for (auto _ : state)
        transfer(b.nginx.baseUrl());
    state.SetBytesProcessed(state.iterations() * kSize);
    reportServerCpu(state, "nginx_cpu_ms_per_GiB", b.nginx.cpuSeconds() - cpuBefore);
}

// The floor: curl sending the same 64 chunks to nginx, each stored as a file.
void BM_UploadCurlToNginx(benchmark::State& state) {
    runAgainstNginx(state, [](const QString& baseUrl) {
        putChunksWithCurl(baseUrl + "/up/chunk-{i}", [](qint64) { return QStringList{}; });
    });
}

QString fileId() {
    Bench& b = bench();
    for (const auto& item : b.emu.server().listTree(b.folder.toStdString()))
        if (item.name == "big.bin")
            return QString::fromStdString(item.id);
    qFatal("run the upload benchmark first");
}

void BM_DownloadStream(benchmark::State& state) {
    Bench& b = bench();
    DownloadAPI api(b.transport(), DownloadAPI::makeTransferSession(b.clock));
    const CancellationToken noCancel = CancellationToken::none();
    const QString id = fileId();
    MainThreadCost cost;
    for (auto _ : state) {
        auto target = std::make_shared<QFile>(kDownloadSink);
        target->open(QIODevice::WriteOnly | QIODevice::Truncate);
        cost.start();
        const auto result = runAsync(api.downloadStream(id, 0, target, {}, noCancel), std::chrono::minutes(10));
        cost.stop();
        if (result.bytesWritten != kSize)
            qFatal("short download");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    cost.report(state);
}

void getWithCurl(const QStringList& extra, const QString& url) {
    Bench& b = bench();
    runCurl(QStringList{"-s", "-S", "-f", "-o", kDownloadSink, "--cacert",
                        QString::fromStdString(b.emu.caCertificatePath().string())}
            + extra + QStringList{url});
}

void BM_DownloadCurlFromEmulator(benchmark::State& state) {
    Bench& b = bench();
    const QString id = fileId();
    double emulatorCpu = 0;
    for (auto _ : state) {
        const double cpuBefore = bench::processCpuSeconds();
        getWithCurl({"-H", "Authorization: Bearer " + b.session.accessToken},
                    b.session.apiURL + "/download/files/" + id);
        emulatorCpu += bench::processCpuSeconds() - cpuBefore;
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    reportServerCpu(state, "emulator_cpu_ms_per_GiB", emulatorCpu);
}

// The floor: curl fetching the same bytes from nginx.
void BM_DownloadCurlFromNginx(benchmark::State& state) {
    runAgainstNginx(state, [](const QString& baseUrl) { getWithCurl({}, baseUrl + "/files/big.bin"); });
}

void BM_Throttle1MBps(benchmark::State& state) {
    SystemClock clock;
    for (auto _ : state) {
        BandwidthThrottle throttle(clock, 1'000'000);
        auto consumeAll = [&]() -> QCoro::Task<void> {
            const CancellationToken noCancel = CancellationToken::none();
            for (qint64 sent = 0; sent < 10'000'000; sent += 65'536)
                co_await throttle.consume(std::min<qint64>(65'536, 10'000'000 - sent), noCancel);
        };
        runAsync(consumeAll(), std::chrono::minutes(1));
    }
    // A full bucket lets the first second's worth through at once, so 10 MB take 9 s.
    state.counters["expected_s"] = 9.0;
}

BENCHMARK(BM_UploadCoordinator)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_UploadCurlToEmulator)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UploadCurlToNginx)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadStream)->Unit(benchmark::kMillisecond)->Iterations(4)->UseRealTime();
BENCHMARK(BM_DownloadCurlFromEmulator)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadCurlFromNginx)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Throttle1MBps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        setenv(var, qPrintable(home.path()), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
