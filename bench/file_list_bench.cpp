// Fetching and decoding a server file list of 200 000 entries from the local
// emulator, next to a plain QJsonDocument parse of the same bytes (the floor).
// Peak memory: the growth of the process's peak resident set during one
// iteration (VmHWM is reset before each iteration through clear_refs).

#include "api/api_client.h"
#include "api/files_api.h"
#include "core/clock.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace quillborn;

constexpr int kFolders = 10'000;
constexpr int kFiles = 190'000;

// Names and dates shaped like a home folder's backup.
const std::string& listing() {
    static const std::string text = [] {
        std::string out = R"({"Dirs":[)";
        out.reserve(48 * 1024 * 1024);
        for (int d = 0; d < kFolders; ++d) {
            if (d) out += ',';
            const std::string parent = d == 0 ? "00000000-0000-0000-0000-000000000000"
                                              : "d0000000-0000-0000-0000-" + std::to_string(100000000000 + (d - 1) / 10);
            out += R"({"I":"d0000000-0000-0000-0000-)" + std::to_string(100000000000 + d) + R"(","P":")" + parent +
                   R"(","N":"Folder )" + std::to_string(d) +
                   R"(","C":"2024-01-02T03:04:05.123Z","L":"2024-01-02T03:04:05.123Z","M":"2024-01-02T03:04:05.123Z","A":16})";
        }
        out += R"(],"Files":[)";
        for (int f = 0; f < kFiles; ++f) {
            if (f) out += ',';
            out += R"({"I":"f0000000-0000-0000-0000-)" + std::to_string(100000000000 + f) +
                   R"(","D":"d0000000-0000-0000-0000-)" + std::to_string(100000000000 + f % kFolders) +
                   R"(","S":)" + std::to_string(1000 + f * 7) + R"(,"N":"Document )" + std::to_string(f) +
                   R"( final.pdf","C":"2024-01-02T03:04:05.1234567Z","L":"2024-01-02T03:04:05.123Z","M":"2024-05-06T07:08:09Z","A":32})";
        }
        out += "]}";
        return out;
    }();
    return text;
}

long kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return 0;
}

void resetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct PeakMeter {
    long base = 0;
    long peak = 0;
    void start() {
        resetPeak();
        base = kib("VmRSS");
    }
    void stop() { peak = std::max(peak, kib("VmHWM") - base); }
    void report(benchmark::State& state) const {
        state.counters["peak_MiB"] = double(peak) / 1024.0;
    }
};

void BM_QJsonDocumentParse(benchmark::State& state) {
    const QByteArray bytes = QByteArray::fromStdString(listing());
    PeakMeter meter;
    for (auto _ : state) {
        meter.start();
        QJsonDocument doc = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(doc);
        meter.stop();
    }
    meter.report(state);
    state.counters["bytes_MiB"] = double(bytes.size()) / (1024.0 * 1024.0);
}

void BM_DecodeFileList(benchmark::State& state) {
    const QByteArray bytes = QByteArray::fromStdString(listing());
    PeakMeter meter;
    for (auto _ : state) {
        meter.start();
        BackupFilelistResponse list = BackupFilelistResponse::decode(bytes);
        benchmark::DoNotOptimize(list);
        meter.stop();
    }
    meter.report(state);
}

void BM_FetchAndDecodeFileList(benchmark::State& state) {
    emulator::EmulatorFixture emu;
    SystemClock clock;
    const QuillbornSession session{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                                   QString::fromStdString(emu.accessToken()), std::nullopt};
    auto client = APIClient::create(AuthorizedTransport::create([&] { return session; }),
                                    APIClient::makeDefaultSession(clock), clock);
    emulator::Fault reply;
    reply.method = "GET";
    reply.path = "/client/filelist/*";
    reply.status = 200;
    reply.body = listing();
    reply.times = 1'000'000;
    emu.queueFault(reply);
    PeakMeter meter;
    for (auto _ : state) {
        meter.start();
        BackupFilelistResponse list = runAsync(
            [](std::shared_ptr<APIClient> c) -> QCoro::Task<BackupFilelistResponse> {
                FilesAPI files(c);
                const CancellationToken noCancel = CancellationToken::none();
                co_return co_await files.backupFilelist(QStringLiteral("root"), noCancel);
            }(client),
            std::chrono::minutes(5));
        if (list.files.size() != kFiles) {
            state.SkipWithError("wrong entry count");
        }
        benchmark::DoNotOptimize(list);
        meter.stop();
    }
    meter.report(state);
}

void BM_FetchOnly(benchmark::State& state) {
    emulator::EmulatorFixture emu;
    emulator::Fault reply;
    reply.method = "GET";
    reply.path = "/client/filelist/*";
    reply.status = 200;
    reply.body = listing();
    reply.times = 1'000'000;
    emu.queueFault(reply);
    SystemClock clock;
    HttpSession session(APIClient::bulkSessionOptions(), clock);
    const CancellationToken noCancel = CancellationToken::none();
    const HttpStreamHandlers noStreaming;
    for (auto _ : state) {
        HttpRequest request;
        request.url = QUrl(QString::fromStdString(emu.apiUrl() + "/client/filelist/root"));
        if (state.range(0)) request.setHeader("Accept-Encoding", "identity");
        HttpResponse r = runAsync(session.send(request, noCancel, noStreaming), std::chrono::minutes(5));
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FetchOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_QJsonDocumentParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DecodeFileList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FetchAndDecodeFileList)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        setenv(var, qPrintable(home.path()), 1);
    }
    QCoreApplication app(argc, argv);
    listing();  // built once, outside the measurements
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
