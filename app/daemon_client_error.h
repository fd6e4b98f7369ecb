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

    Case kind() const { return case_; }
    // The payload text (the service's message for the two failure cases).
    const QString& message() const { return message_; }
    // Present for commandRejected only.
    std::optional<EngineErrorCode> rejectionCode() const { return code_; }
    // The code within errorDomain; couldNotGetProxy is 0.
    int errorCode() const;
    // E.g. "XPC transport: XPC timeout after 30s" or "Command rejected [backupInProgress]: Busy".
    QString description() const;
    bool isRetryable() const { return case_ == Case::transportError || case_ == Case::couldNotGetProxy; }

    const char* what() const noexcept override { return what_.constData(); }

private:
    DaemonClientError(Case kind, QString message, std::optional<EngineErrorCode> code = std::nullopt);

    Case case_;
    QString message_;
    std::optional<EngineErrorCode> code_;
    QByteArray what_;
};

}  // namespace quillborn::app
