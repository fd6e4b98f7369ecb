// The upload slider of the Settings tab dragged from its right end to its
// left in 1000 small moves, as a mouse reports them (the event loop runs
// between moves). The view model keeps the steps that change the cap: each
// is stored (on the preferences writer thread) and sent to a scripted service
// end on its own thread through the real socket. Counters: commands and
// preferences writes per drag, the main thread's longest single move and its
// CPU per drag, and its longest stall from the first move until the service
// has every command (the writer thread is still writing meanwhile).
//
// Floors, in the same run: the same number of command frames written to a
// Unix socket pair with write(2) and read back (the least the commands can
// cost), and the same number of preferences-file replacements done by hand
// (temporary file, fsync, rename: the least the stored values can cost, and
// what each step would stall the main thread if it wrote there). The last
// benchmark is that: the drag with every write on the main thread, as the
// settings were written before they had a writer thread.

#include "app/testing/app_test_bed.h"
#include "bench/bench_main.h"
#include "bench/event_loop_helpers.h"
#include "main_thread_stall.h"
#include "ui/settings/transfer_settings_view_model.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThread>

using namespace quillborn;
using namespace quillborn::app;
using quillborn::bench::cpuSeconds;
using quillborn::bench::onThread;
using quillborn::bench::spinUntil;

namespace {

constexpr int kMoves = 1000;
// The caps a drag from 1.0 down to 0.0 passes: 0.98 … 0.01 and the
// smallest cap at 0.00 (1.00 and 0.99 are no cap, the value it starts at).
constexpr int kChangedSteps = 99;

// A DaemonManager on a scripted service end that runs on a thread of its own.
struct DragBed {
    DragBed() {
        serviceContext.moveToThread(&serviceThread);
        serviceThread.start();
        onThread(&serviceContext, [&] {
            service = std::make_unique<ScriptedServiceEnd>(dir.filePath(QStringLiteral("run/service.sock")));
            service->start();
        });
        manager = std::make_unique<DaemonManager>(
            scriptedManagerOptions(service->socketPath(), {clock, preferences, notifier, browser, process, workers}));
        viewModel = std::make_unique<ui::TransferSettingsViewModel>(manager->settings(), manager->storage(), *manager);
    }
    ~DragBed() {
        viewModel.reset();
        manager.reset();
        onThread(&serviceContext, [&] { service.reset(); });
        serviceThread.quit();
        serviceThread.wait();
    }
    int commandsReceived() {
        int count = 0;
        onThread(&serviceContext, [&] { count = int(service->commands.size()); });
        return count;
    }

    QTemporaryDir dir;
    QThread serviceThread;
    QObject serviceContext;
    std::unique_ptr<ScriptedServiceEnd> service;
    FakeClock clock;
    PreferencesStore preferences{QStringLiteral("se.quillborn.QuillbornBackup"),
                                 dir.filePath(QStringLiteral("config"))};
    RecordingNotifier notifier;
    platform::testing::RecordingUrlOpener browser;
    ScriptedServiceProcess process;
    QThreadPool workers;
    std::unique_ptr<DaemonManager> manager;
    std::unique_ptr<ui::TransferSettingsViewModel> viewModel;
};

// One drag per iteration; `writeOnMainThread` also stores each changed cap
// on the main thread, as before the writer thread.
void drag(benchmark::State& state, bool writeOnMainThread) {
    DragBed bed;
    double worstMoveMs = 0;
    double worstStallMs = 0;
    double mainCpu = 0;
    qint64 commands = 0;
    qint64 writes = 0;
    int rounds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bed.manager->setUploadSpeedLimitBps(0);
        bed.manager->waitForSettingsWrites();
        const int commandsBefore = bed.commandsReceived() + 1;
        spinUntil([&] { return bed.commandsReceived() >= commandsBefore; });
        const qint64 writesBefore = bed.manager->settingsWritesDone();
        state.ResumeTiming();

        MainThreadStall stall;
        stall.start();
        const double cpuBefore = cpuSeconds(RUSAGE_THREAD);
        qint64 lastLimit = 0;
        for (int i = kMoves; i >= 0; --i) {
            QElapsedTimer move;
            move.start();
            bed.viewModel->moveUploadSlider(double(i) / kMoves);
            const qint64 limit = bed.manager->settings().uploadSpeedLimitBps();
            if (writeOnMainThread && limit != lastLimit) {
                bed.preferences.setInteger(PreferenceKeys::uploadSpeedLimitBps, limit);
            }
            lastLimit = limit;
            worstMoveMs = std::max(worstMoveMs, double(move.nsecsElapsed()) / 1e6);
            QCoreApplication::processEvents();
        }
        spinUntil([&] { return bed.commandsReceived() >= commandsBefore + kChangedSteps; });
        mainCpu += cpuSeconds(RUSAGE_THREAD) - cpuBefore;
        stall.stop();
        worstStallMs = std::max(worstStallMs, stall.worstMs());
        // Only to count them: the writes go on off the main thread.
        bed.manager->waitForSettingsWrites();
        commands += bed.commandsReceived() - commandsBefore;
        writes += bed.manager->settingsWritesDone() - writesBefore;
        ++rounds;
    }
    state.counters["commands_per_drag"] = double(commands) / rounds;
    state.counters["writer_writes_per_drag"] = double(writes) / rounds;
    state.counters["worst_move_ms"] = worstMoveMs;
    state.counters["main_cpu_ms_per_drag"] = mainCpu / rounds * 1e3;
    state.counters["worst_main_thread_stall_ms"] = worstStallMs;
}

void BM_SliderDrag(benchmark::State& state) {
    drag(state, false);
}

void BM_SliderDragWritingOnTheMainThread(benchmark::State& state) {
    drag(state, true);
}

// The command frames alone: the same count and size written to a socket
// pair and read back, by hand.
void BM_Floor_CommandFrames(benchmark::State& state) {
    const QByteArray body = EngineCommand(command::SetUploadSpeedLimit{.bytesPerSecond = 12'500'000}).encodeJson();
    // length, kind, call id, body: the frame the connection writes.
    QByteArray frame(4 + 1 + 8, '\0');
    frame += body;
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    QByteArray buffer(frame.size(), '\0');
    for (auto _ : state) {
        for (int i = 0; i < kChangedSteps; ++i) {
            if (::write(pair[0], frame.constData(), size_t(frame.size())) != frame.size()
                || ::read(pair[1], buffer.data(), size_t(buffer.size())) != buffer.size()) {
                state.SkipWithError("socket pair");
            }
        }
    }
    ::close(pair[0]);
    ::close(pair[1]);
}

// The stored values alone: a preferences-sized file replaced as the store
// does it, by hand, once per changed step.
void BM_Floor_FileReplacements(benchmark::State& state) {
    QTemporaryDir dir;
    const QByteArray target = QFile::encodeName(dir.filePath(QStringLiteral("prefs.json")));
    const QByteArray temporary = target + ".tmp";
    const QByteArray content(600, 'x');
    for (auto _ : state) {
        for (int i = 0; i < kChangedSteps; ++i) {
            const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::write(fd, content.constData(), size_t(content.size())) != content.size()
                || ::fsync(fd) != 0) {
                state.SkipWithError("write");
            }
            ::close(fd);
            ::rename(temporary.constData(), target.constData());
        }
    }
}

BENCHMARK(BM_Floor_CommandFrames)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Floor_FileReplacements)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SliderDrag)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SliderDragWritingOnTheMainThread)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return quillborn::bench::runBenchmarks(
        argc, argv, {.prepare = [] { QLoggingCategory::setFilterRules(QStringLiteral("*.info=false")); }});
}
