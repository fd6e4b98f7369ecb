#pragma once

// Registering the service as systemd user units shipped with the program:
// the socket unit starts the service on demand, as the first command
// arrives. Where no user service manager answers (containers, CI) the
// service program is started directly instead, detached, unless something
// already listens on its socket. Blocking (systemctl runs, the start is
// waited for): call from a worker thread.

#include "app/process_runner.h"

#include <QString>
#include <chrono>

namespace quillborn::app {

struct RegistrationStatus {
    enum class Kind { error, notRegistered, enabled, requiresApproval, unknown };
    Kind kind = Kind::unknown;
    QString errorText;  // for error only

    // "enabled", or "error(\"why\")".
    QString text() const;
    friend bool operator==(const RegistrationStatus&, const RegistrationStatus&) = default;
};

class AgentRegistration {
public:
    // `unitDirectory` holds the installed unit files.
    AgentRegistration(ProcessRunner& runner, QString unitDirectory)
        : runner_(runner), unitDirectory_(std::move(unitDirectory)) {}

    // "se.quillborn.QuillbornBackup.daemon.service" and ".socket".
    static QString serviceUnit();
    static QString socketUnit();

    // Links both units and enables and starts the socket. Empty on success, else why not.
    QString registerUnits();
    // From `systemctl --user is-enabled`.
    RegistrationStatus status();
    // Asks the user service manager to start the socket and the service
    // (nothing happens to units already running). Empty on success, else why not.
    QString startUnits();

    // Whether a user service manager answers `systemctl --user`.
    bool userManagerReachable();
    // True when a listener accepts a connection on `socketPath` now.
    static bool socketAcceptsConnections(const QString& socketPath);
    // Starts `program` with `arguments`, detached, unless `socketPath` accepts connections
    // already, then waits up to `readyWithin` until it does. Empty on
    // success, else why not.
    QString startDirectly(const QString& program, const QStringList& arguments, const QString& socketPath,
                          std::chrono::milliseconds readyWithin);

private:
    ProcessRunner& runner_;
    QString unitDirectory_;
};

}  // namespace quillborn::app
