/*
 * Builds the API errors and their English texts. Each factory fills the fields its kind uses and
 * then calls describe(), so the order inside a factory matters: a field set later would be missing
 * from the text behind what(). The text for http is composed of two parts that can also be fetched
 * separately, which lets a log line keep the server's body apart from the rest.
 */
#include "api/api_error.h"

#include "core/unicode.h"

namespace quillborn {

namespace {

// The description shows this many user-perceived characters of an error body.
constexpr qsizetype kBodyCharactersShown = 500;

// Cuts by grapheme, so an accent is never separated from its letter. Splitting is needed only for
// longer texts: 600 UTF-16 units made of 300 two-unit characters are split, found to be under the
// limit and returned whole.
QString bodyPrefix(const QString& body) {
    // A text of at most 500 UTF-16 units has at most 500 characters.
    if (body.size() <= kBodyCharactersShown) {
        return body;
    }
    const QStringList characters = unicode::graphemes(body);
    if (characters.size() <= kBodyCharactersShown) {
        return body;
    }
    return characters.mid(0, kBodyCharactersShown).join(QString());
}

}  // namespace

APIError APIError::http(int statusCode, QString body, QString endpoint) {
    APIError e(Kind::http);
    e.statusCode_ = statusCode;
    e.body_ = std::move(body);
    e.endpoint_ = std::move(endpoint);
    e.describe();
    return e;
}

APIError APIError::decoding(QString underlying, QString endpoint) {
    APIError e(Kind::decoding);
    e.underlying_ = std::move(underlying);
    e.endpoint_ = std::move(endpoint);
    e.describe();
    return e;
}

APIError APIError::encoding(QString underlying) {
    APIError e(Kind::encoding);
    e.underlying_ = std::move(underlying);
    e.describe();
    return e;
}

APIError APIError::nonHTTPResponse(QString endpoint) {
    APIError e(Kind::nonHTTPResponse);
    e.endpoint_ = std::move(endpoint);
    e.describe();
    return e;
}

APIError APIError::transport(QString underlying, QString endpoint) {
    APIError e(Kind::transport);
    e.underlying_ = std::move(underlying);
    e.endpoint_ = std::move(endpoint);
    e.describe();
    return e;
}

APIError APIError::unauthorized(QString endpoint) {
    APIError e(Kind::unauthorized);
    e.endpoint_ = std::move(endpoint);
    e.describe();
    return e;
}

APIError APIError::outOfRemoteSpace(QString endpoint) {
    APIError e(Kind::outOfRemoteSpace);
    e.endpoint_ = std::move(endpoint);
    e.describe();
    return e;
}

APIError APIError::permissionDenied(QString endpoint) {
    APIError e(Kind::permissionDenied);
    e.endpoint_ = std::move(endpoint);
    e.describe();
    return e;
}

APIError APIError::conflict(QString endpoint) {
    APIError e(Kind::conflict);
    e.endpoint_ = std::move(endpoint);
    e.describe();
    return e;
}

APIError APIError::serverUnreachable(int consecutiveFailures) {
    APIError e(Kind::serverUnreachable);
    e.consecutiveFailures_ = consecutiveFailures;
    e.describe();
    return e;
}

// This and description() call each other, but for opposite kinds: http is answered here, the
// others there, so the calls cannot loop.
QString APIError::descriptionWithoutBody() const {
    if (kind() == Kind::http) {
        // The two-argument form of arg() substitutes in one pass, so a "%2" inside the endpoint is
        // not taken for a placeholder.
        return QStringLiteral("HTTP %1 on %2: ").arg(QString::number(statusCode_), endpoint_);
    }
    return description();
}

QString APIError::shownBody() const {
    return kind() == Kind::http ? bodyPrefix(body_) : QString();
}

QString APIError::description() const {
    switch (kind()) {
    case Kind::http:
        // The body is appended, not passed through arg(), so percent signs sent by the server stay
        // as they are.
        return descriptionWithoutBody() + shownBody();
    case Kind::decoding:
        return QStringLiteral("Decoding failed on %1: %2").arg(endpoint_, underlying_);
    case Kind::encoding:
        return QStringLiteral("Encoding failed: ") + underlying_;
    case Kind::nonHTTPResponse:
        return QStringLiteral("Non-HTTP response on ") + endpoint_;
    case Kind::transport:
        return QStringLiteral("Transport error on %1: %2").arg(endpoint_, underlying_);
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized on ") + endpoint_;
    case Kind::outOfRemoteSpace:
        return QStringLiteral("Out of remote storage space on ") + endpoint_;
    case Kind::permissionDenied:
        return QStringLiteral("Permission denied on ") + endpoint_;
    case Kind::conflict:
        return QStringLiteral("Conflict on ") + endpoint_;
    case Kind::serverUnreachable:
        return QStringLiteral("Server unreachable (%1 consecutive 5xx/transport failures)")
            .arg(QString::number(consecutiveFailures_));
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that warn about unhandled enumerators can point out a new kind.
    return QString();
}

}  // namespace quillborn
