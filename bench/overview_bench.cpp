// The Overview while a transfer runs, and the item list sheet of a large run.
//
// BM_OverviewWhileProgressArrives: a scripted service end on its own thread
// sends a running backup's `backupStateChanged` event 60 times a second for
// 60 seconds through the real socket; the application decodes and applies
// each (state, rate window, throughput samples) and the Overview, shown in
// an offscreen window drawn by the software renderer on the main thread,
// follows them: status card, bar, chart, tiles, recent files. Reported: the
// main thread's longest stall (a 5 ms timer's worst lateness) and the
// application's CPU per event (the process's CPU minus the service thread's).
// BM_BareWindowWhileProgressArrives is its floor: the same stream applied to
// the same DaemonManager while a bare Qt Quick window (one rectangle) is shown.
//
// BM_ItemListOpen: a history run with 100 000 kept paths; the time from the
// click on its count to the sheet's first frame, and the resident memory it
// adds. BM_BareListOpen is its floor: a bare ListView over a string model of
// the same paths in the same window.

#include "app/testing/app_test_bed.h"
#include "main_thread_stall.h"
#include "process_cpu.h"
#include "ui/components/controls_style.h"
#include "ui/overview/overview_view_model.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <fstream>

using namespace quillborn;
using namespace quillborn::app;
using namespace quillborn::ui;

namespace {

constexpr int kEventsPerSecond = 60;
constexpr int kSeconds = 60;
constexpr int kEvents = kEventsPerSecond * kSeconds;
constexpr int kPaths = 100'000;

// Resident memory of this process, in MiB.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void onThread(QObject* context, const std::function<void()>& work) {
    QMetaObject::invokeMethod(context, work, Qt::BlockingQueuedConnection);
}

void spinUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
}

// Waits in the event loop, asleep between events, until `done` holds: a
// spin would put its own CPU time into the application's.
void sleepUntil(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
}

// A window showing `qml`, its root given `properties`; waits for its first frame.
struct ShownWindow {
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QObject> root;

    ShownWindow(const QByteArray& qml, const QVariantMap& properties) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench.qml")));
        root.reset(component.createWithInitialProperties(properties));
        if (!root) {
            qFatal("%s", qPrintable(component.errorString()));
        }
        auto* item = qobject_cast<QQuickItem*>(root.get());
        item->setParentItem(window.contentItem());
        window.resize(900, 900);
        bool drawn = false;
        const QMetaObject::Connection frames =
            QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] { drawn = true; });
        window.show();
        spinUntil([&] { return drawn; });
        QObject::disconnect(frames);
    }
};

// The service end on its own thread, and a manager subscribed to it.
struct ProgressStream {
    QTemporaryDir dir;
    QThread serviceThread;
    QObject serviceContext;
    std::unique_ptr<ScriptedServiceEnd> service;
    FakeClock clock;
    std::unique_ptr<PreferencesStore> preferences;
    RecordingNotifier notifier;
    platform::testing::RecordingUrlOpener browser;
    ScriptedServiceProcess process;
    QThreadPool workers;
    std::unique_ptr<DaemonManager> manager;

    ProgressStream() {
        serviceContext.moveToThread(&serviceThread);
        serviceThread.start();
        onThread(&serviceContext, [&] {
            service = std::make_unique<ScriptedServiceEnd>(dir.filePath(QStringLiteral("run/service.sock")));
            service->start();
        });
        preferences = std::make_unique<PreferencesStore>(QStringLiteral("se.quillborn.QuillbornBackup"),
                                                         dir.filePath(QStringLiteral("config")));
        const ManagerFakes fakes{clock, *preferences, notifier, browser, process, workers};
        manager = std::make_unique<DaemonManager>(scriptedManagerOptions(service->socketPath(), fakes));
        bool subscribed = false;
        auto subscribe = [](DaemonManager* manager, bool* subscribed) -> QCoro::Task<void> {
            *subscribed = co_await manager->subscribeToEvents();
        };
        subscribe(manager.get(), &subscribed);
        spinUntil([&] { return subscribed; });
        // The rate window reads the manager's clock: it moves one event's
        // worth as each event is applied, as the real clock would.
        QObject::connect(&manager->activity(), &ActivityState::backupRunChanged, &manager->activity(),
                         [this] { clock.advance(std::chrono::milliseconds(1000 / kEventsPerSecond)); });
    }

    ~ProgressStream() {
        manager.reset();
        onThread(&serviceContext, [&] { service.reset(); });
        serviceThread.quit();
        serviceThread.wait();
    }

    // Sends kEvents events at kEventsPerSecond; reports the stall and CPU.
    void run(benchmark::State& state) {
        double appCpu = 0;
        double worstStall = 0;
        for (auto _ : state) {
            const qint64 appliedBefore = manager->eventsHandled();
            std::atomic<double> serviceCpu{0};
            std::atomic<bool> sent{false};
            const double processBefore = bench::processCpuSeconds();
            MainThreadStall stall;
            stall.start();
            QMetaObject::invokeMethod(&serviceContext, [&] {
                auto* timer = new QTimer(&serviceContext);
                timer->setTimerType(Qt::PreciseTimer);
                timer->setInterval(1000 / kEventsPerSecond);
                auto count = std::make_shared<int>(0);
                auto cpu = std::make_shared<double>(0);
                QObject::connect(timer, &QTimer::timeout, timer, [&, timer, count, cpu] {
                    const double before = bench::currentThreadCpuSeconds();
                    BackupRunStateDTO running;
                    running.kind = BackupRunStateDTO::Kind::working;
                    running.totalEvents = kEvents;
                    running.succeeded = *count;
                    running.bytesProcessed = qint64(*count) * 4'000'000;
                    running.currentItem = QStringLiteral("/home/u/Film/klipp-%1.mov").arg(*count);
                    running.recentlyCompletedPaths =
                        QStringList{QStringLiteral("/home/u/Film/klipp-%1.mov").arg(*count)};
                    service->sendEvent(event::BackupStateChanged{.value = running});
                    *cpu += bench::currentThreadCpuSeconds() - before;
                    if (++*count == kEvents) {
                        serviceCpu = *cpu;
                        sent = true;
                        timer->deleteLater();
                    }
                });
                timer->start();
            });
            sleepUntil([&] { return sent && manager->eventsHandled() - appliedBefore >= kEvents; });
            stall.stop();
            worstStall = std::max(worstStall, stall.worstMs());
            appCpu += bench::processCpuSeconds() - processBefore - serviceCpu;
        }
        state.counters["app_cpu_us_per_event"] = appCpu / double(state.iterations()) / kEvents * 1e6;
        state.counters["worst_main_thread_stall_ms"] = worstStall;
        state.counters["events"] = kEvents;
    }
};

void BM_OverviewWhileProgressArrives(benchmark::State& state) {
    ProgressStream stream;
    OverviewOptions options;
    options.now = [&stream] { return stream.clock.now(); };
    options.photoAccessFile = stream.dir.filePath(QStringLiteral("photos-authorization"));
    app::DaemonManager& client = *stream.manager;
    const OverviewState overviewState{client.activity(), client.selections(), client.storage(),
                                      client.account(),  client.photos(),     client.histories()};
    OverviewViewModel overview(overviewState, OverviewCommands{client, client, client}, stream.workers, options);
    ShownWindow shown(
        "import QtQuick\nimport se.quillborn.backup.overview\n"
        "Item { required property OverviewViewModel overview; width: 900; height: 900\n"
        "  OverviewView { x: 18; y: 18; width: 864; viewModel: overview } }",
        {{QStringLiteral("overview"), QVariant::fromValue(&overview)}});
    stream.run(state);
}

void BM_BareWindowWhileProgressArrives(benchmark::State& state) {
    ProgressStream stream;
    ShownWindow shown("import QtQuick\nRectangle { width: 900; height: 900; color: \"white\" }", {});
    stream.run(state);
}

QStringList manyPaths() {
    QStringList paths;
    paths.reserve(kPaths);
    for (int i = 0; i < kPaths; ++i) {
        paths.append(QStringLiteral("/home/u/Projekt/%1/mapp-%2/fil-%3.txt").arg(i / 10'000).arg(i / 100).arg(i));
    }
    return paths;
}

// Times `open` to the window's next frame, and the resident memory it adds;
// `close` undoes it before the next round.
void measureOpening(benchmark::State& state, QQuickWindow& window, const std::function<void()>& open,
                    const std::function<void()>& close) {
    double openMs = 0;
    double addedMiB = 0;
    for (auto _ : state) {
        const double before = residentMiB();
        bool drawn = false;
        const QMetaObject::Connection frames =
            QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
        QElapsedTimer timer;
        timer.start();
        open();
        spinUntil([&] { return drawn; });
        openMs += double(timer.nsecsElapsed()) / 1e6;
        addedMiB += residentMiB() - before;
        QObject::disconnect(frames);
        close();
        QCoreApplication::processEvents();
    }
    state.counters["open_ms"] = openMs / double(state.iterations());
    state.counters["added_rss_mib"] = addedMiB / double(state.iterations());
    state.counters["rss_mib"] = residentMiB();
}

void BM_ItemListOpen(benchmark::State& state) {
    AppTestBed bed;
    HistoryEntry run;
    run.id = QStringLiteral("A");
    run.date = bed.clock.now();
    run.kind = QStringLiteral("backup");
    run.succeeded = kPaths;
    run.succeededPaths = manyPaths();
    bed.preferences->setBytes(HistoryKeys::backupHistory, *encodeHistory(QList<HistoryEntry>{run}));
    HistoryViewModel history(bed.manager().histories(), bed.manager().photos(), [&bed] { return bed.clock.now(); });
    ShownWindow shown(
        "import QtQuick\nimport se.quillborn.backup.overview\n"
        "Item { required property HistoryViewModel history; width: 900; height: 900\n"
        "  HistoryCard { width: 864; history: parent.history } }",
        {{QStringLiteral("history"), QVariant::fromValue(&history)}});
    measureOpening(
        state, shown.window, [&] { history.openSucceeded(0); }, [&] { history.closeItemList(); });
}

void BM_BareListOpen(benchmark::State& state) {
    QStringListModel model(manyPaths());
    ShownWindow shown("import QtQuick\nItem { width: 900; height: 900 }", {});
    QQmlComponent list(&shown.engine);
    list.setData(
        "import QtQuick\nListView { width: 640; height: 480\n"
        "  delegate: Text { required property string display; text: display; textFormat: Text.PlainText } }",
        QUrl(QStringLiteral("qrc:/bare_list.qml")));
    std::unique_ptr<QObject> view;
    measureOpening(
        state, shown.window,
        [&] {
            view.reset(list.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&model)}}));
            qobject_cast<QQuickItem*>(view.get())->setParentItem(shown.window.contentItem());
        },
        [&] { view.reset(); });
}

BENCHMARK(BM_ItemListOpen)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareListOpen)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OverviewWhileProgressArrives)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWindowWhileProgressArrives)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        setenv(var, qPrintable(home.path()), 1);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    pinControlsStyle();
    QApplication app(argc, argv);
    // One log line per event would measure the terminal.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
