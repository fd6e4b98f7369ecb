/*
 * Makes the random values of one sign-in and the error for one that cannot be prepared.
 * PkceValues::make draws verifier, state and nonce in separate calls to the given source; a failed
 * draw throws, so the caller gets a full set or none.
 */
#include "auth/pkce.h"

#include <openssl/rand.h>

#include <QCryptographicHash>

namespace quillborn {

SecureRandomSource systemRandomSource() {
    // RAND_bytes reports failure as 0 or -1, so only 1 counts as success.
    return [](unsigned char* buffer, std::size_t length) { return RAND_bytes(buffer, static_cast<int>(length)) == 1; };
}

SignInPreparationError::SignInPreparationError(Case kind) : CaseError(kind) {
    describe();
}

QString SignInPreparationError::description() const {
    switch (kind()) {
    case Case::randomSourceFailed:
        return QStringLiteral("The secure random source failed; sign-in not started");
    case Case::invalidAuthorizeURL:
        return QStringLiteral("The identity service address does not form a valid authorization URL");
    }
    return {};
}

QString base64UrlNoPadding(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

namespace {

QByteArray randomBytes(const SecureRandomSource& random, std::size_t length) {
    QByteArray bytes(static_cast<qsizetype>(length), '\0');
    // Calling an empty std::function would throw std::bad_function_call; testing it first reports
    // it as a failed source.
    if (!random || !random(reinterpret_cast<unsigned char*>(bytes.data()), length)) {
        throw SignInPreparationError(SignInPreparationError::Case::randomSourceFailed);
    }
    return bytes;
}

}  // namespace

QString codeChallenge(const QString& verifier) {
    // The hash covers the verifier's 43 characters, not the 32 bytes they encode.
    return base64UrlNoPadding(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

PkceValues PkceValues::make(const SecureRandomSource& random) {
    PkceValues values;
    values.verifier = base64UrlNoPadding(randomBytes(random, 32));
    values.challenge = codeChallenge(values.verifier);
    values.state = base64UrlNoPadding(randomBytes(random, 16));
    values.nonce = base64UrlNoPadding(randomBytes(random, 16));
    return values;
}

}  // namespace quillborn
