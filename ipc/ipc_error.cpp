/*
 * Builds the text of a service connection error from its kind and an optional detail.
 */
#include "ipc/ipc_error.h"

namespace quillborn::ipc {

IpcError::IpcError(Case kind, QString detail) : CaseError(kind), detail_(std::move(detail)) {
    // Called in the body because detail_ is set by then; the base class is constructed before it.
    describe();
}

QString IpcError::description() const {
    QString text;
    switch (kind()) {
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
    // An empty detail drops the colon too: interrupted alone gives "Service connection
    // interrupted", with detail "x" it gives "Service connection interrupted: x".
    return detail_.isEmpty() ? text : text + QStringLiteral(": ") + detail_;
}

}  // namespace quillborn::ipc
