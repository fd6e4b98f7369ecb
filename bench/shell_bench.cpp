// The desktop application at start and at rest, each against a bare Qt Quick
// window measured in the same run:
//
// - BM_FirstFrame_*: from starting the process to the first frame of the
//   main window (1080 x 808), the floor being a bare QQuickWindow of the same
//   size with one rectangle in it.
// - BM_Idle_*: the application as a login item (tray only) next to an idle
//   service, the floor a bare window with a tray icon: wake-ups per minute
//   (context switches of all threads, and of the main thread alone), CPU
//   time per minute and resident memory.
//
// Each measured process is this program started again in a child mode
// (--child=...), so both sides start the same binary. The application side
// is put together exactly as QuillbornBackup's main() does. Everything runs
// on one X display with a tray host: the current one, or an Xvfb with
// trayer that the benchmark starts (both are installed by install-deps).
//
// Run: build/bench/shell_bench (needs the service built beside it).

#include "ui/components/controls_style.h"
#include "ui/shell/process_services.h"
#include "ui/shell/shell_application.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

using namespace quillborn;

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 808;
// How long the idle processes are watched, after they settled.
constexpr int kSettleMs = 3000;
constexpr int kWatchMs = 30'000;

qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

[[noreturn]] void reportAndExit(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
    ::_exit(0);
}

// ---- the child modes -------------------------------------------------------

int childBareFrame(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(kWidth, kHeight);
    auto* rectangle = new QQuickItem(window.contentItem());
    rectangle->setSize(QSizeF(kWidth, kHeight));
    QObject::connect(&window, &QQuickWindow::frameSwapped,
                     [] { reportAndExit(QByteArray("first-frame " + QByteArray::number(monotonicNs())).constData()); });
    window.show();
    return app.exec();
}

int childAppFrame(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::pinControlsStyle();
    const ui::ShellOptions options = ui::ShellOptions::read(
        QApplication::arguments(), QProcessEnvironment::systemEnvironment(), QApplication::applicationDirPath());
    ui::ProcessServices services(options);
    ui::ShellApplication shell(options, services.seams());
    if (shell.launch()) {
        return 1;
    }
    QObject::connect(&shell.delegate(), &ui::AppDelegate::windowOpenRequestsChanged, [&shell] {
        // The window exists once the request was handled (queued behind this).
        QTimer::singleShot(0, [&shell] {
            QObject::connect(shell.mainWindow().window(), &QQuickWindow::frameSwapped, [] {
                reportAndExit(QByteArray("first-frame " + QByteArray::number(monotonicNs())).constData());
            });
        });
    });
    return app.exec();
}

int childBareIdle(int argc, char** argv) {
    QApplication app(argc, argv);
    QQuickWindow window;
    window.resize(kWidth, kHeight);
    window.show();
    QSystemTrayIcon tray(QIcon(QStringLiteral(":/quillborn/shell/MenuBarIconTemplate.svg")));
    tray.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

int childAppIdle(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::pinControlsStyle();
    ui::ShellOptions options = ui::ShellOptions::read(
        QApplication::arguments(), QProcessEnvironment::systemEnvironment(), QApplication::applicationDirPath());
    options.loginItemArgument = true;
    ui::ProcessServices services(options);
    ui::ShellApplication shell(options, services.seams());
    if (shell.launch()) {
        return 1;
    }
    // Ready once the start-up sequence read the sign-in state.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (shell.appViewModel().authState() != ui::AuthState::Loading) {
            poll.stop();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    poll.start(50);
    return app.exec();
}

// ---- the measuring side ----------------------------------------------------

// A display with a tray host, and private folders with the service idle in them.
struct Session {
    QTemporaryDir dir;
    std::unique_ptr<QProcess> xvfb;
    std::unique_ptr<QProcess> trayer;
    std::unique_ptr<QProcess> service;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString error;

    Session() {
        for (const char* folder : {"home", "config", "data", "cache", "runtime"}) {
            QDir(dir.path()).mkpath(QString::fromLatin1(folder));
        }
        QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("HOME", dir.filePath("home"));
        environment.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        environment.insert("XDG_DATA_HOME", dir.filePath("data"));
        environment.insert("XDG_CACHE_HOME", dir.filePath("cache"));
        environment.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        environment.insert("QUILLBORN_NETWORK_ALWAYS_CONNECTED", "1");
        environment.insert("QUILLBORN_SERVICE_PROGRAM", QStringLiteral(QUILLBORN_DAEMON_PROGRAM));
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        if (!environment.contains("DISPLAY")) {
            startXvfb();
        }
        if (error.isEmpty()) {
            startService();
        }
    }

    ~Session() {
        for (QProcess* process : {service.get(), trayer.get(), xvfb.get()}) {
            if (process) {
                process->terminate();
                process->waitForFinished(3000);
            }
        }
    }

    void startXvfb() {
        xvfb = std::make_unique<QProcess>();
        xvfb->setProcessChannelMode(QProcess::SeparateChannels);
        xvfb->start("/usr/bin/Xvfb", {"-displayfd", "1", "-screen", "0", "1400x1000x24", "-nolisten", "tcp"});
        if (!xvfb->waitForReadyRead(10'000)) {
            error = "Xvfb did not start";
            return;
        }
        const QString display = ":" + QString::fromLatin1(xvfb->readLine().trimmed());
        environment.insert("DISPLAY", display);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        trayer = std::make_unique<QProcess>();
        trayer->setProcessEnvironment(environment);
        trayer->start("/usr/bin/trayer",
                      {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200"});
        trayer->waitForStarted();
        QThread::msleep(500);
    }

    void startService() {
        service = std::make_unique<QProcess>();
        service->setProcessEnvironment(environment);
        service->setProcessChannelMode(QProcess::MergedChannels);
        service->start(QStringLiteral(QUILLBORN_DAEMON_PROGRAM),
                       {"--network-always-connected", "--allow-peer", QCoreApplication::applicationFilePath()});
        QElapsedTimer waited;
        waited.start();
        QByteArray log;
        while (waited.elapsed() < 20'000 && !log.contains("Daemon ready")) {
            service->waitForReadyRead(200);
            log += service->readAll();
        }
        if (!log.contains("Daemon ready")) {
            error = "the service did not start";
        }
    }

    std::unique_ptr<QProcess> startChild(const char* mode) const {
        auto child = std::make_unique<QProcess>();
        child->setProcessEnvironment(environment);
        child->setProcessChannelMode(QProcess::SeparateChannels);
        child->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child=") + mode});
        return child;
    }
};

// Made at the first benchmark, stopped before the application object goes.
std::unique_ptr<Session> shared;

Session& session() {
    if (!shared) {
        shared = std::make_unique<Session>();
    }
    return *shared;
}

// A line the child prints, or none when it ends or times out first.
std::optional<QByteArray> readLine(QProcess& child, const QByteArray& prefix, int limitMs = 30'000) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < limitMs) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith(prefix)) {
                return line;
            }
        }
        if (child.state() == QProcess::NotRunning) {
            return std::nullopt;
        }
        child.waitForReadyRead(100);
    }
    return std::nullopt;
}

void firstFrame(benchmark::State& state, const char* mode) {
    if (!session().error.isEmpty()) {
        state.SkipWithError(session().error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        const qint64 started = monotonicNs();
        std::unique_ptr<QProcess> child = session().startChild(mode);
        const std::optional<QByteArray> line = readLine(*child, "first-frame ");
        child->waitForFinished(5000);
        if (!line) {
            state.SkipWithError("no first frame");
            return;
        }
        const qint64 frame = line->mid(int(qstrlen("first-frame "))).toLongLong();
        state.SetIterationTime(double(frame - started) / 1e9);
    }
}

struct ProcessSample {
    QMap<qint64, qint64> switches;  // by thread
    qint64 cpuTicks = 0;
    qint64 rssKiB = 0;
};

// Wake-ups between two samples: threads that ended meanwhile are lost, a
// thread that began counts whole.
qint64 wakeups(const ProcessSample& before, const ProcessSample& after, std::optional<qint64> onlyThread = {}) {
    qint64 total = 0;
    for (auto it = after.switches.begin(); it != after.switches.end(); ++it) {
        if (!onlyThread || it.key() == *onlyThread) {
            total += it.value() - before.switches.value(it.key(), 0);
        }
    }
    return total;
}

qint64 statusField(const QByteArray& status, const QByteArray& name) {
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith(name + ':')) {
            return line.mid(name.size() + 1).trimmed().split(' ').first().toLongLong();
        }
    }
    return 0;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

ProcessSample sample(qint64 pid) {
    ProcessSample result;
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    for (const QString& task : QDir(proc + "/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readAll(proc + "/task/" + task + "/status");
        result.switches.insert(task.toLongLong(), statusField(status, "voluntary_ctxt_switches")
                                                      + statusField(status, "nonvoluntary_ctxt_switches"));
    }
    const QList<QByteArray> stat = readAll(proc + "/stat").split(' ');
    if (stat.size() > 15) {
        result.cpuTicks = stat[13].toLongLong() + stat[14].toLongLong();
    }
    result.rssKiB = statusField(readAll(proc + "/status"), "VmRSS");
    return result;
}

void idle(benchmark::State& state, const char* mode) {
    if (!session().error.isEmpty()) {
        state.SkipWithError(session().error.toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<QProcess> child = session().startChild(mode);
        if (!readLine(*child, "ready")) {
            state.SkipWithError("the process did not get ready");
            return;
        }
        QThread::msleep(kSettleMs);
        const qint64 pid = child->processId();
        const ProcessSample before = sample(pid);
        QThread::msleep(kWatchMs);
        const ProcessSample after = sample(pid);
        child->kill();
        child->waitForFinished(5000);
        const double perMinute = 60'000.0 / kWatchMs;
        state.counters["wakeups_per_min"] = double(wakeups(before, after)) * perMinute;
        state.counters["main_wakeups_per_min"] = double(wakeups(before, after, pid)) * perMinute;
        state.counters["threads"] = double(after.switches.size());
        state.counters["cpu_ms_per_min"] =
            double(after.cpuTicks - before.cpuTicks) * 1000.0 / double(sysconf(_SC_CLK_TCK)) * perMinute;
        state.counters["rss_mib"] = double(after.rssKiB) / 1024.0;
        state.SetIterationTime(kWatchMs / 1000.0);
    }
}

void BM_FirstFrame_BareWindow(benchmark::State& state) {
    firstFrame(state, "bare-frame");
}
void BM_FirstFrame_App(benchmark::State& state) {
    firstFrame(state, "app-frame");
}
void BM_Idle_BareWindowWithTray(benchmark::State& state) {
    idle(state, "bare-idle");
}
void BM_Idle_AppTrayOnly(benchmark::State& state) {
    idle(state, "app-idle");
}

// Floor and measurement alternate, so a change in the machine's load hits both.
BENCHMARK(BM_FirstFrame_BareWindow)->UseManualTime()->Iterations(5)->Repetitions(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstFrame_App)->UseManualTime()->Iterations(5)->Repetitions(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle_BareWindowWithTray)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Idle_AppTrayOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    const QByteArray child = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (child == "--child=bare-frame") {
        return childBareFrame(argc, argv);
    }
    if (child == "--child=app-frame") {
        return childAppFrame(argc, argv);
    }
    if (child == "--child=bare-idle") {
        return childBareIdle(argc, argv);
    }
    if (child == "--child=app-idle") {
        return childAppIdle(argc, argv);
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared.reset();
    return 0;
}
