#pragma once

// Runs a helper program (systemctl) and collects its exit status and output.
// Blocking: call it from a worker thread, never from the main thread.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>

namespace quillborn::app {

struct ProcessResult {
    int exitStatus = -1;  // -1: did not start, crashed or ran out of time
    QByteArray standardOutput;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual ProcessResult run(const QString& program, const QStringList& arguments) = 0;
    // Starts `program` to outlive this process (no shell, standard streams
    // closed) and returns at once; false when it could not be started.
    virtual bool startDetached(const QString& program, const QStringList& arguments) {
        Q_UNUSED(program);
        Q_UNUSED(arguments);
        return false;
    }
};

// QProcess without a shell. Only absolute program paths run (a bare name
// would be looked up on PATH). Standard error is thrown away as it comes, so
// a chatty tool cannot fill a pipe and stall; a run that outlives its limit
// is killed and counts as failed.
class SystemProcessRunner final : public ProcessRunner {
public:
    // systemctl answers in well under a second; ten leaves room for a busy
    // user manager without letting a wedged one hold the caller for long.
    static constexpr std::chrono::milliseconds kDefaultLimit{10'000};

    explicit SystemProcessRunner(std::chrono::milliseconds limit = kDefaultLimit) : limit_(limit) {}
    ProcessResult run(const QString& program, const QStringList& arguments) override;
    bool startDetached(const QString& program, const QStringList& arguments) override;

private:
    std::chrono::milliseconds limit_;
};

}  // namespace quillborn::app
