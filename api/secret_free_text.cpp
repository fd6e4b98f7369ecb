/*
 * Rewrites the URLs first, copying the text between them unchanged, and then replaces bearer
 * tokens and token fields in the joined result, so the later patterns also see what is left of
 * each URL.
 */
#include "api/secret_free_text.h"

#include <QRegularExpression>
#include <QUrl>

namespace quillborn {

QString withoutSecrets(const QString& text) {
    static const QRegularExpression url(QStringLiteral(R"(\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\s"'<>]+)"));
    static const QRegularExpression bearer(QStringLiteral(R"(\bBearer\s+[^\s"',;]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The name and the separator are captured so that they survive the replacement: in
    // access_token=abc&x=1 only abc is swapped.
    static const QRegularExpression tokenField(
        QStringLiteral(R"(\b(access_token|refresh_token|id_token|upload_token)("?\s*[=:]\s*"?)[^\s&"',;}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QString cleaned;
    qsizetype from = 0;
    for (auto it = url.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        cleaned += text.mid(from, match.capturedStart() - from);
        QUrl parsed(match.captured(0));
        if (parsed.isValid()) {
            parsed.setQuery(QString());
            parsed.setFragment(QString());
            parsed.setUserInfo(QString());
            cleaned += parsed.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        } else {
            // Without a parse the query cannot be told from the rest, so the whole match goes.
            cleaned += QStringLiteral("<url>");
        }
        from = match.capturedEnd();
    }
    // The text after the last URL, or all of it when none was found.
    cleaned += text.mid(from);
    cleaned.replace(bearer, QStringLiteral("Bearer <redacted>"));
    cleaned.replace(tokenField, QStringLiteral("\\1\\2<redacted>"));
    return cleaned;
}

}  // namespace quillborn
