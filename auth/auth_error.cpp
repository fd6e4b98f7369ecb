/*
 * Builds the authentication errors and renders them as one-line text. The factories hand a case
 * and its payload to the private constructor, and description() picks the layout by case, passing
 * free text through quoted(). One text field serves both reply bodies and decoding messages.
 * bodyText() turns raw reply bytes into text fit for such a payload.
 */
#include "auth/auth_error.h"

#include <QStringDecoder>

namespace quillborn {
namespace {

QString caseName(AuthError::Case kind) {
    switch (kind) {
    case AuthError::Case::userCancelled:
        return QStringLiteral("userCancelled");
    case AuthError::Case::missingCode:
        return QStringLiteral("missingCode");
    case AuthError::Case::stateMismatch:
        return QStringLiteral("stateMismatch");
    case AuthError::Case::tokenExchangeFailed:
        return QStringLiteral("tokenExchangeFailed");
    case AuthError::Case::userInfoFailed:
        return QStringLiteral("userInfoFailed");
    case AuthError::Case::decodingFailed:
        return QStringLiteral("decodingFailed");
    case AuthError::Case::noActiveSession:
        return QStringLiteral("noActiveSession");
    case AuthError::Case::keychain:
        return QStringLiteral("keychain");
    case AuthError::Case::sessionRevoked:
        return QStringLiteral("sessionRevoked");
    case AuthError::Case::sessionSuperseded:
        return QStringLiteral("sessionSuperseded");
    }
    // Reached only by a value outside the enumeration; the switch has no default.
    return {};
}

// A text payload in double quotes, with quotes, backslashes and line breaks
// escaped so the description stays one line.
QString quoted(const QString& text) {
    QString out;
    // Two extra for the enclosing quotes; escapes may still make the string grow.
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

}  // namespace

AuthError::AuthError(Case kind, int statusCode, QString text)
    : CaseError(kind), statusCode_(statusCode), text_(std::move(text)) {
    describe();
}

AuthError AuthError::tokenExchangeFailed(int statusCode, QString body) {
    return AuthError(Case::tokenExchangeFailed, statusCode, std::move(body));
}

AuthError AuthError::userInfoFailed(int statusCode, QString body) {
    return AuthError(Case::userInfoFailed, statusCode, std::move(body));
}

AuthError AuthError::decodingFailed(QString underlying) {
    return AuthError(Case::decodingFailed, 0, std::move(underlying));
}

AuthError AuthError::sessionRevoked(int statusCode, QString body) {
    return AuthError(Case::sessionRevoked, statusCode, std::move(body));
}

AuthError AuthError::keychain(const KeychainError& error) {
    AuthError result(Case::keychain);
    result.keychain_ = error;
    // The constructor ran describe() while keychain_ was still empty, so it runs again now that
    // the payload is set.
    result.describe();
    return result;
}

QString AuthError::description() const {
    const QString name = caseName(kind());
    switch (kind()) {
    case Case::tokenExchangeFailed:
    case Case::userInfoFailed:
    case Case::sessionRevoked:
        // The body goes in last: a "%3" inside it would otherwise be open to replacement by a
        // later arg().
        return QStringLiteral("%1(statusCode: %2, body: %3)").arg(name).arg(statusCode_).arg(quoted(text_));
    case Case::decodingFailed:
        // The two-argument arg() fills both markers in one pass, so a "%2" within the text stays
        // as it is.
        return QStringLiteral("%1(underlying: %2)").arg(name, quoted(text_));
    case Case::keychain:
        // The payload brings its own prefix, as in keychain(KeychainError.itemNotFound).
        return QStringLiteral("%1(%2)").arg(name, keychain_ ? keychain_->description() : QString());
    default:
        return name;
    }
}

QString AuthError::bodyText(const QByteArray& body) {
    // Stateless makes a sequence cut off at the end count as an error instead of being held for
    // more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(body);
    // Asked only after the conversion to QString above, because that is where the decoding runs.
    if (decoder.hasError()) {
        return QStringLiteral("<binary>");
    }
    return text;
}

}  // namespace quillborn
