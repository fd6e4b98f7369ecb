#include "app/testing/scripted_process.h"

#include <csignal>

namespace quillborn::app {

using namespace std::chrono;

ScriptedServiceProcess::ScriptedServiceProcess(std::optional<pid_t> pid) : m_pid(pid) {}

void ScriptedServiceProcess::setReaction(int signal, Reaction reaction) {
    std::lock_guard lock(m_mutex);
    m_reactions[signal] = reaction;
}

void ScriptedServiceProcess::restartAs(pid_t pid, milliseconds at) {
    std::lock_guard lock(m_mutex);
    m_restart = {pid, at};
}

void ScriptedServiceProcess::setShowOutput(QByteArray output, int status) {
    std::lock_guard lock(m_mutex);
    m_showOverride = {std::move(output), status};
}

std::optional<pid_t> ScriptedServiceProcess::currentPidLocked() const {
    if (m_restart && m_now >= m_restart->second) {
        return m_restart->first;
    }
    if (m_exitAt && m_now >= *m_exitAt) {
        return std::nullopt;
    }
    return m_pid;
}

ProcessResult ScriptedServiceProcess::run(const QString& program, const QStringList& arguments) {
    std::lock_guard lock(m_mutex);
    m_runs.append(QStringList{program} + arguments);
    if (m_showOverride) {
        return {.exitStatus = m_showOverride->second, .standardOutput = m_showOverride->first};
    }
    const std::optional<pid_t> pid = currentPidLocked();
    return {.exitStatus = 0, .standardOutput = QByteArray::number(pid.value_or(0)) + "\n"};
}

int ScriptedServiceProcess::sendSignal(pid_t pid, int signal) {
    std::lock_guard lock(m_mutex);
    m_signals.append(signal);
    if (currentPidLocked() != pid) {
        return -1;
    }
    const auto reaction = m_reactions.find(signal);
    const bool killed = signal == SIGKILL && reaction == m_reactions.end();
    if (killed) {
        m_exitAt = m_now;
    } else if (reaction != m_reactions.end() && reaction->second.exitAfter) {
        m_exitAt = m_now + *reaction->second.exitAfter;
    }
    return 0;
}

void ScriptedServiceProcess::sleep(milliseconds duration) {
    std::lock_guard lock(m_mutex);
    m_now += duration;
}

nanoseconds ScriptedServiceProcess::monotonic() const {
    std::lock_guard lock(m_mutex);
    return m_now;
}

QList<int> ScriptedServiceProcess::sentSignals() const {
    std::lock_guard lock(m_mutex);
    return m_signals;
}

QList<QStringList> ScriptedServiceProcess::runs() const {
    std::lock_guard lock(m_mutex);
    return m_runs;
}

}  // namespace quillborn::app
