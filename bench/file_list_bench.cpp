// Decoding a server file list of 200 000 and 1 000 000 entries:
//   SimdjsonFloor    - simdjson's own full parse of the bytes (DOM), the floor;
//   QJsonDocument    - the reader before FileListing: a QJsonDocument, then
//                      one record of QStrings per entry;
//   FileListing      - the strict on-demand decode into the compact listing;
//   FilelistResponse - the same, then converted into QString records.
// And, at 200 000 entries, the whole call through the local emulator.
//
// Peak memory is measured per case in a fresh process (this program started
// again with --peak): the growth of its peak resident set over its size
// before the reply was built, the reply itself included. The peak is VmHWM,
// reset through /proc/self/clear_refs at the start: getrusage's maxrss is
// inherited through fork and exec, so a child started by this process would
// report this process's peak. Printed after the timings as a table.

#include "api/api_client.h"
#include "api/file_listing.h"
#include "api/files_api.h"
#include "api/testing/qjson_file_list_reader.h"
#include "bench/file_list_shape.h"
#include "bench/peak_table.h"
#include "bench/process_memory.h"
#include "core/clock.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

namespace {

using namespace quillborn;

// A reply as the HTTP session hands it over: one unshared buffer of its own.
QByteArray freshReply(const QByteArray& bytes) {
    return QByteArray(bytes.constData(), bytes.size());
}

// Padded in place, as FileListing::decode does.
std::size_t simdjsonParse(QByteArray bytes) {
    bytes.reserve(bytes.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    simdjson::dom::parser parser;
    const simdjson::padded_string_view padded(bytes.constData(), std::size_t(bytes.size()),
                                              std::size_t(bytes.capacity()));
    simdjson::dom::element root = parser.parse(padded);
    simdjson::dom::array files = root["Files"];
    return files.size();
}

std::size_t decodeCase(const std::string& name, QByteArray reply) {
    if (name == "SimdjsonFloor") {
        return simdjsonParse(std::move(reply));
    }
    if (name == "QJsonDocument") {
        return std::size_t(quillborn::testing::readFileListWithQJson(reply).files.size());
    }
    if (name == "FileListing") {
        return FileListing::decode(std::move(reply)).files().size();
    }
    return std::size_t(BackupFilelistResponse::decode(reply).files.size());
}

const char* const kCases[] = {"SimdjsonFloor", "QJsonDocument", "FileListing", "FilelistResponse"};
constexpr int kSizes[] = {200'000, 1'000'000};

void BM_Decode(benchmark::State& state, std::string name) {
    const QByteArray& bytes = bench::sharedListing(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray reply = freshReply(bytes);
        state.ResumeTiming();
        benchmark::DoNotOptimize(decodeCase(name, std::move(reply)));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["reply_MiB"] = double(bytes.size()) / (1024.0 * 1024.0);
}

void BM_FetchAndDecodeFileList(benchmark::State& state) {
    const int entries = int(state.range(0));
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
    reply.body = bench::sharedListing(entries).toStdString();
    reply.times = 1'000'000;
    emu.queueFault(reply);
    for (auto _ : state) {
        FileListing list = runAsync(
            [](std::shared_ptr<APIClient> c) -> QCoro::Task<FileListing> {
                FilesAPI files(c);
                const CancellationToken noCancel = CancellationToken::none();
                co_return co_await files.fileListing(QStringLiteral("root"), noCancel);
            }(client),
            std::chrono::minutes(5));
        if (list.entryCount() != entries) {
            state.SkipWithError("wrong entry count");
        }
        benchmark::DoNotOptimize(list);
    }
}

// In the fresh process: build the reply, decode it once, print
// "<peak growth KiB> <reply bytes> <decode ms>".
int measurePeak(const std::string& name, int entries) {
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM := VmRSS
    const long before = bench::statusKiB("VmRSS");
    QByteArray reply = bench::makeListing(entries);
    reply.squeeze();
    const qsizetype size = reply.size();
    QElapsedTimer timer;
    timer.start();
    const std::size_t files = decodeCase(name, std::move(reply));
    const qint64 ms = timer.elapsed();
    std::printf("%ld %lld %lld %zu\n", bench::statusKiB("VmHWM") - before, (long long)size, (long long)ms, files);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0) {
        return measurePeak(argv[2], std::atoi(argv[3]));
    }
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        setenv(var, qPrintable(home.path()), 1);
    }
    QCoreApplication app(argc, argv);
    for (const char* name : kCases) {
        for (const int entries : kSizes) {
            benchmark::RegisterBenchmark((std::string("BM_Decode/") + name).c_str(), BM_Decode, std::string(name))
                ->Arg(entries)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(entries > 200'000 ? 2 : 5);
        }
    }
    benchmark::RegisterBenchmark("BM_FetchAndDecodeFileList", BM_FetchAndDecodeFileList)
        ->Arg(200'000)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::printPeakTable(QCoreApplication::applicationFilePath(), {200'000, 1'000'000},
                          {"SimdjsonFloor", "QJsonDocument", "FileListing", "FilelistResponse"}, "decode ms");
    return 0;
}
