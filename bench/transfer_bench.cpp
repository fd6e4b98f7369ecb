// Bulk transfer against the emulator on loopback (TLS), next to curl moving the
// same bytes to the same endpoints (the floor):
//   Upload:   UploadCoordinator, 512 MiB in 8 MiB chunks, hashing as it goes,
//             vs curl PUTting the file in one request to a fresh upload session.
//   Download: DownloadAPI::downloadStream into a file vs curl GET -o.
//   Throttle: 10 MB through a 1 MB/s throttle on the real clock (rate check).

#include "api/download_api.h"
#include "api/upload_api.h"
#include "bench/main_thread_stall.h"
#include "core/clock.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"
#include "persistence/resume_db.h"
#include "upload/upload_coordinator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace quillborn;

constexpr qint64 kSize = 512LL * 1024 * 1024;

struct Bench {
    Bench()
    {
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
                x ^= x << 13; x ^= x >> 7; x ^= x << 17;
                words[i] = x;
            }
            file.write(block);
        }
    }

    std::shared_ptr<AuthorizedTransport> transport() const
    {
        return AuthorizedTransport::create([s = session] { return std::optional<QuillbornSession>(s); });
    }

    QStringList curlBase() const
    {
        return {"-s", "-S", "-f", "-o", "/dev/null", "--cacert", QString::fromStdString(emu.caCertificatePath().string()),
                "-H", "Authorization: Bearer " + session.accessToken};
    }

    emulator::EmulatorFixture emu{true};
    QTemporaryDir dir;
    QuillbornSession session;
    QString folder;
    QString path;
    SystemClock clock;
    std::optional<QString> uploadedId;
};

Bench& bench()
{
    static Bench instance;
    return instance;
}

void runCurl(const QStringList& arguments)
{
    QProcess curl;
    curl.start("/usr/bin/curl", arguments);
    curl.waitForFinished(-1);
    if (curl.exitCode() != 0)
        qFatal("curl failed: %s", curl.readAllStandardError().constData());
}

void BM_UploadCoordinator(benchmark::State& state)
{
    Bench& b = bench();
    const auto resume = std::make_shared<ResumeDB>(b.dir.filePath("resume.sqlite"), b.clock);
    SystemLocalAvailability availability;
    MainThreadStall stall;
    for (auto _ : state) {
        UploadAPI api(b.transport(), UploadAPI::makeTransferSession(b.clock), b.clock);
        QThreadPool workers;
        const auto coordinator = std::make_shared<UploadCoordinator>(api, resume, b.clock,
                                                                     std::make_shared<PosixFileSystem>(), workers, availability);
        stall.start();
        const UploadResult result = runAsync(coordinator->upload(b.path, b.folder, std::nullopt, CancellationToken::none()),
                                             std::chrono::minutes(10));
        stall.stop();
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * kSize);
    state.counters["main_stall_ms"] = stall.worstMs();
}

void BM_UploadCurl(benchmark::State& state)
{
    Bench& b = bench();
    UploadAPI api(b.transport(), UploadAPI::makeTransferSession(b.clock), b.clock);
    const CancellationToken noCancel = CancellationToken::none();
    for (auto _ : state) {
        state.PauseTiming();
        const QString id = runAsync(api.initialize({"curl.bin", b.folder, kSize, "2024-01-01T00:00:00.000Z", 1}, noCancel));
        const QUrl url = UploadAPI::chunkURL(id, b.session.apiURL);
        state.ResumeTiming();
        runCurl(b.curlBase() + QStringList{"-X", "PUT", "-H", "Content-Type: application/octet-stream", "-H",
                                           QStringLiteral("Content-Range: bytes 0-%1/%2").arg(kSize - 1).arg(kSize),
                                           "--data-binary", "@" + b.path, url.toString(QUrl::FullyEncoded)});
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

QString fileId()
{
    Bench& b = bench();
    for (const auto& item : b.emu.server().listTree(b.folder.toStdString()))
        if (item.name == "big.bin")
            return QString::fromStdString(item.id);
    qFatal("run the upload benchmark first");
}

void BM_DownloadStream(benchmark::State& state)
{
    Bench& b = bench();
    DownloadAPI api(b.transport(), DownloadAPI::makeTransferSession(b.clock));
    const CancellationToken noCancel = CancellationToken::none();
    const QString id = fileId();
    for (auto _ : state) {
        auto target = std::make_shared<QFile>(b.dir.filePath("down.bin"));
        target->open(QIODevice::WriteOnly | QIODevice::Truncate);
        const auto result = runAsync(api.downloadStream(id, 0, target, {}, noCancel), std::chrono::minutes(10));
        if (result.bytesWritten != kSize)
            qFatal("short download");
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_DownloadCurl(benchmark::State& state)
{
    Bench& b = bench();
    const QString id = fileId();
    for (auto _ : state) {
        QStringList args = b.curlBase();
        args[args.indexOf("/dev/null")] = b.dir.filePath("curl-down.bin");
        runCurl(args + QStringList{b.session.apiURL + "/download/files/" + id});
    }
    state.SetBytesProcessed(state.iterations() * kSize);
}

void BM_Throttle1MBps(benchmark::State& state)
{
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

BENCHMARK(BM_UploadCoordinator)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UploadCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadStream)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DownloadCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Throttle1MBps)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        setenv(var, qPrintable(home.path()), 1);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
