#pragma once

#include <QString>

#include <exception>

namespace quillborn::ipc {

// Why a call over the service connection did not get an answer. A timeout is
// kept apart from a refusal: the first means the service is busy or hung, the
// second that it is not there or not the program we trust.
class IpcError : public std::exception {
public:
    enum class Case {
        connectionRefused,  // nothing listens on the socket, or it would not take us
        peerRefused,        // the listener is not a program we trust
        interrupted,        // the service went away; the connection may be used again
        invalidated,        // the connection was closed for good
        timedOut,           // no answer within the call's time limit
        protocolError,      // the service sent bytes that are not valid frames
    };

    IpcError(Case kind, QString detail = {});

    Case kind() const { return m_case; }
    const QString& detail() const { return m_detail; }
    // E.g. "Service connection timed out" or "Service connection refused: <detail>".
    QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    Case m_case;
    QString m_detail;
    QByteArray m_what;
};

}  // namespace quillborn::ipc
