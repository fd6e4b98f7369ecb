#pragma once

// Plain HTTP(S) for the command-line client: following the sign-in page as a
// browser would, and reading the emulator's control and storage endpoints to
// check what the server holds. It trusts the system's CAs plus one extra CA
// file (the emulator's test CA) and never follows a redirect by itself.
//
//   WebClient web(caFile);
//   WebReply r = co_await web.get(url);                 // r.status, r.location, r.body
//   QByteArray digest = co_await web.sha256Of(url, {{"Authorization", "Bearer ..."}});

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

namespace quillborn::tool {

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct WebReply {
    int status = 0;
    QUrl location;  // resolved against the request's address; empty without one
    QByteArray body;
};

class WebClient {
public:
    // Throws ToolError when the CA file cannot be read.
    explicit WebClient(const QString& extraCaFile);

    // Throws ToolError when no HTTP answer came (refused, TLS failure, ...).
    QCoro::Task<WebReply> get(QUrl url, Headers headers = {});
    QCoro::Task<WebReply> post(QUrl url, QByteArray jsonBody, Headers headers = {});
    // The body's SHA-256 and length, read as it streams in; throws ToolError
    // unless the answer is 200.
    struct Digest {
        QByteArray sha256;
        qint64 size = 0;
    };
    QCoro::Task<Digest> sha256Of(QUrl url, Headers headers = {});

    // As a browser at the sign-in page: the page answers with a redirect to
    // the service's loopback address, which is then opened. Throws
    // ToolError when either does not answer as it should.
    QCoro::Task<void> followSignInPage(QUrl authorize);

private:
    QNetworkRequest request(const QUrl& url, const Headers& headers) const;

    QNetworkAccessManager manager_;
    QSslConfiguration ssl_;
};

}  // namespace quillborn::tool
