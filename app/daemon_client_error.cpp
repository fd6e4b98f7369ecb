#include "app/daemon_client_error.h"

namespace quillborn::app {

DaemonClientError::DaemonClientError(Case kind, QString message, std::optional<EngineErrorCode> code)
    : m_case(kind), m_message(std::move(message)), m_code(code) {
    m_what = description().toUtf8();
}

DaemonClientError DaemonClientError::commandRejected(EngineErrorCode code, QString message) {
    return {Case::commandRejected, std::move(message), code};
}

int DaemonClientError::errorCode() const {
    switch (m_case) {
    case Case::transportError: return 1;
    case Case::encodeFailed: return 2;
    case Case::decodeFailed: return 3;
    case Case::commandFailed: return 4;
    case Case::commandRejected: return 5;
    case Case::couldNotGetProxy: return 0;
    }
    return 0;
}

QString DaemonClientError::description() const {
    switch (m_case) {
    case Case::transportError: return QStringLiteral("XPC transport: ") + m_message;
    case Case::encodeFailed: return QStringLiteral("Encode failed: ") + m_message;
    case Case::decodeFailed: return QStringLiteral("Decode failed: ") + m_message;
    case Case::commandFailed: return QStringLiteral("Command failed: ") + m_message;
    case Case::commandRejected:
        return QStringLiteral("Command rejected [") + rawValue(*m_code) + QStringLiteral("]: ") +
               m_message;
    case Case::couldNotGetProxy: return QStringLiteral("Could not get remote XPC proxy");
    }
    return {};
}

}  // namespace quillborn::app
