// A first backup through BackupEngine against the in-process emulator (TLS on
// loopback), each iteration for a fresh backup client so every file is new:
//   SmallFiles: 10 000 files of 4 KiB in 100 folders (index, 100 folder
//               creations, 10 000 resumable uploads, sidecar).
//   UnchangedBackupSmallFiles: the same folder again for a client that has
//               backed it up (the index pass finds nothing to send).
//   OneLargeFile: one 1 GiB file.
//   UploadCoordinator: the same 1 GiB file through a bare UploadCoordinator
//               (what the transfer benchmark measures), in the same run, as
//               the reference rate for the large file.
//   CurlSmallFiles: the floor of SmallFiles: curl sending the two requests
//               the client sends per file (open the upload session, PUT its
//               one chunk from the file) for the same 10 000 files into the
//               same 100 folders, 5 at a time on kept-alive connections: one
//               curl run opening every session, one sending every chunk.
// Counters: files/s, MB/s, HTTP requests per run, and the client's CPU per file: the process's CPU
// time minus that of the emulator's threads (taken when it started; any
// thread it starts later is counted as the client's, so the figure errs high).

#include "api/api_client.h"
#include "api/authorized_transport.h"
#include "api/files_api.h"
#include "api/upload_api.h"
#include "bench/bench_main.h"
#include "bench/process_cpu.h"
#include "bench/small_files_curl_floor.h"
#include "core/clock.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"
#include "engine/backup_engine.h"
#include "indexer/indexer.h"
#include "persistence/path_translator.h"
#include "persistence/resume_db.h"
#include "persistence/state_db.h"
#include "upload/upload_coordinator.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace quillborn;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;
constexpr qint64 kSmallSize = 4096;
constexpr qint64 kLargeSize = 1024LL * 1024 * 1024;
using namespace quillborn::bench;

struct Bench {
    Bench() {
        session = QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                                   QString::fromStdString(emu.accessToken()), std::nullopt};
        ca = QString::fromStdString(emu.caCertificatePath().string());
        // The emulator starts its worker pool just after it begins to listen;
        // wait for it before telling its threads from ours.
        for (int i = 0; i < 500 && threadIds().size() < kEmulatorWorkers; ++i) {
            ::usleep(10'000);
        }
        emulatorThreads = threadIds();
        emulatorThreads.erase(::getpid());  // the main thread is ours

        HttpSessionOptions options = APIClient::defaultSessionOptions();
        options.extraCaCertificatesFile = ca;
        transport = AuthorizedTransport::create([this] { return session; });
        client = APIClient::create(transport, std::make_shared<HttpSession>(options, clock), clock);
        files = std::make_shared<FilesAPI>(client);
        uploads = std::make_shared<UploadAPI>(transport, UploadAPI::makeTransferSession(clock, ca), clock, workers);

        smallRoot = trees.filePath("Small");
        writeSmallFileTree(smallRoot, kFolders, kFilesPerFolder, kSmallSize);
        largeRoot = trees.filePath("Large");
        QDir().mkpath(largeRoot);
        writeFile(largeRoot + "/big.bin", kLargeSize, 42);
    }

    double emulatorCpuSeconds() const {
        double total = 0;
        for (long tid : emulatorThreads) {
            total += threadCpuSeconds(tid);
        }
        return total;
    }
    double clientCpuSeconds() const { return processCpuSeconds() - emulatorCpuSeconds(); }

    // Where the client's CPU went, by thread name (live threads only).
    void printClientThreads() const {
        std::map<std::string, double> byName;
        for (long tid : threadIds()) {
            if (!emulatorThreads.count(tid)) {
                byName[threadName(tid)] += threadCpuSeconds(tid);
            }
        }
        double emulator = emulatorCpuSeconds();
        std::fprintf(stderr, "emulator threads (%zu): %.2f s CPU\n", emulatorThreads.size(), emulator);
        for (const auto& [name, seconds] : byName) {
            std::fprintf(stderr, "client thread %-20s %.2f s CPU\n", name.c_str(), seconds);
        }
    }

    // A backup client of its own with its databases and one selection.
    struct Client {
        QString id;
        QString folderId;
        std::unique_ptr<QTemporaryDir> data = std::make_unique<QTemporaryDir>();
        std::shared_ptr<StateDB> db;
        std::shared_ptr<ResumeDB> resume;
        std::shared_ptr<Indexer> indexer;
    };

    std::unique_ptr<Client> newClient(const QString& root) {
        auto client = std::make_unique<Client>();
        client->id = QStringLiteral("BENCH-%1").arg(++clients);
        client->folderId =
            QString::fromStdString(emu.createBackupClient(client->id.toStdString(), client->id.toStdString()));
        const QString home = QDir::homePath();
        StateDBOptions dbOptions{.clock = clock, .homeFolder = [home] { return home; }};
        client->db = std::make_shared<StateDB>(client->data->filePath("state.sqlite"), dbOptions);
        client->resume = std::make_shared<ResumeDB>(client->data->filePath("resume.sqlite"), clock);
        runAsync(client->db->addSelection(root, client->id, std::nullopt, clock.now()));
        client->indexer = std::make_shared<Indexer>(files, client->db, client->id, client->folderId, client->id,
                                                    WalkEnvironment::system(clock, workers, hashing));
        client->indexer->setPathTranslator(std::make_shared<PathTranslator>(client->db, client->id));
        return client;
    }

    // One run of the engine for `client`.
    BackupSummary backUp(Client& client, int parallel) {
        auto resume = client.resume;
        BackupEngine::Collaborators c;
        c.filesAPI = files;
        c.stateDB = client.db;
        c.indexer = client.indexer;
        c.uploadCoordinator =
            std::make_shared<UploadCoordinator>(*uploads, resume, clock, fileSystem, workers, availability);
        c.uploadAPI = uploads;
        c.makeCoordinator = [this, resume] {
            return std::make_shared<UploadCoordinator>(*uploads, resume, clock, fileSystem, workers, availability);
        };
        c.clock = &clock;
        c.fileSystem = fileSystem;
        c.workers = &workers;
        c.hashing = &hashing;
        auto engine = BackupEngine::create(c, client.id, client.folderId);
        engine->setMaxConcurrentUploads(parallel);
        return runAsync(engine->run(), std::chrono::minutes(30));
    }

    // A first backup of `root` for a new backup client, with its own databases.
    BackupSummary firstBackup(const QString& root, int parallel) {
        const std::unique_ptr<Client> client = newClient(root);
        return backUp(*client, parallel);
    }

    emulator::EmulatorFixture emu{true};
    SystemClock clock;
    std::shared_ptr<const FileSystem> fileSystem = std::make_shared<PosixFileSystem>();
    SystemLocalAvailability availability;
    QThreadPool workers;
    QThreadPool hashing;
    std::optional<QuillbornSession> session;
    QString ca;
    std::set<long> emulatorThreads;
    std::shared_ptr<AuthorizedTransport> transport;
    std::shared_ptr<APIClient> client;
    std::shared_ptr<FilesAPI> files;
    std::shared_ptr<UploadAPI> uploads;
    QTemporaryDir trees;
    QString smallRoot;
    QString largeRoot;
    int clients = 0;
};

Bench& bench() {
    static Bench instance;
    return instance;
}

void report(benchmark::State& state, qint64 files, qint64 bytes, double cpu) {
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["files_per_s"] = benchmark::Counter(double(state.iterations() * files), benchmark::Counter::kIsRate);
    state.counters["client_cpu_ms_per_file"] = cpu * 1000.0 / double(state.iterations() * files);
}

void BM_FirstBackupSmallFiles(benchmark::State& state) {
    Bench& b = bench();
    b.emu.clearRequests();
    double cpu = 0;
    for (auto _ : state) {
        const double before = b.clientCpuSeconds();
        const BackupSummary summary = b.firstBackup(b.smallRoot, int(state.range(0)));
        cpu += b.clientCpuSeconds() - before;
        if (summary.failed != 0 || summary.succeeded != 1 + kFolders + kFolders * kFilesPerFolder) {
            state.SkipWithError("the run did not back up every item");
        }
    }
    report(state, kFolders * kFilesPerFolder, kFolders * kFilesPerFolder * kSmallSize, cpu);
    state.counters["requests"] = double(b.emu.requestCount()) / double(state.iterations());
    b.printClientThreads();
}

// The same folder again for a client that has backed it up: nothing to send.
void BM_UnchangedBackupSmallFiles(benchmark::State& state) {
    Bench& b = bench();
    const std::unique_ptr<Bench::Client> client = b.newClient(b.smallRoot);
    b.backUp(*client, 5);
    b.emu.clearRequests();
    double cpu = 0;
    for (auto _ : state) {
        const double before = b.clientCpuSeconds();
        const BackupSummary summary = b.backUp(*client, 5);
        cpu += b.clientCpuSeconds() - before;
        if (summary.failed != 0) {
            state.SkipWithError("the run failed items");
        }
    }
    report(state, kFolders * kFilesPerFolder, 0, cpu);
    state.counters["requests"] = double(b.emu.requestCount()) / double(state.iterations());
}

void BM_FirstBackupOneLargeFile(benchmark::State& state) {
    Bench& b = bench();
    double cpu = 0;
    for (auto _ : state) {
        const double before = b.clientCpuSeconds();
        const BackupSummary summary = b.firstBackup(b.largeRoot, 5);
        cpu += b.clientCpuSeconds() - before;
        if (summary.failed != 0 || summary.succeeded != 2) {
            state.SkipWithError("the run did not back up the file");
        }
    }
    report(state, 1, kLargeSize, cpu);
}

void BM_UploadCoordinatorLargeFile(benchmark::State& state) {
    Bench& b = bench();
    QTemporaryDir data;
    auto resume = std::make_shared<ResumeDB>(data.filePath("resume.sqlite"), b.clock);
    const QString folder = QString::fromStdString(b.emu.createBackupClient("BENCH-BARE", "Bare"));
    double cpu = 0;
    for (auto _ : state) {
        const double before = b.clientCpuSeconds();
        auto coordinator =
            std::make_shared<UploadCoordinator>(*b.uploads, resume, b.clock, b.fileSystem, b.workers, b.availability);
        const std::optional<QString> name = QStringLiteral("big.bin");
        const CancellationToken never;
        benchmark::DoNotOptimize(
            runAsync(coordinator->upload(b.largeRoot + "/big.bin", folder, name, never), std::chrono::minutes(10)));
        cpu += b.clientCpuSeconds() - before;
    }
    report(state, 1, kLargeSize, cpu);
}

void BM_CurlSmallFiles(benchmark::State& state) {
    Bench& b = bench();
    const SmallFilesCurlFloor floor{b.emu, b.smallRoot, kFolders, kFilesPerFolder, kSmallSize};
    floor.measure(state, int(state.range(0)), "CURL-" + std::to_string(++b.clients));
}

BENCHMARK(BM_FirstBackupSmallFiles)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlSmallFiles)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_UnchangedBackupSmallFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FirstBackupOneLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UploadCoordinatorLargeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return quillborn::bench::runBenchmarks(argc, argv, {.privateHome = true});
}
