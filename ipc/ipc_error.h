#pragma once

#include "core/case_error.h"

#include <QString>

namespace quillborn::ipc {

// Why a call over the service connection did not get an answer. A timeout is
// kept apart from a refusal: the first means the service is busy or hung, the
// second that it is not there or not the program we trust.
enum class IpcErrorCase {
    connectionRefused,  // nothing listens on the socket, or it would not take us
    peerRefused,        // the listener is not a program we trust
    interrupted,        // the service went away; the connection may be used again
    invalidated,        // the connection was closed for good
    timedOut,           // no answer within the call's time limit
    protocolError,      // the service sent bytes that are not valid frames
};

class IpcError : public CaseError<IpcError, IpcErrorCase> {
public:
    IpcError(Case kind, QString detail = {});

    const QString& detail() const { return detail_; }
    // E.g. "Service connection timed out" or "Service connection refused: <detail>".
    QString description() const;

private:
    QString detail_;
};

}  // namespace quillborn::ipc
