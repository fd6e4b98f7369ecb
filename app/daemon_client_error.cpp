/*
 * Builds the error the service client throws, pairing each kind with a number and a text that is
 * rendered once, at construction, so that what() has nothing left to do.
 */
#include "app/daemon_client_error.h"

namespace quillborn::app {

DaemonClientError::DaemonClientError(Case kind, QString message, std::optional<EngineErrorCode> code)
    : case_(kind), message_(std::move(message)), code_(code) {
    // Set in the body because description() reads the members initialized above. what() is
    // noexcept and returns a pointer into these bytes, valid as long as the error itself.
    what_ = description().toUtf8();
}

DaemonClientError DaemonClientError::commandRejected(EngineErrorCode code, QString message) {
    return {Case::commandRejected, std::move(message), code};
}

int DaemonClientError::errorCode() const {
    switch (case_) {
    case Case::transportError:
        return 1;
    case Case::encodeFailed:
        return 2;
    case Case::decodeFailed:
        return 3;
    case Case::commandFailed:
        return 4;
    case Case::commandRejected:
        return 5;
    case Case::couldNotGetProxy:
        return 0;
    }
    return 0;
}

QString DaemonClientError::description() const {
    switch (case_) {
    case Case::transportError:
        return QStringLiteral("XPC transport: ") + message_;
    case Case::encodeFailed:
        return QStringLiteral("Encode failed: ") + message_;
    case Case::decodeFailed:
        return QStringLiteral("Decode failed: ") + message_;
    case Case::commandFailed:
        return QStringLiteral("Command failed: ") + message_;
    case Case::commandRejected:
        // The dereference relies on this kind being made by commandRejected(), which sets a code.
        return QStringLiteral("Command rejected [") + rawValue(*code_) + QStringLiteral("]: ") + message_;
    case Case::couldNotGetProxy:
        return QStringLiteral("Could not get remote XPC proxy");
    }
    return {};
}

}  // namespace quillborn::app
