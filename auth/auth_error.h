#pragma once

// Failures of sign-in, token refresh and the loopback listener.

#include "auth/keychain_error.h"
#include "core/case_error.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillborn {

// The error codes are the enumeration's order: 0 to 9.
enum class AuthErrorCase {
    userCancelled = 0,
    missingCode = 1,
    stateMismatch = 2,
    tokenExchangeFailed = 3,
    userInfoFailed = 4,
    decodingFailed = 5,
    noActiveSession = 6,
    keychain = 7,
    sessionRevoked = 8,
    sessionSuperseded = 9,
};

class AuthError : public CaseError<AuthError, AuthErrorCase> {
public:
    static AuthError userCancelled() { return AuthError(Case::userCancelled); }
    static AuthError missingCode() { return AuthError(Case::missingCode); }
    static AuthError stateMismatch() { return AuthError(Case::stateMismatch); }
    static AuthError tokenExchangeFailed(int statusCode, QString body);
    static AuthError userInfoFailed(int statusCode, QString body);
    static AuthError decodingFailed(QString underlying);
    static AuthError noActiveSession() { return AuthError(Case::noActiveSession); }
    static AuthError keychain(const KeychainError& error);
    static AuthError sessionRevoked(int statusCode, QString body);
    static AuthError sessionSuperseded() { return AuthError(Case::sessionSuperseded); }

    static QString errorDomain() { return QStringLiteral("QuillbornAuth.AuthError"); }

    int errorCode() const { return static_cast<int>(kind()); }
    int statusCode() const { return statusCode_; }
    const QString& body() const { return text_; }        // tokenExchangeFailed, userInfoFailed, sessionRevoked
    const QString& underlying() const { return text_; }  // decodingFailed
    const std::optional<KeychainError>& keychainError() const { return keychain_; }

    // The case name, with its payload in parentheses:
    // tokenExchangeFailed(statusCode: 400, body: "{\"error\":\"invalid_grant\"}")
    QString description() const;

    // A reply body as text: UTF-8, or "<binary>" when it is not valid UTF-8.
    static QString bodyText(const QByteArray& body);

private:
    explicit AuthError(Case kind, int statusCode = 0, QString text = {});

    int statusCode_ = 0;
    QString text_;
    std::optional<KeychainError> keychain_;
};

}  // namespace quillborn
