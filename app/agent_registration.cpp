#include "app/agent_registration.h"

#include "app/service_process_control.h"
#include "contract/ipc_constants.h"

#include <QDir>
#include <QFileInfo>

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
    const QStringList steps[] = {
        {QStringLiteral("--user"), QStringLiteral("link"), service, socket},
        {QStringLiteral("--user"), QStringLiteral("enable"), QStringLiteral("--now"), socketUnit()},
    };
    for (const QStringList& arguments : steps) {
        const ProcessResult result = runner_.run(ServiceProcessControl::kSystemctl, arguments);
        if (result.exitStatus != 0) {
            return QStringLiteral("systemctl %1 failed (status %2)")
                .arg(arguments.mid(1).join(u' '))
                .arg(result.exitStatus);
        }
    }
    return {};
}

RegistrationStatus AgentRegistration::status() {
    if (!QFileInfo::exists(QDir(unitDirectory_).filePath(serviceUnit()))) {
        return {RegistrationStatus::Kind::error, QStringLiteral("Plist not found in app bundle")};
    }
    const ProcessResult result = runner_.run(ServiceProcessControl::kSystemctl,
                                             {QStringLiteral("--user"), QStringLiteral("is-enabled"), socketUnit()});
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
    return {RegistrationStatus::Kind::unknown, {}};
}

}  // namespace quillborn::app
