/*
 * Turns identity service replies into typed structs and derives the account's API address. Each
 * decoder parses the bytes into an object and then reads its keys by name; when one throws, the
 * caller gets no partly filled result.
 */
#include "auth/identity_wire.h"

#include "core/json.h"

namespace quillborn {

TokenResponse TokenResponse::decode(const QByteArray& bytes) {
    const QJsonObject o = json::parseObject(bytes);
    TokenResponse r;
    r.accessToken = json::requireString(o, QStringLiteral("access_token"));
    r.refreshToken = json::optionalString(o, QStringLiteral("refresh_token"));
    r.expiresIn = json::optionalInt64(o, QStringLiteral("expires_in"));
    r.tokenType = json::optionalString(o, QStringLiteral("token_type"));
    r.idToken = json::optionalString(o, QStringLiteral("id_token"));
    return r;
}

UserInfoResponse UserInfoResponse::decode(const QByteArray& bytes) {
    const QJsonObject o = json::parseObject(bytes);
    UserInfoResponse r;
    r.sub = json::requireString(o, QStringLiteral("sub"));
    r.webURLApi = json::optionalString(o, QStringLiteral("web_url_api"));
    r.webURLWeb = json::optionalString(o, QStringLiteral("web_url_web"));
    r.name = json::optionalString(o, QStringLiteral("name"));
    r.preferredUsername = json::optionalString(o, QStringLiteral("preferred_username"));
    return r;
}

QString UserInfoResponse::resolvedAPIURL(const QString& apiBase) const {
    static const QString version = QStringLiteral("/v4.3");
    // Absent or null only; an empty string goes on and becomes "/v4.3".
    if (!webURLApi) {
        return apiBase + QStringLiteral("/api") + version;
    }
    QString url = *webURLApi;
    if (url.endsWith(QLatin1Char('/'))) {
        url.chop(1);
    }
    // Tested after the slash is dropped, so an address ending in "/v4.3/" does not get the version
    // twice.
    if (url.endsWith(version)) {
        return url;
    }
    return url + version;
}

OAuthErrorResponse OAuthErrorResponse::decode(const QByteArray& bytes) {
    const QJsonObject o = json::parseObject(bytes);
    OAuthErrorResponse r;
    // Required, so a 4xx page that is no OAuth error throws, and isPermanentRejection then judges
    // by status.
    r.error = json::requireString(o, QStringLiteral("error"));
    r.errorDescription = json::optionalString(o, QStringLiteral("error_description"));
    return r;
}

}  // namespace quillborn
