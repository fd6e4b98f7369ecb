// The folder screens' heavy paths, each next to its floor in the same run:
//
//   Server tree: a backup client's listing of 100 000 items (1 000 folders,
//     99 000 files) built into the Restore tab's tree, one toggle of a top
//     folder (about 10 000 nodes below it) and the ids of the whole tree;
//     the floor is a bare loop over the same items that does the least any
//     tree needs (every id into a hash, every parent looked up).
//   Local listing: the Backup tab's tree listing a folder of 10 000 files,
//     from asking to the rows being in the model, with the main thread's
//     longest stall; the floor is a bare readdir + fstatat walk of the folder.
//   Restore request: a restore of 1 000 000 selected ids sent by DaemonManager
//     through the real socket to a scripted service end on its own thread,
//     until its answer is back, with the process's peak memory growth; the
//     floor is the same JSON built by a plain loop and written through a
//     socketpair to a reading thread.

#include "app/testing/app_test_bed.h"
#include "app/testing/recording_commands.h"
#include "bench/bench_main.h"
#include "bench/process_memory.h"
#include "main_thread_stall.h"
#include "ui/restore/server_file_tree_model.h"
#include "ui/selection/file_tree_model.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <thread>

using namespace quillborn;
using quillborn::bench::PeakMemory;

namespace {

// The nil id, given to the root as its parent. No item carries it, so a lookup of the root's
// parent finds nothing.
constexpr char kZero[] = "00000000-0000-0000-0000-000000000000";

// Tests the condition before the first pass and again between passes. It has no time limit, so an
// event run on the calling thread, or another thread's work, must in the end make the condition
// true.
void spinUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

// Seconds and microseconds are summed apart and need no carry: 1.7 s user and 0.6 s system give 1
// + 1 300 000 / 1e6 = 2.3. RUSAGE_THREAD covers the calling thread alone, so the call has to run
// on the thread being measured.
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// --- server tree

// The root, 10 top folders of 99 folders of 100 files: 100 000 items.
const QList<ServerFileItemDTO>& serverListing() {
    // Built on the first call and then kept: the ids are random, and this way the server tree
    // benchmarks all work on the same ones.
    static const QList<ServerFileItemDTO> items = [] {
        QList<ServerFileItemDTO> list;
        // The root, 10 top folders, 10 * 99 = 990 folders and 990 * 100 = 99 000 files make 100
        // 001 items.
        list.reserve(100'001);
        list.append({QStringLiteral("root"), QString::fromLatin1(kZero), QStringLiteral("Laptop"), true, 0});
        for (int top = 0; top < 10; ++top) {
            const QString topId = QUuid::createUuid().toString(QUuid::WithoutBraces);
            list.append({topId, QStringLiteral("root"), QStringLiteral("Projekt %1").arg(top), true, 0});
            for (int sub = 0; sub < 99; ++sub) {
                const QString subId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                list.append({subId, topId, QStringLiteral("Mapp %1").arg(sub), true, 0});
                for (int file = 0; file < 100; ++file) {
                    // Names run down from 99 to 0 while sizes run up from 1000 to 1099, so the
                    // order of the list is not the order of the names.
                    list.append({QUuid::createUuid().toString(QUuid::WithoutBraces), subId,
                                 QStringLiteral("bild %1.jpg").arg(99 - file), false, 1000 + file});
                }
            }
        }
        return list;
    }();
    return items;
}

void BM_ServerTree_Floor(benchmark::State& state) {
    // Fetched before the loop, so that building the listing is not timed.
    const QList<ServerFileItemDTO>& items = serverListing();
    for (auto _ : state) {
        QHash<QString, int> byId;
        byId.reserve(items.size());
        for (int i = 0; i < items.size(); ++i) {
            byId.insert(items[i].id, i);
        }
        // A second pass, because a parent can be looked up reliably only once every id is in the
        // hash. The root's parent is not there and gives -1.
        std::vector<int> parents(size_t(items.size()));
        for (int i = 0; i < items.size(); ++i) {
            parents[size_t(i)] = byId.value(items[i].parentId, -1);
        }
        benchmark::DoNotOptimize(parents.data());
    }
    state.counters["items"] = double(items.size());
}

void BM_ServerTree_Build(benchmark::State& state) {
    const QList<ServerFileItemDTO>& items = serverListing();
    for (auto _ : state) {
        // A new model each round, so its construction and destruction are timed along with the
        // build.
        ui::ServerFileTreeModel model;
        model.setTree(ui::ServerFileTree::build(items));
        benchmark::DoNotOptimize(model.selectedCount());
    }
    state.counters["items"] = double(items.size());
}

void BM_ServerTree_ToggleTopFolder(benchmark::State& state) {
    ui::ServerFileTreeModel model;
    model.setTree(ui::ServerFileTree::build(serverListing()));
    const int top = model.tree().childAt(-1, 0);
    double worstMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The model is kept between rounds, so each toggle starts from the state the one before it
        // left. The slowest single toggle is recorded as well, since an average would hide it.
        model.toggleNode(top);
        worstMs = std::max(worstMs, double(timer.nsecsElapsed()) / 1e6);
    }
    // A difference of node indexes. In the listing a top folder has 99 folders and 9 900 files
    // under it, 10 000 nodes with itself.
    state.counters["nodes_below"] = double(model.tree().node(top).subtreeEnd - top);
    state.counters["worst_ms"] = worstMs;
}

void BM_ServerTree_AllIds(benchmark::State& state) {
    ui::ServerFileTreeModel model;
    model.setTree(ui::ServerFileTree::build(serverListing()));
    for (auto _ : state) {
        const QStringList ids = model.tree().allIds(model.tree().topLevel());
        benchmark::DoNotOptimize(ids.size());
    }
}

// --- local listing

constexpr int kLocalFiles = 10'000;

// A temporary folder of 10 000 one-byte files, removed again by QTemporaryDir's destructor.
// Numbers are padded to five digits, so file 42 is "dokument 00042.txt".
struct LocalFolder {
    LocalFolder() {
        home = QDir::cleanPath(dir.path() + QStringLiteral("/home"));
        QDir().mkpath(home);
        for (int i = 0; i < kLocalFiles; ++i) {
            QFile file(home + QStringLiteral("/dokument %1.txt").arg(i, 5, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
    }
    QTemporaryDir dir;
    QString home;
};

// Made on the first call and shared by both local listing benchmarks; it stays on disk until the
// program exits.
LocalFolder& localFolder() {
    static LocalFolder folder;
    return folder;
}

void BM_LocalListing_Floor(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(localFolder().home);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // The stream takes over the descriptor, so closedir closes both, and fd stays usable for
        // fstatat until then.
        DIR* dir = ::fdopendir(fd);
        int entries = 0;
        while (const dirent* entry = ::readdir(dir)) {
            struct stat status {};
            // Adds 1 for each entry whose status could be read. readdir also reports "." and "..",
            // so the count is normally 10 002. Links are not followed.
            entries += ::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(entries);
    }
}

void BM_LocalListing_IntoTheTree(benchmark::State& state) {
    QThreadPool workers;
    app::SelectionsState selections;
    app::testing::RecordingCommands commands;
    MainThreadStall stall;
    // Starts above any real stall, so the first round replaces it. Rounds whose worst stalls are
    // 4, 2 and 9 ms leave 2 here, which shows what the listing costs when the machine disturbs it
    // least.
    double bestRoundStallMs = 1e9;
    for (auto _ : state) {
        ui::FileTreeModel::Options options;
        options.homePath = localFolder().home;
        options.volumes = nullptr;
        options.workers = &workers;
        // Declared before the tree that is given it, so it is destroyed after the tree.
        ui::SelectionStaging staging(selections, commands, {.workers = &workers});
        ui::FileTreeModel tree(options, staging);
        bool listed = false;
        // Connected before the listing is asked for, so the signal cannot be missed however early
        // it comes.
        QObject::connect(&tree, &ui::FileTreeModel::folderListed, [&] { listed = true; });
        MainThreadStall round;
        stall.start();
        round.start();
        tree.buildRootsOnce();
        spinUntil([&] { return listed; });
        round.stop();
        stall.stop();
        bestRoundStallMs = std::min(bestRoundStallMs, round.worstMs());
        // Counted after both stall watches have stopped, so the check adds nothing to the stalls.
        if (tree.rowCount(tree.index(0, 0)) != kLocalFiles) {
            state.SkipWithError("not every file was listed");
        }
    }
    state.counters["worst_main_thread_stall_ms"] = stall.worstMs();
    state.counters["best_round_worst_stall_ms"] = bestRoundStallMs;
}

// --- restore request

constexpr int kRestoreIds = 1'000'000;

QStringList restoreIds() {
    QStringList ids;
    ids.reserve(kRestoreIds);
    for (int i = 0; i < kRestoreIds; ++i) {
        ids.append(QUuid::createUuid().toString(QUuid::WithoutBraces));
    }
    return ids;
}

// Returns only when the work has finished, so the work may capture the caller's locals by
// reference. The context's thread must be running its event loop and must not be the calling
// thread, which would then wait for itself.
void onThread(QObject* context, const std::function<void()>& work) {
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

void BM_RestoreRequest_Floor(benchmark::State& state) {
    const QStringList ids = restoreIds();
    double peakMiB = 0;
    for (auto _ : state) {
        // Started after the ids exist, so the growth covers the JSON and the reader's buffer but
        // not the list of ids.
        PeakMemory peak;
        peak.start();
        int sockets[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets);
        // Reads until end of file, which comes only when the writing end is closed. That close
        // therefore has to precede the join, or the join would wait forever.
        std::thread reader([fd = sockets[1]] {
            std::vector<char> buffer(1 << 20);
            while (::read(fd, buffer.data(), buffer.size()) > 0) {
            }
        });
        QByteArray json =
            "{\"startRestore\":{\"sourceClientId\":\"c\",\"sourceFolderId\":\"f\","
            "\"destinationRoot\":\"/home/u/Restored\",\"selectedItemIds\":[";
        for (int i = 0; i < ids.size(); ++i) {
            // A comma before every id but the first. With quotes and comma an id takes 39 bytes,
            // so a million of them make about 37 MiB.
            json += i == 0 ? "\"" : ",\"";
            json += ids[i].toLatin1();
            json += '"';
        }
        json += "]}}";
        // A stream write may take only part of the bytes, so each pass goes on from what has been
        // sent.
        for (qsizetype sent = 0; sent < json.size();) {
            const ssize_t n = ::write(sockets[0], json.constData() + sent, size_t(json.size() - sent));
            sent += n > 0 ? n : 0;
        }
        ::close(sockets[0]);
        reader.join();
        ::close(sockets[1]);
        peakMiB = std::max(peakMiB, peak.grownMiB());
    }
    state.counters["peak_growth_MiB"] = peakMiB;
}

void BM_RestoreRequest_ThroughTheSocket(benchmark::State& state) {
    QTemporaryDir dir;
    QThread serviceThread;
    QObject serviceContext;
    // This object only names the thread for onThread. The service end is created, started and
    // destroyed there, and its commands are read there too.
    serviceContext.moveToThread(&serviceThread);
    serviceThread.start();
    std::unique_ptr<app::ScriptedServiceEnd> service;
    onThread(&serviceContext, [&] {
        service = std::make_unique<app::ScriptedServiceEnd>(dir.filePath(QStringLiteral("run/service.sock")));
        service->start();
    });
    FakeClock clock;
    PreferencesStore preferences(QStringLiteral("se.quillborn.QuillbornBackup"),
                                 dir.filePath(QStringLiteral("config")));
    app::RecordingNotifier notifier;
    platform::testing::RecordingUrlOpener browser;
    app::ScriptedServiceProcess process;
    QThreadPool workers;
    // The fakes are declared before the manager and so outlive it.
    const app::ManagerFakes fakes{clock, preferences, notifier, browser, process, workers};
    app::DaemonManager manager(app::scriptedManagerOptions(service->socketPath(), fakes));

    const std::optional<QStringList> ids = restoreIds();
    double peakMiB = 0;
    double appCpu = 0;
    double serviceCpu = 0;
    int rounds = 0;
    for (auto _ : state) {
        double serviceBefore = 0;
        onThread(&serviceContext, [&] {
            // Drops the previous round's million ids before memory and CPU time are read, and
            // leaves the final round's command as the last one.
            service->commands.clear();
            serviceBefore = cpuSeconds(RUSAGE_THREAD);
        });
        const double processBefore = cpuSeconds(RUSAGE_SELF);
        PeakMemory peak;
        peak.start();
        bool done = false;
        // A coroutine's parameters are kept in its frame, and so are the three strings, which stay
        // alive while startRestore is suspended. The id list is implicitly shared, so passing it
        // by value copies no ids.
        auto start = [](app::DaemonManager* manager, std::optional<QStringList> ids, bool* done) -> QCoro::Task<void> {
            const QString client = QStringLiteral("c");
            const QString folder = QStringLiteral("f");
            const QString destination = QStringLiteral("/home/u/Restored");
            co_await manager->startRestore(client, folder, destination, ids);
            *done = true;
        };
        // The returned task is not kept; completion is reported through done, which outlives the
        // coroutine's use of it because the next line waits for it.
        start(&manager, ids, &done);
        spinUntil([&] { return done; });
        peakMiB = std::max(peakMiB, peak.grownMiB());
        double serviceAfter = 0;
        onThread(&serviceContext, [&] { serviceAfter = cpuSeconds(RUSAGE_THREAD); });
        serviceCpu += serviceAfter - serviceBefore;
        // The process total includes the service thread, so that share is taken off: 3.0 s in all
        // with 1.2 s on the service thread leaves 1.8 s for the application.
        appCpu += cpuSeconds(RUSAGE_SELF) - processBefore - (serviceAfter - serviceBefore);
        ++rounds;
    }
    int received = 0;
    // The service end is destroyed on its own thread while that thread still runs events. Only
    // then is the thread stopped and waited for, as a QThread must not be destroyed while running.
    onThread(&serviceContext, [&] {
        const EngineCommand& last = service->commands.last();
        received = int(last.as<command::StartRestore>().selectedItemIds->size());
        service.reset();
    });
    serviceThread.quit();
    serviceThread.wait();
    if (received != kRestoreIds) {
        state.SkipWithError("the service did not receive every id");
    }
    state.counters["peak_growth_MiB"] = peakMiB;
    // The divisor is at least 1, so a run without rounds does not divide by zero.
    state.counters["app_cpu_s"] = appCpu / std::max(rounds, 1);
    state.counters["service_end_cpu_s"] = serviceCpu / std::max(rounds, 1);
}

BENCHMARK(BM_ServerTree_Floor)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ServerTree_Build)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_ServerTree_ToggleTopFolder)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ServerTree_AllIds)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_LocalListing_Floor)->Unit(benchmark::kMillisecond)->Repetitions(3);
// Timed by the wall clock, as in the restore cases: part of the work is done on other threads,
// which the main thread's CPU time would leave out.
BENCHMARK(BM_LocalListing_IntoTheTree)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_RestoreRequest_Floor)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RestoreRequest_ThroughTheSocket)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Info messages of all logging categories are turned off, so that writing them does not weigh
    // on the timings.
    return quillborn::bench::runBenchmarks(
        argc, argv, {.prepare = [] { QLoggingCategory::setFilterRules(QStringLiteral("*.info=false")); }});
}
