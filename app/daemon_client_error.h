#pragma once

// The one error the application's service client throws when talking to the
// service fails: not sent, not answered, not encodable or decodable, or a
// failure answer. Only transportError and couldNotGetProxy are worth a retry.

#include "contract/engine_error_code.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace quillborn::app {

class DaemonClientError : public std::exception {
public:
    enum class Case { transportError, encodeFailed, decodeFailed, commandFailed, commandRejected, couldNotGetProxy };

    static inline const QString errorDomain = QStringLiteral("QuillbornBackup.DaemonClientError");

    static DaemonClientError transportError(QString message) { return {Case::transportError, std::move(message)}; }
    static DaemonClientError encodeFailed(QString message) { return {Case::encodeFailed, std::move(message)}; }
    static DaemonClientError decodeFailed(QString message) { return {Case::decodeFailed, std::move(message)}; }
    static DaemonClientError commandFailed(QString message) { return {Case::commandFailed, std::move(message)}; }
    static DaemonClientError commandRejected(EngineErrorCode code, QString message);
    static DaemonClientError couldNotGetProxy() { return {Case::couldNotGetProxy, {}}; }

    Case kind() const { return m_case; }
    // The payload text (the service's message for the two failure cases).
    const QString& message() const { return m_message; }
    // Present for commandRejected only.
    std::optional<EngineErrorCode> rejectionCode() const { return m_code; }
    // The code within errorDomain; couldNotGetProxy is 0.
    int errorCode() const;
    // E.g. "XPC transport: XPC timeout after 30s" or "Command rejected [backupInProgress]: Busy".
    QString description() const;
    bool isRetryable() const { return m_case == Case::transportError || m_case == Case::couldNotGetProxy; }

    const char* what() const noexcept override { return m_what.constData(); }

private:
    DaemonClientError(Case kind, QString message, std::optional<EngineErrorCode> code = std::nullopt);

    Case m_case;
    QString m_message;
    std::optional<EngineErrorCode> m_code;
    QByteArray m_what;
};

}  // namespace quillborn::app
