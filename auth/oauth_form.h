#pragma once

// Encoding of the identity requests: the token form and the authorization URL.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quillborn {

using FormFields = QList<QPair<QString, QString>>;

// Percent-encodes UTF-8 bytes except letters, digits and -._~!$'()*,;:@/?
// (the URL query set without "+", "&" and "="); a blank becomes %20.
QString percentEncodeFormComponent(const QString& text);

// name=value pairs in order, joined with "&".
QString formURLEncode(const FormFields& fields);

struct AuthorizeRequest {
    QString apiBase;  // scheme and host of the identity service
    QString clientId;
    QString redirectURI;
    QStringList scopes;
    QString challenge;
    QString state;
    QString nonce;
};

// apiBase + "/identity/core/connect/authorize" with its ten parameters in
// order. Returns an invalid QUrl when the text does not make an absolute
// http(s) URL.
QUrl buildAuthorizeURL(const AuthorizeRequest& request);

}  // namespace quillborn
