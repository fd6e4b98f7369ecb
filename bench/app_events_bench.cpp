// The application's side of the event stream: 10 000 `backupStateChanged`
// events (a running backup, bytes growing) sent as fast as a scripted service
// end can write them through the real socket, frames and peer check, decoded
// and applied by DaemonManager on the main thread (state, transfer rate,
// throughput samples). The service end runs on its own thread; the counters
// give the application side's CPU per event (the process's CPU minus the
// service thread's) and the main thread's longest stall while the events
// arrive.

#include "app/testing/app_test_bed.h"
#include "bench/bench_main.h"
#include "bench/event_loop_helpers.h"
#include "main_thread_stall.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>

using namespace quillborn;
using namespace quillborn::app;
using quillborn::bench::cpuSeconds;
using quillborn::bench::onThread;
using quillborn::bench::spinUntil;

namespace {

constexpr int kEvents = 10'000;

void BM_BackupStateEventsApplied(benchmark::State& state) {
    QTemporaryDir dir;
    QThread serviceThread;
    QObject serviceContext;
    serviceContext.moveToThread(&serviceThread);
    serviceThread.start();
    std::unique_ptr<ScriptedServiceEnd> service;
    onThread(&serviceContext, [&] {
        service = std::make_unique<ScriptedServiceEnd>(dir.filePath(QStringLiteral("run/service.sock")));
        service->start();
    });

    FakeClock clock;
    PreferencesStore preferences(QStringLiteral("se.quillborn.QuillbornBackup"),
                                 dir.filePath(QStringLiteral("config")));
    RecordingNotifier notifier;
    platform::testing::RecordingUrlOpener browser;
    ScriptedServiceProcess process;
    QThreadPool workers;
    const ManagerFakes fakes{clock, preferences, notifier, browser, process, workers};
    const DaemonManagerOptions options = scriptedManagerOptions(service->socketPath(), fakes);
    DaemonManager manager(options);

    bool subscribed = false;
    auto subscribe = [](DaemonManager* manager, bool* subscribed) -> QCoro::Task<void> {
        *subscribed = co_await manager->subscribeToEvents();
    };
    subscribe(&manager, &subscribed);
    spinUntil([&] { return subscribed; });

    // Per round: on a loaded machine one descheduling can make a round's
    // worst stall; the best round shows what the client itself costs.
    double worstStallMs = 0;
    double bestRoundStallMs = 1e9;
    double appCpu = 0;
    qint64 wallNs = 0;
    int rounds = 0;
    for (auto _ : state) {
        const qint64 appliedBefore = manager.eventsHandled();
        std::atomic<double> serviceCpu{0};
        const double processBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer wall;
        wall.start();
        MainThreadStall stall;
        stall.start();
        QMetaObject::invokeMethod(&serviceContext, [&] {
            const double before = cpuSeconds(RUSAGE_THREAD);
            for (int i = 0; i < kEvents; ++i) {
                BackupRunStateDTO running;
                running.kind = BackupRunStateDTO::Kind::working;
                running.totalEvents = kEvents;
                running.succeeded = i;
                running.bytesProcessed = qint64(i) * 65536;
                service->sendEvent(event::BackupStateChanged{.value = running});
            }
            serviceCpu = cpuSeconds(RUSAGE_THREAD) - before;
        });
        spinUntil([&] { return manager.eventsHandled() - appliedBefore == kEvents; });
        stall.stop();
        wallNs += wall.nsecsElapsed();
        worstStallMs = std::max(worstStallMs, stall.worstMs());
        bestRoundStallMs = std::min(bestRoundStallMs, stall.worstMs());
        // The service thread's own share is measured inside it, once its loop has ended.
        onThread(&serviceContext, [] {});
        appCpu += cpuSeconds(RUSAGE_SELF) - processBefore - serviceCpu;
        ++rounds;
    }
    state.counters["app_cpu_us_per_event"] = appCpu / rounds / kEvents * 1e6;
    state.counters["wall_us_per_event"] = double(wallNs) / rounds / kEvents / 1e3;
    state.counters["worst_main_thread_stall_ms"] = worstStallMs;
    state.counters["best_round_worst_stall_ms"] = bestRoundStallMs;
    state.counters["events"] = kEvents;

    onThread(&serviceContext, [&] { service.reset(); });
    serviceThread.quit();
    serviceThread.wait();
}

BENCHMARK(BM_BackupStateEventsApplied)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // One log line per event would measure the terminal; the journal-bound
    // info lines are off, as they are for the service benchmark.
    return quillborn::bench::runBenchmarks(
        argc, argv, {.prepare = [] { QLoggingCategory::setFilterRules(QStringLiteral("*.info=false")); }});
}
