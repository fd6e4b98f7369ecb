/*
 * Runs `systemctl --user` through the injected runner to link, enable, start and query a socket
 * unit and a service unit, or launches a program itself and polls its socket until a connection
 * succeeds. Operations that return a QString use the empty string for success and a sentence for
 * failure. Registration and status look for unit files in the same directory, while the direct
 * start depends only on the program and on the socket answering. No answer is cached here, so a
 * later call sees changes made outside this class.
 */
#include "app/agent_registration.h"

#include "app/service_process_control.h"
#include "contract/ipc_constants.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <thread>

namespace quillborn::app {

QString RegistrationStatus::text() const {
    switch (kind) {
    case Kind::error:
        return QStringLiteral("error(\"%1\")").arg(errorText);
    case Kind::notRegistered:
        return QStringLiteral("notRegistered");
    case Kind::enabled:
        return QStringLiteral("enabled");
    case Kind::requiresApproval:
        return QStringLiteral("requiresApproval");
    case Kind::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumeration, for instance one made by a cast.
    return QStringLiteral("unknown");
}

QString AgentRegistration::serviceUnit() {
    return IPCConstants::machServiceName + QStringLiteral(".service");
}

QString AgentRegistration::socketUnit() {
    return IPCConstants::machServiceName + QStringLiteral(".socket");
}

QString AgentRegistration::registerUnits() {
    const QString service = QDir(unitDirectory_).filePath(serviceUnit());
    const QString socket = QDir(unitDirectory_).filePath(socketUnit());
    // The order matters: enable names the socket by its unit name alone, which systemd can resolve
    // once link has made the files in unitDirectory_ known. filePath keeps a relative directory
    // relative, so unitDirectory_ must be absolute for link to get absolute paths.
    const QStringList steps[] = {
        {QStringLiteral("--user"), QStringLiteral("link"), service, socket},
        {QStringLiteral("--user"), QStringLiteral("enable"), QStringLiteral("--now"), socketUnit()},
    };
    for (const QStringList& arguments : steps) {
        const ProcessResult result = runner_.run(ServiceProcessControl::kSystemctl, arguments);
        // The first failing step ends the loop, so nothing is enabled when linking fails; links
        // already made stay when enabling fails. mid(1) drops `--user` from the message.
        if (result.exitStatus != 0) {
            return QStringLiteral("systemctl %1 failed (status %2)")
                .arg(arguments.mid(1).join(u' '))
                .arg(result.exitStatus);
        }
    }
    return {};
}

QString AgentRegistration::startUnits() {
    const ProcessResult result =
        runner_.run(ServiceProcessControl::kSystemctl,
                    {QStringLiteral("--user"), QStringLiteral("start"), socketUnit(), serviceUnit()});
    if (result.exitStatus != 0) {
        return QStringLiteral("systemctl start failed (status %1)").arg(result.exitStatus);
    }
    return {};
}

RegistrationStatus AgentRegistration::status() {
    // Tested first, so a missing service file is reported without running systemctl at all. The
    // socket file is not tested here.
    if (!QFileInfo::exists(QDir(unitDirectory_).filePath(serviceUnit()))) {
        return {RegistrationStatus::Kind::error, QStringLiteral("Plist not found in app bundle")};
    }
    const ProcessResult result = runner_.run(ServiceProcessControl::kSystemctl,
                                             {QStringLiteral("--user"), QStringLiteral("is-enabled"), socketUnit()});
    // The exit status is left out on purpose: is-enabled exits nonzero for a disabled unit but
    // still prints its state. The printed word ends in a newline, hence the trimming.
    const QByteArray answer = result.standardOutput.trimmed();
    if (answer == "enabled" || answer == "linked" || answer == "enabled-runtime") {
        return {RegistrationStatus::Kind::enabled, {}};
    }
    if (answer == "disabled") {
        return {RegistrationStatus::Kind::notRegistered, {}};
    }
    if (answer == "not-found") {
        return {RegistrationStatus::Kind::error, QStringLiteral("Plist not found in app bundle")};
    }
    // States not named above, such as masked, end here, and so does empty output from a systemctl
    // that could not answer.
    return {RegistrationStatus::Kind::unknown, {}};
}

bool AgentRegistration::userManagerReachable() {
    // show-environment succeeds exactly when the manager answers; it changes nothing.
    const ProcessResult result =
        runner_.run(ServiceProcessControl::kSystemctl, {QStringLiteral("--user"), QStringLiteral("show-environment")});
    return result.exitStatus == 0;
}

bool AgentRegistration::socketAcceptsConnections(const QString& socketPath) {
    const QByteArray path = QFile::encodeName(socketPath);
    sockaddr_un address{};
    // The length is in encoded bytes, not characters. It must stay strictly below the array size
    // so that the zero byte from `address{}` still ends the path. An empty path is refused because
    // Linux reads a leading zero byte as an abstract socket name.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // Success means the connection was queued on a listening socket, not that the service has
    // accepted it. A leftover socket file without a listener refuses, giving false. The probe
    // sends no data, so a service must tolerate clients that leave at once.
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

QString AgentRegistration::startDirectly(const QString& program, const QStringList& arguments,
                                         const QString& socketPath, std::chrono::milliseconds readyWithin) {
    // Comes before the program check, so a service that already listens counts as success even if
    // `program` is missing.
    if (socketAcceptsConnections(socketPath)) {
        return {};
    }
    if (!QFileInfo(program).isExecutable()) {
        return QStringLiteral("service program %1 not found").arg(program);
    }
    if (!runner_.startDetached(program, arguments)) {
        return QStringLiteral("service program %1 could not be started").arg(program);
    }
    // The first command follows at once; give the service the moment it
    // needs to listen rather than let that command fail.
    constexpr std::chrono::milliseconds kPoll{50};
    // Counts sleeps, not clock time. With readyWithin at 100 ms it probes at 0 and 50, and the
    // return below probes once more at about 100. With zero the loop is skipped and only that last
    // probe runs.
    for (std::chrono::milliseconds waited{0}; waited < readyWithin; waited += kPoll) {
        if (socketAcceptsConnections(socketPath)) {
            return {};
        }
        std::this_thread::sleep_for(kPoll);
    }
    // Covers a service that came up during the last sleep. On failure the detached program is left
    // running.
    return socketAcceptsConnections(socketPath)
               ? QString()
               : QStringLiteral("service program %1 started but does not listen on %2").arg(program, socketPath);
}

}  // namespace quillborn::app
