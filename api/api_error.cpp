#include "api/api_error.h"

#include "core/unicode.h"

namespace quillborn {

namespace {

// The description shows this many user-perceived characters of an error body.
constexpr qsizetype kBodyCharactersShown = 500;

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

APIError::APIError(Kind kind) : m_kind(kind) {}

void APIError::finish() {
    m_what = description().toUtf8();
}

APIError APIError::http(int statusCode, QString body, QString endpoint) {
    APIError e(Kind::http);
    e.m_statusCode = statusCode;
    e.m_body = std::move(body);
    e.m_endpoint = std::move(endpoint);
    e.finish();
    return e;
}

APIError APIError::decoding(QString underlying, QString endpoint) {
    APIError e(Kind::decoding);
    e.m_underlying = std::move(underlying);
    e.m_endpoint = std::move(endpoint);
    e.finish();
    return e;
}

APIError APIError::encoding(QString underlying) {
    APIError e(Kind::encoding);
    e.m_underlying = std::move(underlying);
    e.finish();
    return e;
}

APIError APIError::nonHTTPResponse(QString endpoint) {
    APIError e(Kind::nonHTTPResponse);
    e.m_endpoint = std::move(endpoint);
    e.finish();
    return e;
}

APIError APIError::transport(QString underlying, QString endpoint) {
    APIError e(Kind::transport);
    e.m_underlying = std::move(underlying);
    e.m_endpoint = std::move(endpoint);
    e.finish();
    return e;
}

APIError APIError::unauthorized(QString endpoint) {
    APIError e(Kind::unauthorized);
    e.m_endpoint = std::move(endpoint);
    e.finish();
    return e;
}

APIError APIError::outOfRemoteSpace(QString endpoint) {
    APIError e(Kind::outOfRemoteSpace);
    e.m_endpoint = std::move(endpoint);
    e.finish();
    return e;
}

APIError APIError::permissionDenied(QString endpoint) {
    APIError e(Kind::permissionDenied);
    e.m_endpoint = std::move(endpoint);
    e.finish();
    return e;
}

APIError APIError::conflict(QString endpoint) {
    APIError e(Kind::conflict);
    e.m_endpoint = std::move(endpoint);
    e.finish();
    return e;
}

APIError APIError::serverUnreachable(int consecutiveFailures) {
    APIError e(Kind::serverUnreachable);
    e.m_consecutiveFailures = consecutiveFailures;
    e.finish();
    return e;
}

QString APIError::descriptionWithoutBody() const {
    if (m_kind == Kind::http) {
        return QStringLiteral("HTTP %1 on %2: ").arg(QString::number(m_statusCode), m_endpoint);
    }
    return description();
}

QString APIError::shownBody() const {
    return m_kind == Kind::http ? bodyPrefix(m_body) : QString();
}

QString APIError::description() const {
    switch (m_kind) {
    case Kind::http:
        return descriptionWithoutBody() + shownBody();
    case Kind::decoding:
        return QStringLiteral("Decoding failed on %1: %2").arg(m_endpoint, m_underlying);
    case Kind::encoding:
        return QStringLiteral("Encoding failed: ") + m_underlying;
    case Kind::nonHTTPResponse:
        return QStringLiteral("Non-HTTP response on ") + m_endpoint;
    case Kind::transport:
        return QStringLiteral("Transport error on %1: %2").arg(m_endpoint, m_underlying);
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized on ") + m_endpoint;
    case Kind::outOfRemoteSpace:
        return QStringLiteral("Out of remote storage space on ") + m_endpoint;
    case Kind::permissionDenied:
        return QStringLiteral("Permission denied on ") + m_endpoint;
    case Kind::conflict:
        return QStringLiteral("Conflict on ") + m_endpoint;
    case Kind::serverUnreachable:
        return QStringLiteral("Server unreachable (%1 consecutive 5xx/transport failures)")
            .arg(QString::number(m_consecutiveFailures));
    }
    return QString();
}

}  // namespace quillborn
