/*
 * Stops the service by asking systemd which process the unit runs, signalling that pid and polling
 * until the unit reports something else. The unit's report, not the result of kill, decides
 * whether the process is gone. Time and signals pass through host_ and commands through runner_,
 * so the sequence can run against a scripted process.
 */
#include "app/service_process_control.h"

#include "contract/ipc_constants.h"

#include <signal.h>
#include <time.h>

#include <csignal>
#include <thread>

namespace quillborn::app {

using namespace std::chrono;

int SystemProcessHost::sendSignal(pid_t pid, int signal) {
    // A pid of 0 or below would signal a whole group.
    if (pid <= 0) {
        return -1;
    }
    return ::kill(pid, signal) == 0 ? 0 : -1;
}

void SystemProcessHost::sleep(milliseconds duration) {
    std::this_thread::sleep_for(duration);
}

nanoseconds SystemProcessHost::monotonic() const {
    // CLOCK_BOOTTIME goes on counting while the machine is suspended, so a suspend uses up the
    // time of a wait.
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return seconds(now.tv_sec) + nanoseconds(now.tv_nsec);
}

QString ServiceProcessControl::unitName() {
    return IPCConstants::machServiceName + QStringLiteral(".service");
}

// The first line that is not blank decides: "x\n42\n" gives none without a look at the 42.
std::optional<pid_t> ServiceProcessControl::parseMainPid(const QByteArray& output) {
    for (const QByteArray& line : output.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty()) {
            continue;
        }
        bool ok = false;
        // toInt clears ok on overflow as well as on text, so 99999999999 is refused, not cut to
        // fit.
        const int pid = trimmed.toInt(&ok);
        // MainPID 0 means the unit has no running process.
        if (!ok || pid <= 0) {
            return std::nullopt;
        }
        return static_cast<pid_t>(pid);
    }
    return std::nullopt;
}

std::optional<pid_t> ServiceProcessControl::daemonPid() {
    const ProcessResult result =
        runner_.run(kSystemctl, {QStringLiteral("--user"), QStringLiteral("show"), QStringLiteral("-p"),
                                 QStringLiteral("MainPID"), QStringLiteral("--value"), unitName()});
    if (result.exitStatus != 0) {
        return std::nullopt;
    }
    return parseMainPid(result.standardOutput);
}

bool ServiceProcessControl::waitForDaemonExit(pid_t pid, milliseconds timeout) {
    const nanoseconds deadline = host_.monotonic() + timeout;
    while (host_.monotonic() < deadline) {
        host_.sleep(kPollInterval);
        const std::optional<pid_t> current = daemonPid();
        if (!current || *current != pid) {
            return true;
        }
    }
    // This last look covers a zero timeout, for which the loop body never runs.
    const std::optional<pid_t> current = daemonPid();
    return !current || *current != pid;
}

QString ServiceProcessControl::terminateDaemon(milliseconds termWait, milliseconds killWait) {
    const std::optional<pid_t> found = daemonPid();
    if (!found) {
        return QStringLiteral("already down");
    }
    // Both signals go to this pid. If the unit is restarted meanwhile, the new process has another
    // pid, which ends the wait, so it is not signalled.
    const pid_t pid = *found;
    const nanoseconds start = host_.monotonic();
    auto elapsedMs = [&] { return duration_cast<milliseconds>(host_.monotonic() - start).count(); };

    // A failed kill does not end the sequence; its status only goes into the report.
    const int termStatus = host_.sendSignal(pid, SIGTERM);
    if (waitForDaemonExit(pid, termWait)) {
        return QStringLiteral("pid %1 exited %2ms after SIGTERM (launchctl status %3)")
            .arg(pid)
            .arg(elapsedMs())
            .arg(termStatus);
    }
    const int killStatus = host_.sendSignal(pid, SIGKILL);
    if (waitForDaemonExit(pid, killWait)) {
        return QStringLiteral("pid %1 ignored SIGTERM, exited %2ms after SIGKILL (launchctl status %3/%4)")
            .arg(pid)
            .arg(elapsedMs())
            .arg(termStatus)
            .arg(killStatus);
    }
    return QStringLiteral("pid %1 STILL RUNNING after SIGTERM+SIGKILL (launchctl status %2/%3)")
        .arg(pid)
        .arg(termStatus)
        .arg(killStatus);
}

}  // namespace quillborn::app
