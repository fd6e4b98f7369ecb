// Backups through the real service program: QuillbornBackupDaemon runs as a
// child process (private XDG folders, a private D-Bus session with a
// throwaway keyring, as scripts/main-job starts it) against the in-process
// emulator over TLS; this program drives it over its socket as the
// application does: sign in, register, add one folder of 10 000 files of
// 4 KiB in 100 folders (the tree of engine_bench), then
//   FirstBackup:     the first run (every item new);
//   UnchangedBackup: the same folder again, nothing changed;
//   BareWalk:        readdir and lstat of every entry of the folder, the
//                    physical floor of a pass that finds nothing to do;
//   Restore:         the backed-up folder restored into a new, empty one;
//   IdleArmed:       automation armed in realtime mode, nothing changes: the
//                    service's CPU and wake-ups over a quiet window.
// Counters per run: the service process's CPU (every thread, from
// /proc/<pid>/stat), its main thread's CPU, the HTTP requests the emulator
// received, and how long a ping through the socket waited meanwhile
// (bench/ping_probe.h). SERVICE_BENCH_FOLDERS=1000 makes the tree 100 000
// files (the first backup then takes minutes) for the memory figures.
// SERVICE_BENCH_OTHER_DAEMON=PROGRAM adds unchanged runs of another build
// of the service on the same state (UnchangedBackupOtherService, then
// UnchangedBackupFirstServiceAgain), before and after side by side without
// a second first backup.
// SERVICE_BENCH_LARGE_FILE=1 makes it one file of 1 GiB instead, and adds
// its floors: curl sending the client's 8 MiB chunk PUTs to nginx
// (LargeFileCurlToNginx) and to an upload session of the same emulator
// (LargeFileCurlToEmulator).

#include "bench/bench_main.h"
#include "bench/chunked_put_floor.h"
#include "bench/nginx_floor.h"
#include "bench/ping_probe.h"
#include "bench/process_cpu.h"
#include "bench/small_files_curl_floor.h"
#include "contract/ipc_constants.h"
#include "contract/text_enum.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"
#include "emulator/tls_certificates.h"
#include "service/testing/service_client/service_link.h"
#include "service/testing/service_client/web_client.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <qcoro/qcorotimer.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace quillborn;
using namespace quillborn::bench;
using namespace std::chrono_literals;

constexpr int kFilesPerFolder = 100;
constexpr qint64 kSmallSize = 4096;
constexpr std::chrono::seconds kIdleWindow{25};
constexpr qint64 kLargeSize = 1024LL * 1024 * 1024;

// SERVICE_BENCH_LARGE_FILE=1: the backed-up folder holds one file of
// kLargeSize bytes instead of the tree of small files.
bool largeFileMode() {
    return qEnvironmentVariableIntValue("SERVICE_BENCH_LARGE_FILE") == 1;
}

// Folders of kFilesPerFolder files in the backed-up tree: 100 unless
// SERVICE_BENCH_FOLDERS says otherwise (none in large-file mode).
int folderCount() {
    static const int count = [] {
        bool ok = false;
        const int asked = qEnvironmentVariableIntValue("SERVICE_BENCH_FOLDERS", &ok);
        return largeFileMode() ? 0 : ok && asked > 0 ? asked : 100;
    }();
    return count;
}

// The program the service's peer check must show: the daemon running, unless
// SERVICE_BENCH_PEER names another (the daemon run under a profiler through a
// stand-in script at its path: its process then shows the profiler's program).
QString servicePeerProgram(const QString& running) {
    return qEnvironmentVariable("SERVICE_BENCH_PEER", running);
}

QString otherDaemonProgram() {
    return qEnvironmentVariable("SERVICE_BENCH_OTHER_DAEMON");
}

// SERVICE_BENCH_NO_PINGS=1: no pings during a run, so that a profile of the
// service holds the run's work alone (a slowed-down service answers more).
bool pingsDuringRuns() {
    return !qEnvironmentVariableIsSet("SERVICE_BENCH_NO_PINGS");
}

int fileCount() {
    return largeFileMode() ? 1 : folderCount() * kFilesPerFolder;
}

// Runs the event loop for `duration` of real time.
void spin(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits up to `limit` for `condition`, running the event loop meanwhile.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > limit.count()) {
            return false;
        }
        spin(50ms);
    }
    return true;
}

[[noreturn]] void fail(const QString& why) {
    std::fprintf(stderr, "service_backup_bench: %s\n", qPrintable(why));
    std::exit(1);
}

// A thread's voluntary and involuntary context switches: how often it ran.
long long threadSwitches(long tid, long pid) {
    std::ifstream status(procFolder(pid) + "/task/" + std::to_string(tid) + "/status");
    long long total = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
            total += std::stoll(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

// A thread's time on a CPU in nanoseconds (the scheduler's own account,
// finer than the clock ticks of its stat file).
long long threadRunNanoseconds(long tid, long pid) {
    std::ifstream schedstat(procFolder(pid) + "/task/" + std::to_string(tid) + "/schedstat");
    long long ns = 0;
    schedstat >> ns;
    return ns;
}

struct ThreadSample {
    std::string name;
    double cpu = 0;
    long long runNs = 0;
    long long switches = 0;
};

std::map<long, ThreadSample> sampleThreads(long pid) {
    std::map<long, ThreadSample> threads;
    for (long tid : threadIds(pid)) {
        threads[tid] = {threadName(tid, pid), threadCpuSeconds(tid, pid), threadRunNanoseconds(tid, pid),
                        threadSwitches(tid, pid)};
    }
    return threads;
}

class Service {
public:
    Service() {
        for (const char* sub : {"home", "config", "data", "cache", "runtime"}) {
            QDir().mkpath(scratch_.filePath(sub));
        }
        QFile::setPermissions(scratch_.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", scratch_.filePath("home"));
        env_.insert("XDG_CONFIG_HOME", scratch_.filePath("config"));
        env_.insert("XDG_DATA_HOME", scratch_.filePath("data"));
        env_.insert("XDG_CACHE_HOME", scratch_.filePath("cache"));
        env_.insert("XDG_RUNTIME_DIR", scratch_.filePath("runtime"));
        for (const char* unset :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK"}) {
            env_.remove(unset);
        }
        startBus();
        startKeyring();

        folder = scratch_.filePath("home/Small");
        if (largeFileMode()) {
            QDir().mkpath(folder);
            writeFile(folder + "/big.bin", kLargeSize, 42);
        } else {
            writeSmallFileTree(folder, folderCount(), kFilesPerFolder, kSmallSize);
        }
        startDaemon();
        link_ = std::make_unique<tool::ServiceLink>(
            tool::ServiceLinkOptions{.socketPath = socketPath(), .serviceProgram = servicePeerProgram(program_)});
        web_ = std::make_unique<tool::WebClient>(QString::fromStdString(emu.caCertificatePath().string()));
        runAsync(prepare(), 3min);
    }

    ~Service() {
        link_.reset();
        // SERVICE_BENCH_LOG=FILE keeps the service's log of the run.
        if (const QString keep = qEnvironmentVariable("SERVICE_BENCH_LOG"); !keep.isEmpty()) {
            QFile::remove(keep);
            QFile::copy(logPath(), keep);
        }
        for (QProcess* process : {&daemon_, &keyring_, &bus_}) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(10'000)) {
                    process->kill();
                    process->waitForFinished(5'000);
                }
            }
        }
    }

    long pid() const { return daemon_.processId(); }

    QString socketPath() const { return QDir(scratch_.filePath("runtime")).filePath(IPCConstants::machServiceName); }
    // Pings the service through a connection of its own, as the application would.
    PingProbe probe() const { return PingProbe(socketPath(), servicePeerProgram(program_)); }

    // Stops the service and starts `program` in its place on the same state
    // (signed in, registered, the folder backed up), subscribed to again.
    void switchProgram(const QString& program) {
        link_.reset();
        daemon_.terminate();
        if (!daemon_.waitForFinished(60'000)) {
            fail("the service did not stop for the switch");
        }
        program_ = program;
        startDaemon();
        link_ = std::make_unique<tool::ServiceLink>(
            tool::ServiceLinkOptions{.socketPath = socketPath(), .serviceProgram = servicePeerProgram(program_)});
        runAsync(link_->subscribe(), 1min);
        // As the application does at its start: the registration taken up
        // again, which must find the same computer.
        const QString before = client_.id;
        runAsync(registerComputer(), 2min);
        if (client_.id != before) {
            fail("the switched service registered another computer");
        }
        // One unmeasured run, started once the service takes it.
        runAsync(runBackup(1min), 30min);
    }

    // A new, empty folder to restore into (the previous one removed), with
    // the backed-up folder's server id looked up the first time.
    QString prepareRestore() {
        if (!restoredFolderId_) {
            restoredFolderId_ = runAsync(backedUpFolderId(), 10min);
        }
        QDir(scratch_.filePath(QStringLiteral("restored-%1").arg(restores_))).removeRecursively();
        return scratch_.filePath(QStringLiteral("restored-%1").arg(++restores_));
    }
    // The backed-up folder restored into `destination`; the final state.
    RestoreRunStateDTO restore(const QString& destination) { return runAsync(runRestore(destination), 30min); }

    // One backup run through the socket; the final state.
    BackupRunStateDTO backUp() { return runAsync(runBackup(), 30min); }

    // Automation armed in realtime mode; returns once any run that arming
    // started has ended and the service has settled.
    void armRealtime() { runAsync(arm(), 10min); }

    emulator::EmulatorFixture emu{true};
    QString folder;
    // Runs that arming the automation started.
    int runsOnArming = 0;

private:
    // The child ends with this process, even when a failed run aborts it
    // before the destructor can stop it: otherwise an idle service stays
    // behind on the cores the next benchmark measures.
    static void endWithThisProcess(QProcess& child) {
        child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    }

    void startBus() {
        endWithThisProcess(bus_);
        const QString socket = scratch_.filePath("runtime/bus");
        bus_.setProcessEnvironment(env_);
        bus_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        bus_.start("dbus-daemon", {"--session", "--nofork", "--address=unix:path=" + socket});
        if (!waitFor([&] { return QFile::exists(socket); })) {
            fail("the D-Bus session did not start (is dbus-daemon installed?)");
        }
        env_.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
    }

    void startKeyring() {
        endWithThisProcess(keyring_);
        keyring_.setProcessEnvironment(env_);
        keyring_.setStandardOutputFile(scratch_.filePath("keyring.log"));
        keyring_.setStandardErrorFile(scratch_.filePath("keyring.log"));
        keyring_.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
        // A new login keyring, unlocked with a password nobody keeps.
        QFile random("/dev/urandom");
        random.open(QIODevice::ReadOnly);
        keyring_.write(random.read(24).toBase64());
        keyring_.closeWriteChannel();
        const bool onBus = waitFor([&] {
            QProcess ask;
            ask.setProcessEnvironment(env_);
            ask.start("dbus-send",
                      {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
            ask.waitForFinished();
            return ask.readAllStandardOutput().contains("boolean true");
        });
        if (!onBus) {
            fail("the keyring did not come up on the private bus");
        }
    }

    void startDaemon() {
        QFile(scratch_.filePath("quillborn.conf")).open(QIODevice::WriteOnly);
        QProcessEnvironment env = env_;
        env.insert("QUILLBORN_CONFIG", scratch_.filePath("quillborn.conf"));
        env.insert("QUILLBORN_WEB_SERVICE_HOST", QString::fromStdString(emu.baseUrl()).remove("https://"));
        env.insert("QUILLBORN_EXTRA_CA_FILE", QString::fromStdString(emu.caCertificatePath().string()));
        env.insert("QT_FORCE_STDERR_LOGGING", "1");
        daemon_.setProcessEnvironment(env);
        endWithThisProcess(daemon_);
        daemon_.setStandardOutputFile(logPath());
        daemon_.setStandardErrorFile(logPath());
        daemon_.start(program_,
                      {"--network-always-connected", "--allow-peer", QCoreApplication::applicationFilePath()});
        const bool ready = waitFor([&] {
            QFile log(logPath());
            return log.open(QIODevice::ReadOnly) && log.readAll().contains("Daemon ready");
        });
        if (!ready) {
            fail("the service did not get ready; its log is " + logPath());
        }
    }

    QString logPath() const { return scratch_.filePath("service.log"); }

    QCoro::Task<void> prepare() {
        co_await link_->subscribe();
        co_await signIn();
        co_await registerComputer();
        const EngineCommand add = command::AddSelection{.localPath = folder};
        const EngineResponse added = co_await link_->send(add);
        if (!added.is<response::Selections>()) {
            fail("addSelection: " + added.caseName());
        }
    }

    // As a browser would: the sign-in page sends it on to the service's
    // loopback address.
    QCoro::Task<void> signIn() {
        const EngineCommand start = command::StartSignIn{};
        const response::OpenAuthURL open = co_await link_->sendExpecting<response::OpenAuthURL>(start);
        const QUrl authorize(open.url);
        const tool::Headers none;
        const tool::WebReply page = co_await web_->get(authorize, none);
        const QUrl back = page.location;
        const tool::WebReply callback = co_await web_->get(back, none);
        if (callback.status != 200) {
            fail(QStringLiteral("the sign-in callback answered %1 (is port 8080 taken?)").arg(callback.status));
        }
        const QDeadlineTimer deadline(60s);
        while (true) {
            const std::optional<EngineEvent> event = co_await link_->nextEvent(deadline);
            if (!event) {
                fail("sign-in did not complete");
            }
            const auto* changed = event->getIf<event::AuthStateChanged>();
            if (changed && changed->value.kind == AuthStateDTO::Kind::signedIn) {
                co_return;
            }
        }
    }

    QCoro::Task<void> registerComputer() {
        const EngineCommand start = command::StartRegistration{};
        const response::RegistrationState started = co_await link_->sendExpecting<response::RegistrationState>(start);
        RegistrationStateDTO state = started.value;
        const QDeadlineTimer deadline(60s);
        while (state.kind != RegistrationStateDTO::Kind::ready || !state.activeClient) {
            const std::optional<EngineEvent> event = co_await link_->nextEvent(deadline);
            if (!event) {
                fail("registration did not complete");
            }
            if (const auto* changed = event->getIf<event::RegistrationStateChanged>()) {
                state = changed->value;
            }
        }
        client_ = *state.activeClient;
    }

    // The server's folder of the backed-up one, as the application's restore
    // view finds it: in the account's tree, below the computer's folder.
    QCoro::Task<QString> backedUpFolderId() {
        const EngineCommand getTree = command::GetBackupFileTree{.sourceFolderId = *client_.folderId};
        const response::BackupFileTree tree = co_await link_->sendExpecting<response::BackupFileTree>(getTree);
        const QString name = QFileInfo(folder).fileName();
        for (const ServerFileItemDTO& item : tree.value) {
            if (item.isFolder && item.parentId == *client_.folderId && item.name == name) {
                co_return item.id;
            }
        }
        fail("the backed-up folder is not in the account's tree");
    }

    QCoro::Task<RestoreRunStateDTO> runRestore(QString destination) {
        const EngineCommand start = command::StartRestore{.sourceClientId = client_.id,
                                                          .sourceFolderId = *client_.folderId,
                                                          .destinationRoot = destination,
                                                          .selectedItemIds = QStringList{*restoredFolderId_}};
        const EngineResponse started = co_await link_->send(start);
        if (!started.is<response::Ok>()) {
            fail("startRestore: " + started.caseName());
        }
        using Kind = RestoreRunStateDTO::Kind;
        const QDeadlineTimer deadline(30min);
        bool seenActive = false;
        while (true) {
            const std::optional<EngineEvent> event = co_await link_->nextEvent(deadline);
            if (!event) {
                fail("the restore did not end");
            }
            const auto* change = event->getIf<event::RestoreStateChanged>();
            if (!change) {
                continue;
            }
            const RestoreRunStateDTO state = change->value;
            if (state.kind == Kind::done || state.kind == Kind::failed || (state.kind == Kind::idle && seenActive)) {
                co_return state;
            }
            seenActive = seenActive || state.kind != Kind::idle;
        }
    }

    // The end of the run now going: `done`, `failed`, or `idle` once seen active.
    QCoro::Task<std::optional<BackupRunStateDTO>> runEnd(QDeadlineTimer deadline, bool seenActive = false) {
        while (true) {
            const std::optional<EngineEvent> event = co_await link_->nextEvent(deadline);
            if (!event) {
                co_return std::nullopt;
            }
            const auto* change = event->getIf<event::BackupStateChanged>();
            if (!change) {
                continue;
            }
            using Kind = BackupRunStateDTO::Kind;
            const BackupRunStateDTO state = change->value;
            if (state.kind == Kind::done || state.kind == Kind::failed || (state.kind == Kind::idle && seenActive)) {
                co_return state;
            }
            seenActive = seenActive || state.kind != Kind::idle;
        }
    }

    // `retryFor`: how long a refused start is tried again (a service just
    // started may not have its session back yet).
    QCoro::Task<BackupRunStateDTO> runBackup(std::chrono::milliseconds retryFor = 0ms) {
        const EngineCommand start = command::StartBackup{};
        const QDeadlineTimer retryDeadline(retryFor);
        EngineResponse started = co_await link_->send(start);
        while (!started.is<response::Ok>() && !retryDeadline.hasExpired()) {
            co_await QCoro::sleepFor(500ms);
            started = co_await link_->send(start);
        }
        if (!started.is<response::Ok>()) {
            const auto* refused = started.getIf<response::Failure>();
            fail("startBackup: " + started.caseName() + (refused ? ": " + refused->message : QString()));
        }
        const QDeadlineTimer deadline(30min);
        const std::optional<BackupRunStateDTO> end = co_await runEnd(deadline);
        if (!end) {
            fail("the backup did not end");
        }
        co_return *end;
    }

    QCoro::Task<void> arm() {
        const EngineCommand schedule =
            command::SetSchedule{.mode = QStringLiteral("realtime"), .hour = 0, .weekday = 1};
        const EngineResponse scheduled = co_await link_->send(schedule);
        const EngineCommand armed = command::SetBackupAutomationArmed{.armed = true};
        const EngineResponse armedReply = co_await link_->send(armed);
        if (scheduled.is<response::Failure>() || armedReply.is<response::Failure>()) {
            fail("setSchedule or setBackupAutomationArmed failed");
        }
        // Arming may start a run at once; wait for its end, then until no
        // run state has changed for longer than the first catch-up delay.
        using Kind = BackupRunStateDTO::Kind;
        while (true) {
            const QDeadlineTimer quiet(15s);
            const std::optional<EngineEvent> event = co_await link_->nextEvent(quiet);
            if (!event) {
                co_return;
            }
            const auto* change = event->getIf<event::BackupStateChanged>();
            if (change && change->value.kind != Kind::idle && change->value.kind != Kind::done
                && change->value.kind != Kind::failed) {
                const QDeadlineTimer runDeadline(30min);
                const std::optional<BackupRunStateDTO> end = co_await runEnd(runDeadline, true);
                runsOnArming += end ? 1 : 0;
            }
        }
    }

    QString program_ = QStringLiteral(QUILLBORN_DAEMON_PROGRAM);
    QTemporaryDir scratch_;
    QProcessEnvironment env_;
    QProcess bus_;
    QProcess keyring_;
    QProcess daemon_;
    std::unique_ptr<tool::ServiceLink> link_;
    std::unique_ptr<tool::WebClient> web_;
    BackupClientDTO client_;
    std::optional<QString> restoredFolderId_;
    int restores_ = 0;
};

// Made on first use, ended before the application ends.
std::unique_ptr<Service>& serviceSlot() {
    static std::unique_ptr<Service> instance;
    return instance;
}

Service& service() {
    if (!serviceSlot()) {
        serviceSlot() = std::make_unique<Service>();
    }
    return *serviceSlot();
}

// Where the service's CPU went, by thread name (live threads only).
void printServiceThreads(const char* when) {
    std::map<std::string, std::pair<int, double>> byName;
    for (const auto& [tid, sample] : sampleThreads(service().pid())) {
        auto& [count, cpu] = byName[sample.name];
        ++count;
        cpu += sample.cpu;
    }
    for (const auto& [name, entry] : byName) {
        std::fprintf(stderr, "%s: service thread %-20s x%-3d %.2f s CPU\n", when, name.c_str(), entry.first,
                     entry.second);
    }
}

// One run's figures: wall time by the benchmark, the rest as counters.
// A size line of /proc/<pid>/status ("VmRSS:", "VmHWM:"), in MiB.
double statusMiB(long pid, const std::string& field) {
    std::ifstream status(procFolder(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::strtod(line.c_str() + field.size(), nullptr) / 1024.0;
        }
    }
    return 0;
}

// SERVICE_BENCH_SMAPS=FILE: the service's memory map with each mapping's
// resident size, copied once a run has settled, to see what holds memory.
void keepMemoryMap(long pid) {
    const QString target = qEnvironmentVariable("SERVICE_BENCH_SMAPS");
    if (target.isEmpty()) {
        return;
    }
    std::ifstream smaps(procFolder(pid) + "/smaps");
    std::ofstream copy(target.toStdString());
    copy << smaps.rdbuf();
}

// The ping waits of a benchmark's runs: the worst of each figure over them.
struct PingWaits {
    PingProbe::Waits worst;

    void add(const PingProbe::Waits& run) {
        worst.pings += run.pings;
        worst.failed += run.failed;
        worst.p50Ms = std::max(worst.p50Ms, run.p50Ms);
        worst.p99Ms = std::max(worst.p99Ms, run.p99Ms);
        worst.maxMs = std::max(worst.maxMs, run.maxMs);
        worst.ownStallMs = std::max(worst.ownStallMs, run.ownStallMs);
    }

    void report(benchmark::State& state) const {
        state.counters["ping_p50_ms"] = worst.p50Ms;
        state.counters["ping_p99_ms"] = worst.p99Ms;
        state.counters["ping_max_ms"] = worst.maxMs;
        state.counters["pings"] = worst.pings;
        state.counters["bench_stall_ms"] = worst.ownStallMs;
        if (worst.failed > 0) {
            state.SkipWithError("a ping failed");
        }
    }
};

// How long after a run's end its resident size is read: the service gives
// the freed memory back once it has been without a run for a second, on a
// thread of its own.
constexpr std::chrono::seconds kSettleAfterRun{4};

// The service's figures over a benchmark's runs: its CPU and its main
// thread's, its resident size before each run and kSettleAfterRun after it,
// and how long pings waited meanwhile.
class RunFigures {
public:
    explicit RunFigures(Service& s) : s_(s), probe_(s.probe()) {}

    // One run: `run()` measured, its result returned.
    template <class Run>
    auto measure(benchmark::State& state, const Run& run) {
        residentBefore_ += statusMiB(s_.pid(), "VmRSS:");
        const double cpuBefore = processCpuSeconds(s_.pid());
        const double mainBefore = threadCpuSeconds(s_.pid(), s_.pid());
        if (pingsDuringRuns()) {
            probe_.start();
        }
        const auto end = run();
        if (pingsDuringRuns()) {
            pings_.add(probe_.stop());
        }
        serviceCpu_ += processCpuSeconds(s_.pid()) - cpuBefore;
        mainCpu_ += threadCpuSeconds(s_.pid(), s_.pid()) - mainBefore;
        state.PauseTiming();
        std::this_thread::sleep_for(kSettleAfterRun);
        residentAfter_ += statusMiB(s_.pid(), "VmRSS:");
        keepMemoryMap(s_.pid());
        state.ResumeTiming();
        return end;
    }

    void report(benchmark::State& state) const {
        const double runs = double(state.iterations());
        state.counters["service_cpu_ms"] = serviceCpu_ * 1000 / runs;
        state.counters["main_thread_cpu_ms"] = mainCpu_ * 1000 / runs;
        state.counters["service_cpu_us_per_file"] = serviceCpu_ * 1e6 / runs / fileCount();
        state.counters["rss_before_MiB"] = residentBefore_ / runs;
        state.counters["rss_after_MiB"] = residentAfter_ / runs;
        pings_.report(state);
    }

private:
    Service& s_;
    PingProbe probe_;
    PingWaits pings_;
    double serviceCpu_ = 0;
    double mainCpu_ = 0;
    double residentBefore_ = 0;
    double residentAfter_ = 0;
};

void backUpMeasured(benchmark::State& state, std::int64_t expectedItems) {
    Service& s = service();
    RunFigures figures(s);
    double requests = 0;
    for (auto _ : state) {
        s.emu.clearRequests();
        const BackupRunStateDTO end = figures.measure(state, [&s] { return s.backUp(); });
        requests += double(s.emu.requestCount());
        if (end.kind != BackupRunStateDTO::Kind::done || end.failed.value_or(0) != 0
            || (expectedItems >= 0 && end.succeeded.value_or(-1) != expectedItems)) {
            std::fprintf(stderr, "run ended %s: %lld succeeded, %lld failed of %lld\n", qPrintable(rawValue(end.kind)),
                         (long long)end.succeeded.value_or(-1), (long long)end.failed.value_or(-1),
                         (long long)end.totalEvents.value_or(-1));
            state.SkipWithError("the run did not back up every item");
        }
    }
    figures.report(state);
    state.counters["requests"] = requests / double(state.iterations());
    state.counters["rss_peak_MiB"] = statusMiB(s.pid(), "VmHWM:");
}

void BM_FirstBackup(benchmark::State& state) {
    backUpMeasured(state, 1 + folderCount() + fileCount());
    if (largeFileMode()) {
        state.SetBytesProcessed(state.iterations() * kLargeSize);
    }
    printServiceThreads("after the first backup");
}

// The large file's floors: its chunks as curl sends them, and nginx with the
// emulator's certificate.
struct LargeFileFloors {
    explicit LargeFileFloors(emulator::EmulatorFixture& emu)
        : tls(emulator::ensureTlsFiles(emu.caCertificatePath().parent_path())),
          nginx(tls.serverCert, tls.serverKey),
          chunks(service().folder + "/big.bin"),
          ca(QString::fromStdString(emu.caCertificatePath().string())) {}

    emulator::TlsFiles tls;
    NginxFloor nginx;
    ChunkedPutFloor chunks;
    QString ca;
    int sessions = 0;
};

LargeFileFloors& largeFileFloors() {
    static LargeFileFloors floors(service().emu);
    return floors;
}

// The floor: curl sending the same chunks to nginx, each stored as a file.
void BM_LargeFileCurlToNginx(benchmark::State& state) {
    LargeFileFloors& floors = largeFileFloors();
    if (!floors.nginx.available()) {
        state.SkipWithError(qPrintable(floors.nginx.note()));
        return;
    }
    for (auto _ : state) {
        floors.chunks.put(floors.ca, floors.nginx.baseUrl() + "/up/chunk-{i}", [](qint64) { return QStringList{}; });
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

// curl sending the same chunks to a fresh upload session of the emulator the
// service uses (opened outside the timing).
void BM_LargeFileCurlToEmulator(benchmark::State& state) {
    LargeFileFloors& floors = largeFileFloors();
    emulator::EmulatorFixture& emu = service().emu;
    const QString token = QString::fromStdString(emu.accessToken());
    const QString apiUrl = QString::fromStdString(emu.apiUrl());
    for (auto _ : state) {
        state.PauseTiming();
        const std::string client = "CURL-LARGE-" + std::to_string(++floors.sessions);
        const std::string parent = emu.createBackupClient(client, client);
        const QByteArray metadata = QJsonDocument(QJsonObject{{"filename", "big.bin"},
                                                              {"parentId", QString::fromStdString(parent)},
                                                              {"fileSize", kLargeSize},
                                                              {"modified", "2024-01-01T00:00:00.000Z"},
                                                              {"conflictHandling", 1}})
                                        .toJson(QJsonDocument::Compact);
        QProcess open;
        open.start("/usr/bin/curl",
                   {"-s", "-S", "-f", "--cacert", floors.ca, "-H", "Authorization: Bearer " + token, "-H",
                    "Content-Type: application/json", "--data-binary", metadata, apiUrl + "/upload/resumable"});
        open.waitForFinished(-1);
        const QString id = QJsonDocument::fromJson(open.readAllStandardOutput()).object().value("uploadId").toString();
        if (id.isEmpty()) {
            fail("no upload session for curl");
        }
        state.ResumeTiming();
        floors.chunks.put(floors.ca, apiUrl + "/upload/resumable?uploadid=" + id,
                          [&](qint64 i) { return floors.chunks.sessionHeaders(token, i); });
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
}

// The first backup's floor: curl sending the same two requests per file to
// the same emulator, 5 at a time (the service's uploads at once).
void BM_FirstBackupCurlFloor(benchmark::State& state) {
    Service& s = service();
    const SmallFilesCurlFloor floor{s.emu, s.folder, folderCount(), kFilesPerFolder, kSmallSize};
    floor.measure(state, 5, "CURL");
}

// The server side's floor of the same requests: nginx storing each of
// them as a file, 5 at a time.
void BM_FirstBackupCurlToNginx(benchmark::State& state) {
    Service& s = service();
    const emulator::TlsFiles tls = emulator::ensureTlsFiles(s.emu.caCertificatePath().parent_path());
    const NginxFloor nginx(tls.serverCert, tls.serverKey);
    const SmallFilesCurlFloor floor{s.emu, s.folder, folderCount(), kFilesPerFolder, kSmallSize};
    floor.measureNginx(state, 5, nginx);
}

void BM_UnchangedBackup(benchmark::State& state) {
    // An unchanged run has no item to send; the count it reports is not fixed.
    backUpMeasured(state, -1);
}

// More unchanged runs after those: the first run after a backup binds that
// backup's upload evidence to the listing, which every later run of an
// unchanged folder finds done.
void BM_UnchangedBackupAgain(benchmark::State& state) {
    backUpMeasured(state, -1);
}

// The same unchanged runs through another build of the service on the same
// state, after one unmeasured run of it (its first walk is not sized ahead).
void BM_UnchangedBackupOtherService(benchmark::State& state) {
    service().switchProgram(otherDaemonProgram());
    backUpMeasured(state, -1);
}

// And through the first build again, so that the two sit between runs of
// the first.
void BM_UnchangedBackupFirstServiceAgain(benchmark::State& state) {
    service().switchProgram(QStringLiteral(QUILLBORN_DAEMON_PROGRAM));
    backUpMeasured(state, -1);
}

// readdir and lstat of every entry, depth first: what any pass over the
// folder has to do at the least.
qint64 walk(const std::string& path) {
    qint64 entries = 0;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        return 0;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0))) {
            continue;
        }
        struct stat info {};
        ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW);
        ++entries;
        if (S_ISDIR(info.st_mode)) {
            entries += walk(path + "/" + entry->d_name);
        }
    }
    ::closedir(dir);
    return entries;
}

void BM_BareWalk(benchmark::State& state) {
    const std::string root = service().folder.toStdString();
    for (auto _ : state) {
        if (walk(root) != folderCount() + fileCount()) {
            state.SkipWithError("the walk did not see every entry");
        }
    }
}

// The folder backed up above, restored through the service into a new
// folder (5 downloads at once, the service's default).
void BM_Restore(benchmark::State& state) {
    Service& s = service();
    RunFigures figures(s);
    for (auto _ : state) {
        state.PauseTiming();
        const QString destination = s.prepareRestore();
        state.ResumeTiming();
        const RestoreRunStateDTO end = figures.measure(state, [&s, &destination] { return s.restore(destination); });
        if (end.kind != RestoreRunStateDTO::Kind::done || end.downloaded.value_or(0) != fileCount()) {
            std::fprintf(stderr, "restore ended %s: %lld downloaded, %lld failed\n", qPrintable(rawValue(end.kind)),
                         (long long)end.downloaded.value_or(-1), (long long)end.failed.value_or(-1));
            state.SkipWithError("the restore did not bring back every file");
        }
    }
    figures.report(state);
    state.counters["files_per_s"] =
        benchmark::Counter(double(fileCount()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_IdleArmed(benchmark::State& state) {
    Service& s = service();
    s.armRealtime();
    double cpu = 0;
    double runNs = 0;
    double mainRunNs = 0;
    double requests = 0;
    long long switches = 0;
    for (auto _ : state) {
        s.emu.clearRequests();
        const std::map<long, ThreadSample> before = sampleThreads(s.pid());
        const double cpuBefore = processCpuSeconds(s.pid());
        spin(kIdleWindow);
        const double windowCpu = processCpuSeconds(s.pid()) - cpuBefore;
        cpu += windowCpu;
        requests += double(s.emu.requestCount());
        long long windowNs = 0;
        long long windowSwitches = 0;
        for (const auto& [tid, sample] : sampleThreads(s.pid())) {
            const auto earlier = before.find(tid);
            const ThreadSample start = earlier == before.end() ? ThreadSample{} : earlier->second;
            const long long ran = sample.switches - start.switches;
            const long long ns = sample.runNs - start.runNs;
            windowSwitches += ran;
            windowNs += ns;
            if (tid == s.pid()) {
                mainRunNs += double(ns);
            }
            if (ran > 0) {
                std::fprintf(stderr, "idle: thread %-16s ran %lld times, %.3f ms CPU\n", sample.name.c_str(), ran,
                             double(ns) / 1e6);
            }
        }
        std::fprintf(stderr, "idle window of %lld s: %.3f ms CPU (stat file: %.0f ms), %lld wake-ups\n",
                     (long long)kIdleWindow.count(), double(windowNs) / 1e6, windowCpu * 1000, windowSwitches);
        runNs += double(windowNs);
        switches += windowSwitches;
    }
    const double windows = double(state.iterations());
    state.counters["window_s"] = double(kIdleWindow.count());
    state.counters["service_cpu_ms"] = runNs / 1e6 / windows;
    state.counters["service_cpu_ms_ticks"] = cpu * 1000 / windows;
    state.counters["main_thread_cpu_ms"] = mainRunNs / 1e6 / windows;
    state.counters["wakeups"] = double(switches) / windows;
    state.counters["requests"] = requests / windows;
    state.counters["runs_on_arming"] = s.runsOnArming;
}

BENCHMARK(BM_FirstBackup)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FirstBackupCurlFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_FirstBackupCurlToNginx)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_UnchangedBackup)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UnchangedBackupAgain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BareWalk)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_IdleArmed)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const auto registerOptionalBenchmarks = [] {
        if (!otherDaemonProgram().isEmpty()) {
            for (const auto& [name, run] :
                 {std::pair{"BM_UnchangedBackupOtherService", &BM_UnchangedBackupOtherService},
                  std::pair{"BM_UnchangedBackupFirstServiceAgain", &BM_UnchangedBackupFirstServiceAgain}}) {
                benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
            }
        }
        if (!largeFileMode()) {
            return;
        }
        for (const auto& [name, run] : {std::pair{"BM_LargeFileCurlToNginx", &BM_LargeFileCurlToNginx},
                                        std::pair{"BM_LargeFileCurlToEmulator", &BM_LargeFileCurlToEmulator}}) {
            benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
        }
    };
    return quillborn::bench::runBenchmarks(
        argc, argv, {.prepare = registerOptionalBenchmarks, .finish = [] { serviceSlot().reset(); }});
}
