#pragma once

// A pretend service process for the termination logic: systemctl answers
// with its pid while it "runs"; signals and sleeps are recorded, and time
// moves only through sleep(). Safe to drive from a worker thread while the
// test thread waits for the result.

#include "app/process_runner.h"
#include "app/service_process_control.h"

#include <QList>
#include <QStringList>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace quillborn::app {

class ScriptedServiceProcess final : public ProcessRunner, public ProcessHost {
public:
    // How the process reacts to a signal: exit after `delay`, or never.
    struct Reaction {
        std::optional<std::chrono::milliseconds> exitAfter;
    };

    explicit ScriptedServiceProcess(std::optional<pid_t> pid = 4711);

    void setReaction(int signal, Reaction reaction);
    // Another pid from this point of time on (the unit restarted it).
    void restartAs(pid_t pid, std::chrono::milliseconds at);
    // The output systemctl prints for MainPID, and its exit status.
    void setShowOutput(QByteArray output, int status = 0);

    ProcessResult run(const QString& program, const QStringList& arguments) override;
    // Recorded with the runs (as "detached" + program + arguments); `onStart`
    // plays what the started program does.
    bool startDetached(const QString& program, const QStringList& arguments) override;
    std::function<bool()> onStart;
    // Answers a run ahead of the pretend systemctl (none: not scripted).
    std::function<std::optional<ProcessResult>(const QString& program, const QStringList& arguments)> scriptedRun;
    int sendSignal(pid_t pid, int signal) override;
    void sleep(std::chrono::milliseconds duration) override;
    std::chrono::nanoseconds monotonic() const override;

    QList<int> sentSignals() const;
    QList<QStringList> runs() const;

private:
    std::optional<pid_t> currentPidLocked() const;

    mutable std::mutex mutex_;  // guards everything below
    std::optional<pid_t> pid_;
    std::optional<std::pair<pid_t, std::chrono::milliseconds>> restart_;
    std::optional<std::chrono::milliseconds> exitAt_;
    std::map<int, Reaction> reactions_;
    std::optional<std::pair<QByteArray, int>> showOverride_;
    std::chrono::milliseconds now_{0};
    QList<int> signals_;
    QList<QStringList> runs_;
};

}  // namespace quillborn::app
