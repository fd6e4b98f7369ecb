#include "ipc/ipc_error.h"

namespace quillborn::ipc {

IpcError::IpcError(Case kind, QString detail) : m_case(kind), m_detail(std::move(detail)) {
    m_what = description().toUtf8();
}

QString IpcError::description() const {
    QString text;
    switch (m_case) {
    case Case::connectionRefused:
        text = QStringLiteral("Service connection refused");
        break;
    case Case::peerRefused:
        text = QStringLiteral("Service connection refused: untrusted service program");
        break;
    case Case::interrupted:
        text = QStringLiteral("Service connection interrupted");
        break;
    case Case::invalidated:
        text = QStringLiteral("Service connection invalidated");
        break;
    case Case::timedOut:
        text = QStringLiteral("Service connection timed out");
        break;
    case Case::protocolError:
        text = QStringLiteral("Service connection protocol error");
        break;
    }
    return m_detail.isEmpty() ? text : text + QStringLiteral(": ") + m_detail;
}

}  // namespace quillborn::ipc
