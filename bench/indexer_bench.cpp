// Index passes over trees of 10 000, 100 000 and 300 000 files in folders of
// 100, next to a bare opendir/readdir/fstatat walk of the same tree (the floor):
//   FirstPass     - nothing on the server yet: every item becomes an event
//                   (path translations and event rows written);
//   UnchangedPass - the emulator's listing matches the tree: no events.
//   UnchangedPassWithEvidence - the same with an upload evidence row per file,
//                   as a first backup leaves them (bound to the listing by
//                   the pass before the measured ones).
// Each tree is built once in a temporary folder (about 2 s per 100 000 files).
// The argument of each benchmark is the number of folders.

#include "api/api_client.h"
#include "api/files_api.h"
#include "bench/bench_main.h"
#include "bench/main_thread_stall.h"
#include "core/clock.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"
#include "indexer/indexer.h"
#include "persistence/path_translator.h"
#include "persistence/state_db.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace quillborn;

constexpr int kFilesPerFolder = 100;
const QString kClientId = QStringLiteral("C1");

struct Tree {
    QTemporaryDir dir;
    QString root;
    int folders = 0;
    std::string listing;  // the matching server listing, JSON
    // What an upload of each file records: server path, size, declared date.
    struct Uploaded {
        QString serverPath;
        qint64 size;
        QString modified;
    };
    std::vector<Uploaded> uploaded;

    explicit Tree(int folderCount) : folders(folderCount) {
        root = dir.path() + "/Docs";
        QDir().mkpath(root);
        std::string dirs = R"({"I":"ROOT","P":"00000000-0000-0000-0000-000000000000","N":"Mac","A":16},)"
                           R"({"I":"DOCS","P":"ROOT","N":"Docs","A":16})";
        std::string files;
        files.reserve(qsizetype(folderCount) * kFilesPerFolder * 120);
        for (int d = 0; d < folderCount; ++d) {
            const QString folder = root + QStringLiteral("/Folder %1").arg(d);
            QDir().mkpath(folder);
            dirs +=
                R"(,{"I":"D)" + std::to_string(d) + R"(","P":"DOCS","N":"Folder )" + std::to_string(d) + R"(","A":16})";
            for (int f = 0; f < kFilesPerFolder; ++f) {
                const QString name = QStringLiteral("Document %1.txt").arg(f);
                const QByteArray path = QFile::encodeName(folder + "/" + name);
                const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
                const std::string content(f % 7, 'x');
                if (::write(fd, content.data(), content.size()) < 0) {
                    std::abort();
                }
                ::close(fd);
                struct stat st {};
                ::stat(path.constData(), &st);
                const QDateTime mtime = QDateTime::fromMSecsSinceEpoch(
                    qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
                if (!files.empty()) {
                    files += ',';
                }
                const QString modified = mtime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
                files += R"({"I":"F)" + std::to_string(d) + "_" + std::to_string(f) + R"(","D":"D)" + std::to_string(d)
                         + R"(","S":)" + std::to_string(content.size()) + R"(,"N":")" + name.toStdString()
                         + R"(","M":")" + modified.toStdString() + R"(","A":32})";
                uploaded.push_back(
                    {QStringLiteral("/Docs/Folder %1/").arg(d) + name, qint64(content.size()), modified});
            }
        }
        listing = R"({"Dirs":[)" + dirs + R"(],"Files":[)" + files + "]}";
    }
};

Tree& tree(int folders) {
    static std::map<int, std::unique_ptr<Tree>> trees;
    std::unique_ptr<Tree>& slot = trees[folders];
    if (!slot) {
        slot = std::make_unique<Tree>(folders);
    }
    return *slot;
}

qint64 entriesOf(int folders) {
    return qint64(folders) * (kFilesPerFolder + 1);
}

qint64 bareWalk(int dirFd) {
    qint64 count = 0;
    DIR* dir = ::fdopendir(dirFd);
    while (struct dirent* entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, "..")) {
            continue;
        }
        struct stat st {};
        ::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW);
        ++count;
        if (S_ISDIR(st.st_mode)) {
            count += bareWalk(::openat(dirFd, entry->d_name, O_RDONLY | O_DIRECTORY));
        }
    }
    ::closedir(dir);
    return count;
}

void BM_BareWalk(benchmark::State& state) {
    const int folders = int(state.range(0));
    const QByteArray root = QFile::encodeName(tree(folders).root);
    for (auto _ : state) {
        const qint64 count = bareWalk(::open(root.constData(), O_RDONLY | O_DIRECTORY));
        if (count != entriesOf(folders)) {
            state.SkipWithError("wrong entry count");
        }
    }
}

// One service-like set-up: a state database with the selection, a path
// translator, and the emulator answering the listing request with `listing`.
struct PassBed {
    QTemporaryDir data;
    emulator::EmulatorFixture emu;
    SystemClock clock;
    QThreadPool workers;
    QThreadPool hashing;
    std::shared_ptr<StateDB> db;
    std::shared_ptr<APIClient> client;
    std::shared_ptr<Indexer> indexer;
    QuillbornSession session;

    PassBed(const Tree& tree, const std::string& listing) {
        db = std::make_shared<StateDB>(data.filePath("state.sqlite"),
                                       StateDBOptions{.clock = clock, .homeFolder = [] { return QDir::homePath(); }});
        runAsync(db->addSelection(tree.root, kClientId, std::nullopt, clock.now()));
        session = QuillbornSession{QString::fromStdString(emu.sub()), QString::fromStdString(emu.apiUrl()),
                                   QString::fromStdString(emu.accessToken()), std::nullopt};
        client = APIClient::create(AuthorizedTransport::create([this] { return session; }),
                                   APIClient::makeDefaultSession(clock), clock);
        emu.queueFault(
            {.method = "GET", .path = "/client/filelist/*", .status = 200, .body = listing, .times = 1'000'000});
        indexer = std::make_shared<Indexer>(std::make_shared<FilesAPI>(client), db, kClientId, "ROOT", "Mac",
                                            WalkEnvironment::system(clock, workers, hashing));
        indexer->setPathTranslator(std::make_shared<PathTranslator>(db, kClientId));
    }

    Indexer::IndexResult pass() {
        return runAsync(indexer->runIndex(CancellationToken::none()), std::chrono::minutes(10));
    }

    // An evidence row per file, unbound, as the uploads of a first backup
    // leave them; written in one transaction. No pass has checked them yet,
    // so the next one checks every row.
    void recordUploads(const Tree& tree) {
        const QDateTime at = clock.now();
        runAsync(db->dbPool().write([&](db::Connection& c) {
            for (const Tree::Uploaded& file : tree.uploaded) {
                UploadEvidenceRecord{
                    kClientId, file.serverPath, QByteArray(32, '\x5a'), file.size, file.modified, std::nullopt, at}
                    .insert(c);
            }
        }));
    }
};

void BM_FirstPass(benchmark::State& state) {
    const std::string rootOnly =
        R"({"Dirs":[{"I":"ROOT","P":"00000000-0000-0000-0000-000000000000","N":"Mac","A":16}],"Files":[]})";
    const int folders = int(state.range(0));
    MainThreadStall stall;
    for (auto _ : state) {
        state.PauseTiming();
        auto bed = std::make_unique<PassBed>(tree(folders), rootOnly);
        state.ResumeTiming();
        stall.start();
        const Indexer::IndexResult result = bed->pass();
        stall.stop();
        if (result.eventCount != 1 + entriesOf(folders)) {
            state.SkipWithError("wrong event count");
        }
        state.PauseTiming();
        bed.reset();
        state.ResumeTiming();
    }
    state.counters["main_stall_ms"] = stall.worstMs();
}

void BM_UnchangedPass(benchmark::State& state) {
    const Tree& walked = tree(int(state.range(0)));
    PassBed bed(walked, walked.listing);
    bed.pass();  // translations stored, as after the first backup
    MainThreadStall stall;
    for (auto _ : state) {
        stall.start();
        const Indexer::IndexResult result = bed.pass();
        stall.stop();
        if (result.eventCount != 0 || !result.orphans.isEmpty()) {
            state.SkipWithError("the unchanged pass found work");
        }
    }
    state.counters["main_stall_ms"] = stall.worstMs();
}

// The same with the evidence of a real first backup: the pass before the
// measured ones binds every row to the listing, as the run after a first
// backup does.
void BM_UnchangedPassWithEvidence(benchmark::State& state) {
    const Tree& walked = tree(int(state.range(0)));
    PassBed bed(walked, walked.listing);
    bed.recordUploads(walked);
    bed.pass();
    if (bed.indexer->lastPassEvidenceChecks() != qint64(walked.uploaded.size())) {
        state.SkipWithError("the binding pass did not check every row");
    }
    MainThreadStall stall;
    qint64 checks = 0;
    for (auto _ : state) {
        stall.start();
        const Indexer::IndexResult result = bed.pass();
        stall.stop();
        checks += bed.indexer->lastPassEvidenceChecks();
        if (result.eventCount != 0 || !result.orphans.isEmpty()) {
            state.SkipWithError("the unchanged pass found work");
        }
    }
    state.counters["main_stall_ms"] = stall.worstMs();
    state.counters["evidence_checks"] = double(checks) / double(state.iterations());
}

BENCHMARK(BM_BareWalk)->Arg(100)->Arg(1'000)->Arg(3'000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FirstPass)->Arg(100)->Arg(1'000)->Unit(benchmark::kMillisecond)->Iterations(3);
// INDEXER_BENCH_PASSES sets the unchanged passes per size (5), for profiles
// where the tree's set-up must not dominate.
int unchangedPasses() {
    const char* passes = std::getenv("INDEXER_BENCH_PASSES");
    return passes ? std::max(1, std::atoi(passes)) : 5;
}

BENCHMARK(BM_UnchangedPass)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(3'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(unchangedPasses());
BENCHMARK(BM_UnchangedPassWithEvidence)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(3'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(unchangedPasses());

}  // namespace

int main(int argc, char** argv) {
    return quillborn::bench::runBenchmarks(argc, argv);
}
