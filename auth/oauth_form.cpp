/*
 * Turns field lists into the text of a token form or an authorization URL. formURLEncode and
 * buildAuthorizeURL both go through percentEncodeFormComponent, so form and query share one set of
 * escapes. Nothing is kept between calls, and the address is checked only once its whole text has
 * been joined.
 */
#include "auth/oauth_form.h"

namespace quillborn {

QString percentEncodeFormComponent(const QString& text) {
    static const QByteArray literal = QByteArrayLiteral("-._~!$'()*,;:@/?");
    static const char hex[] = "0123456789ABCDEF";
    // Escaping works on UTF-8 bytes, so one character can give several escapes: "å" is C3 A5 and
    // becomes %C3%A5.
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        // Where char is signed, c >> 4 of a byte above 0x7F would be a negative index into hex.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')
                          || literal.contains(static_cast<char>(c));
        if (keep) {
            out += QLatin1Char(static_cast<char>(c));
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[c >> 4]);
            out += QLatin1Char(hex[c & 0x0F]);
        }
    }
    return out;
}

QString formURLEncode(const FormFields& fields) {
    QStringList pairs;
    pairs.reserve(fields.size());
    for (const auto& [name, value] : fields) {
        pairs.append(percentEncodeFormComponent(name) + QLatin1Char('=') + percentEncodeFormComponent(value));
    }
    return pairs.join(QLatin1Char('&'));
}

QUrl buildAuthorizeURL(const AuthorizeRequest& request) {
    const FormFields parameters{
        {QStringLiteral("client_id"), request.clientId},
        {QStringLiteral("redirect_uri"), request.redirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("response_mode"), QStringLiteral("query")},
        {QStringLiteral("code_challenge"), request.challenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("state"), request.state},
        {QStringLiteral("nonce"), request.nonce},
        {QStringLiteral("scope"), request.scopes.join(QLatin1Char(' '))},
        {QStringLiteral("prompt"), QStringLiteral("login")},
    };
    const QString text =
        request.apiBase + QStringLiteral("/identity/core/connect/authorize?") + formURLEncode(parameters);
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        return {};
    }
    return url;
}

}  // namespace quillborn
