/*
 * Simulates a service process on a made-up timeline: signals and restarts set points in time,
 * sleep moves the time forward, and run reports whichever pid is current then. A mutex guards the
 * private state, so a worker can run the termination logic while the test reads the records. The
 * public callbacks are not guarded when assigned and should be set beforehand.
 */
#include "app/testing/scripted_process.h"

#include <csignal>

namespace quillborn::app {

using namespace std::chrono;

ScriptedServiceProcess::ScriptedServiceProcess(std::optional<pid_t> pid) : pid_(pid) {}

void ScriptedServiceProcess::setReaction(int signal, Reaction reaction) {
    std::lock_guard lock(mutex_);
    reactions_[signal] = reaction;
}

void ScriptedServiceProcess::restartAs(pid_t pid, milliseconds at) {
    std::lock_guard lock(mutex_);
    restart_ = {pid, at};
}

void ScriptedServiceProcess::setShowOutput(QByteArray output, int status) {
    std::lock_guard lock(mutex_);
    showOverride_ = {std::move(output), status};
}

// The caller must hold the mutex. A due restart wins over an exit: with an exit at 1000 ms and a
// restart at 3000 ms, there is no pid from 1000 until 3000, then the new one.
std::optional<pid_t> ScriptedServiceProcess::currentPidLocked() const {
    if (restart_ && now_ >= restart_->second) {
        return restart_->first;
    }
    if (exitAt_ && now_ >= *exitAt_) {
        return std::nullopt;
    }
    return pid_;
}

ProcessResult ScriptedServiceProcess::run(const QString& program, const QStringList& arguments) {
    std::lock_guard lock(mutex_);
    runs_.append(QStringList{program} + arguments);
    if (scriptedRun) {
        // Called with the mutex held, so this callback must not call back into the object or it
        // would deadlock.
        if (std::optional<ProcessResult> result = scriptedRun(program, arguments)) {
            return *result;
        }
    }
    if (showOverride_) {
        return {.exitStatus = showOverride_->second, .standardOutput = showOverride_->first};
    }
    const std::optional<pid_t> pid = currentPidLocked();
    // An absent process is reported as pid 0 with exit status 0, not as a failed run.
    return {.exitStatus = 0, .standardOutput = QByteArray::number(pid.value_or(0)) + "\n"};
}

bool ScriptedServiceProcess::startDetached(const QString& program, const QStringList& arguments) {
    std::function<bool()> start;
    {
        std::lock_guard lock(mutex_);
        runs_.append(QStringList{QStringLiteral("detached"), program} + arguments);
        // Copied out so it runs without the mutex and may itself call methods such as restartAs.
        start = onStart;
    }
    return start ? start() : true;
}

int ScriptedServiceProcess::sendSignal(pid_t pid, int signal) {
    std::lock_guard lock(mutex_);
    // Recorded before the pid check, so signals sent to a stale pid count too.
    signals_.append(signal);
    if (currentPidLocked() != pid) {
        return -1;
    }
    const auto reaction = reactions_.find(signal);
    // SIGKILL ends the process at once unless a reaction overrides it; other signals without a
    // reaction do nothing. An exitAfter of 200 ms at time 1000 sets the exit to 1200.
    const bool killed = signal == SIGKILL && reaction == reactions_.end();
    if (killed) {
        exitAt_ = now_;
    } else if (reaction != reactions_.end() && reaction->second.exitAfter) {
        exitAt_ = now_ + *reaction->second.exitAfter;
    }
    return 0;
}

void ScriptedServiceProcess::sleep(milliseconds duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
}

nanoseconds ScriptedServiceProcess::monotonic() const {
    std::lock_guard lock(mutex_);
    return now_;
}

QList<int> ScriptedServiceProcess::sentSignals() const {
    std::lock_guard lock(mutex_);
    return signals_;
}

QList<QStringList> ScriptedServiceProcess::runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
}

}  // namespace quillborn::app
