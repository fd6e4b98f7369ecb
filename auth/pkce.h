#pragma once

// The random values of one sign-in (RFC 7636, method S256) and the secure
// random source they come from.

#include "core/case_error.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <exception>
#include <functional>

namespace quillborn {

// Fills the buffer with secure random bytes; false when the source failed.
using SecureRandomSource = std::function<bool(unsigned char* buffer, std::size_t length)>;
// The system's source (OpenSSL's CSPRNG, seeded by the kernel).
SecureRandomSource systemRandomSource();

// A sign-in that could not even start: no random bytes, or an identity
// address that does not make a URL. Nothing was sent anywhere.
enum class SignInPreparationErrorCase { randomSourceFailed, invalidAuthorizeURL };

class SignInPreparationError : public CaseError<SignInPreparationError, SignInPreparationErrorCase> {
public:
    explicit SignInPreparationError(Case kind);
    QString description() const;
};

// Base64url without padding (RFC 4648 section 5).
QString base64UrlNoPadding(const QByteArray& bytes);

struct PkceValues {
    QString verifier;   // 43 characters, from 32 random bytes
    QString challenge;  // base64url(SHA-256(verifier)), 43 characters
    QString state;      // 22 characters, from 16 random bytes
    QString nonce;      // 22 characters, from 16 random bytes

    // Throws SignInPreparationError when the source fails; no value is ever
    // made from bytes the source did not deliver.
    static PkceValues make(const SecureRandomSource& random);
};

QString codeChallenge(const QString& verifier);

}  // namespace quillborn
