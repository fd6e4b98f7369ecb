/*
 * Makes single HTTP requests as coroutines and reduces each answer to a status, a redirect target
 * and a body, or to a digest of the body. All requests are built by request(), which sets the TLS
 * trust, the redirect rule and the inactivity limit. get() and post() pass their reply to
 * collect(), which returns any HTTP status as a result and throws only when no status came, so
 * callers must check the status themselves. sha256Of() and followSignInPage() do check it and
 * throw ToolError.
 */
#include "service/testing/service_client/web_client.h"

#include "service/testing/service_client/service_link.h"

#include <qcoro/qcorosignal.h>

#include <QCryptographicHash>
#include <QFile>
#include <QNetworkReply>
#include <QSslCertificate>
#include <chrono>
#include <memory>

namespace quillborn::tool {

namespace {

// A request that moves no byte for this long is given up: a listener that
// takes the connection and never answers must not hang the job.
constexpr std::chrono::milliseconds kInactivityLimit{30000};

// Closes the reply when the coroutine leaves, whichever way.
struct ReplyDeleter {
    // deleteLater() and not delete: the coroutine usually resumes from inside the reply's own
    // finished signal, where Qt forbids deleting the sender.
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using ReplyHandle = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Qt reports an expired transfer timeout as OperationCanceledError, whose own text would not
// mention the limit; here it becomes "no answer within 30 s" (30000 / 1000).
QString failureText(const QNetworkReply& reply) {
    const QString reason = reply.error() == QNetworkReply::OperationCanceledError
                               ? QStringLiteral("no answer within %1 s").arg(kInactivityLimit.count() / 1000)
                               : reply.errorString();
    return reply.request().url().toString(QUrl::RemoveQuery) + QStringLiteral(": ") + reason;
}

// Takes ownership of the reply at once, so it is released on a throw as well.
QCoro::Task<WebReply> collect(QNetworkReply* raw) {
    const ReplyHandle reply(raw);
    // A finished reply does not emit the signal again, so waiting for it here would never end.
    if (!reply->isFinished()) {
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The status is tested and not error(), because Qt also reports an HTTP status such as 404 as
    // an error. A 404 therefore comes back as a WebReply; only a reply without any HTTP status
    // throws.
    if (!status.isValid()) {
        throw ToolError(failureText(*reply));
    }
    WebReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    const QByteArray location = reply->rawHeader("Location");
    if (!location.isEmpty()) {
        // Location may be relative: for a request to /a/b, "c" becomes /a/c and "/c" becomes /c on
        // the same host.
        out.location = reply->request().url().resolved(QUrl::fromEncoded(location));
    }
    co_return out;
}

}  // namespace

// An empty path leaves the default TLS configuration as it is.
WebClient::WebClient(const QString& extraCaFile) : ssl_(QSslConfiguration::defaultConfiguration()) {
    if (extraCaFile.isEmpty()) {
        return;
    }
    QFile file(extraCaFile);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ToolError(QStringLiteral("cannot read the CA file %1: %2").arg(extraCaFile, file.errorString()));
    }
    const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    // fromData() gives an empty list for content it cannot parse and reports no error, so a wrong
    // file would otherwise show up only later as a failed TLS handshake.
    if (certificates.isEmpty()) {
        throw ToolError(QStringLiteral("no PEM certificate in %1").arg(extraCaFile));
    }
    ssl_.addCaCertificates(certificates);
}

QNetworkRequest WebClient::request(const QUrl& url, const Headers& headers) const {
    QNetworkRequest request(url);
    request.setSslConfiguration(ssl_);
    // collect() can only see a 3xx status and its Location if Qt does not follow the redirect, and
    // followSignInPage() depends on both.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(kInactivityLimit.count()));
    for (const auto& [name, value] : headers) {
        request.setRawHeader(name, value);
    }
    return request;
}

QCoro::Task<WebReply> WebClient::get(QUrl url, Headers headers) {
    QNetworkReply* reply = manager_.get(request(url, headers));
    WebReply out = co_await collect(reply);
    co_return out;
}

QCoro::Task<WebReply> WebClient::post(QUrl url, QByteArray jsonBody, Headers headers) {
    QNetworkRequest post = request(url, headers);
    // Set after the caller's headers, so it replaces a Content-Type given among them.
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = manager_.post(post, jsonBody);
    WebReply out = co_await collect(reply);
    co_return out;
}

// Hashes the body piece by piece, so a large download is never held in memory as a whole. Bytes of
// an error answer are hashed too, but the throw below discards that digest.
QCoro::Task<WebClient::Digest> WebClient::sha256Of(QUrl url, Headers headers) {
    const ReplyHandle reply(manager_.get(request(url, headers)));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    Digest digest;
    auto take = [&] {
        const QByteArray chunk = reply->readAll();
        digest.size += chunk.size();
        hash.addData(chunk);
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
    if (!reply->isFinished()) {
        co_await qCoro(reply.get(), &QNetworkReply::finished);
    }
    // Picks up what is still buffered after the last readyRead. With nothing left it adds zero
    // bytes and changes neither size nor hash.
    take();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP answer the status converts to 0 and fails here as well; so does another
    // success status such as 206.
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        throw ToolError(failureText(*reply));
    }
    digest.sha256 = hash.result();
    co_return digest;
}

QCoro::Task<void> WebClient::followSignInPage(QUrl authorize) {
    const WebReply page = co_await get(authorize);
    // Integer division accepts the whole 3xx class: 302 / 100 and 307 / 100 are both 3, while 200
    // / 100 is 2.
    if (page.status / 100 != 3 || page.location.isEmpty()) {
        throw ToolError(QStringLiteral("the sign-in page answered HTTP %1 without sending the browser on: %2")
                            .arg(page.status)
                            .arg(QString::fromUtf8(page.body.left(300))));
    }
    // This request is not redirected on either, so a further 3xx from the callback address counts
    // as a failure.
    const WebReply callback = co_await get(page.location);
    if (callback.status != 200) {
        throw ToolError(QStringLiteral("the service's sign-in address %1 answered HTTP %2")
                            .arg(page.location.toString(QUrl::RemoveQuery))
                            .arg(callback.status));
    }
}

}  // namespace quillborn::tool
