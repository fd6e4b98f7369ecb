#pragma once

// The JSON bodies the identity service sends. Decoding is strict: the bytes
// must be a JSON object, required keys present and not null, present keys of
// the right type; a null counts as absent; unknown keys are ignored. Each
// decoder throws json::DecodeError.

#include <QByteArray>
#include <QString>
#include <optional>

namespace quillborn {

struct TokenResponse {
    QString accessToken;                  // "access_token"
    std::optional<QString> refreshToken;  // "refresh_token"
    std::optional<qint64> expiresIn;      // "expires_in", seconds
    std::optional<QString> tokenType;     // "token_type"
    std::optional<QString> idToken;       // "id_token"

    static TokenResponse decode(const QByteArray& bytes);
};

struct UserInfoResponse {
    QString sub;                               // "sub"
    std::optional<QString> webURLApi;          // "web_url_api"
    std::optional<QString> webURLWeb;          // "web_url_web"
    std::optional<QString> name;               // "name"
    std::optional<QString> preferredUsername;  // "preferred_username"

    static UserInfoResponse decode(const QByteArray& bytes);

    // The account's API base URL, ending in "/v4.3": the announced
    // "web_url_api" (one trailing slash dropped), else `apiBase` + "/api/v4.3".
    // Text only; not validated as a URL.
    QString resolvedAPIURL(const QString& apiBase) const;
};

struct OAuthErrorResponse {
    QString error;                            // "error", e.g. "invalid_grant"
    std::optional<QString> errorDescription;  // "error_description"

    static OAuthErrorResponse decode(const QByteArray& bytes);
};

}  // namespace quillborn
