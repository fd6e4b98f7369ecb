#pragma once

// Finding and stopping the service's process through its systemd user unit.
// Everything here blocks (it runs systemctl and waits for the process to go):
// run it on a worker thread.
//
//   ServiceProcessControl control{runner, host};
//   QString account = control.terminateDaemon(5s, 2s);   // logged by the caller

#include "app/process_runner.h"

#include <sys/types.h>

#include <QString>
#include <chrono>
#include <optional>

namespace quillborn::app {

// The pieces of the operating system the termination uses, so that tests can
// play a process that exits, ignores SIGTERM or is restarted.
class ProcessHost {
public:
    virtual ~ProcessHost() = default;
    // kill(2): 0 on success, -1 on failure.
    virtual int sendSignal(pid_t pid, int signal) = 0;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
    virtual std::chrono::nanoseconds monotonic() const = 0;
};

class SystemProcessHost final : public ProcessHost {
public:
    int sendSignal(pid_t pid, int signal) override;
    void sleep(std::chrono::milliseconds duration) override;
    std::chrono::nanoseconds monotonic() const override;
};

class ServiceProcessControl {
public:
    static inline const QString kSystemctl = QStringLiteral("/usr/bin/systemctl");
    static constexpr std::chrono::milliseconds kPollInterval{200};

    ServiceProcessControl(ProcessRunner& runner, ProcessHost& host) : runner_(runner), host_(host) {}

    // "se.quillborn.QuillbornBackup.daemon.service".
    static QString unitName();
    // The unit's main process as systemd reports it (MainPID); none when the
    // unit runs nothing, systemctl fails, or the answer is not a number.
    std::optional<pid_t> daemonPid();
    // Parses the output of `systemctl show -p MainPID --value`.
    static std::optional<pid_t> parseMainPid(const QByteArray& output);
    // True once the unit no longer reports `pid` (none, or another process).
    bool waitForDaemonExit(pid_t pid, std::chrono::milliseconds timeout);
    // SIGTERM, a wait, SIGKILL, a wait; returns "already down" or one line
    // telling which signal ended the process and when.
    QString terminateDaemon(std::chrono::milliseconds termWait, std::chrono::milliseconds killWait);

private:
    ProcessRunner& runner_;
    ProcessHost& host_;
};

}  // namespace quillborn::app
