#include "api/http_session.h"

#include "api/curl_transfer_thread.h"
#include "api/exchange_limits.h"
#include "core/descriptor_headroom.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>

namespace quillborn {

namespace {

// Enough for any sane chain of same-origin redirects; more means a loop.
constexpr int kMaxRedirects = 10;

// A streamed body is handed over in pieces of at most this size from one reused
// buffer. readAll would allocate (and fault in) a fresh buffer the size of the
// whole backlog on every readyRead, which costs more than the copy itself.
constexpr qint64 kStreamPieceBytes = 1024 * 1024;

// The awaiter of a reply's end resumes inside its finished() emission, while
// the HTTP channel is still settling; the caller's next request would start
// on it from there and corrupt its state. This continues from the event loop.
QCoro::Task<void> fromTheEventLoop() {
    QTimer settle;
    settle.setSingleShot(true);
    settle.start(0);
    co_await settle;
}

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
                  == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

HttpError::Kind kindOf(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return HttpError::Kind::cannotConnectToHost;
    case QNetworkReply::HostNotFoundError:
        return HttpError::Kind::cannotFindHost;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::UnknownNetworkError:
        return HttpError::Kind::connectionLost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpError::Kind::timedOut;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return HttpError::Kind::notConnected;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError::Kind::secureConnectionFailed;
    default:
        return HttpError::Kind::other;
    }
}

// Errors below 100 are failures of the connection itself; the others come with
// an HTTP status and are answers.
bool isConnectionFailure(QNetworkReply::NetworkError error) {
    return error != QNetworkReply::NoError && static_cast<int>(error) < 100;
}

QList<HttpHeader> headersOf(const QNetworkReply* reply) {
    QList<HttpHeader> headers;
    for (const auto& pair : reply->rawHeaderPairs()) {
        headers.push_back({pair.first, pair.second});
    }
    return headers;
}

}  // namespace

// --- headers -----------------------------------------------------------------

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto it = headers.begin(); it != headers.end(); ++it) {
        if (sameName(it->name, name)) {
            it->value = value;
            // Drop later duplicates so exactly one value is sent.
            for (auto rest = std::next(it); rest != headers.end();) {
                rest = sameName(rest->name, name) ? headers.erase(rest) : std::next(rest);
            }
            return;
        }
    }
    headers.push_back({name, value});
}

void HttpRequest::removeHeader(const QByteArray& name) {
    headers.removeIf([&](const HttpHeader& h) { return sameName(h.name, name); });
}

std::optional<QByteArray> HttpRequest::header(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (sameName(h.name, name)) {
            return h.value;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    for (const auto& h : headers) {
        if (sameName(h.name, name)) {
            return h.value;
        }
    }
    return std::nullopt;
}

// --- errors ------------------------------------------------------------------

HttpError::HttpError(Kind kind, QString description, int statusCode)
    : CaseError(kind), description_(std::move(description)), statusCode_(statusCode) {
    describe();
}

bool HttpError::isConnectionLevel() const {
    switch (kind()) {
    case Kind::notConnected:
    case Kind::cannotConnectToHost:
    case Kind::connectionLost:
    case Kind::timedOut:
    case Kind::cannotFindHost:
        return true;
    default:
        return false;
    }
}

QString HttpSessionOptions::defaultExtraCaCertificatesFile() {
    return qEnvironmentVariable("QUILLBORN_EXTRA_CA_FILE");
}

// --- session -----------------------------------------------------------------

// The bookkeeping of one exchange in flight; lives in the coroutine frame.
struct HttpSession::Exchange {
    QPointer<QNetworkReply> reply;
    bool abortedByToken = false;
    bool abortedByInvalidation = false;
    bool tooLarge = false;
    bool headReported = false;
    QByteArray body;

    // Hands the head to a streaming caller once, before its first data.
    void reportHead(const HttpStreamHandlers& handlers);
    // A reply that announces more than `cap` bytes is aborted, unless streamed.
    void onMetaData(qint64 cap, const HttpStreamHandlers& handlers);
    // Streams what arrived, or collects it up to `cap` bytes.
    void onReadyRead(qint64 cap, const HttpStreamHandlers& handlers, QByteArray& piece);
    // The status of a reply that ended well; else throws what it ended with.
    int statusOrThrow(const ExchangeTiming& timing, qint64 cap) const;
    // The rest of the body, still in the reply's buffer, and the response.
    HttpResponse finish(const HttpStreamHandlers& handlers, qint64 cap, int status);
};

void HttpSession::Exchange::reportHead(const HttpStreamHandlers& handlers) {
    if (headReported || !handlers.onResponse) {
        headReported = true;
        return;
    }
    headReported = true;
    HttpResponse head;
    head.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    head.url = reply->url();
    head.headers = headersOf(reply);
    handlers.onResponse(head);
}

void HttpSession::Exchange::onMetaData(qint64 cap, const HttpStreamHandlers& handlers) {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!handlers.onData && length.isValid() && length.toLongLong() > cap) {
        tooLarge = true;
        reply->abort();
    }
}

void HttpSession::Exchange::onReadyRead(qint64 cap, const HttpStreamHandlers& handlers, QByteArray& piece) {
    if (tooLarge) {
        return;
    }
    reportHead(handlers);
    if (handlers.onData) {
        if (piece.isEmpty()) {
            piece.resize(kStreamPieceBytes);
        }
        // onData may abort the reply; stop reading once it has.
        while (reply && !reply->isFinished() && reply->bytesAvailable() > 0) {
            const qint64 length = reply->read(piece.data(), kStreamPieceBytes);
            if (length <= 0) {
                break;
            }
            handlers.onData(QByteArrayView(piece.constData(), length));
        }
        return;
    }
    const QByteArray chunk = reply->readAll();
    if (body.size() + chunk.size() > cap) {
        tooLarge = true;
        body.clear();
        reply->abort();
        return;
    }
    if (body.isEmpty()) {
        // One allocation for a large body instead of repeated growth.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > chunk.size() && length.toLongLong() <= cap) {
            body.reserve(length.toLongLong());
        }
    }
    body.append(chunk);
}

int HttpSession::Exchange::statusOrThrow(const ExchangeTiming& timing, qint64 cap) const {
    if (abortedByToken) {
        throw CancelledError();
    }
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttribute.isValid() ? statusAttribute.toInt() : 0;
    if (tooLarge) {
        throw HttpError(HttpError::Kind::replyTooLarge, QStringLiteral("The reply is larger than %1 bytes").arg(cap),
                        status);
    }
    if (abortedByInvalidation) {
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("cancelled"), status);
    }
    if (timing.timedOut) {
        throw HttpError(HttpError::Kind::timedOut, QStringLiteral("The request timed out."), status);
    }
    if (error == QNetworkReply::OperationCanceledError) {
        // An abort none of ours asked for (the network stack's own) counts as a time-out.
        throw HttpError(HttpError::Kind::timedOut, QStringLiteral("The request timed out."), status);
    }
    if (isConnectionFailure(error) || status == 0) {
        throw HttpError(error == QNetworkReply::NoError ? HttpError::Kind::other : kindOf(error), reply->errorString(),
                        status);
    }
    return status;
}

HttpResponse HttpSession::Exchange::finish(const HttpStreamHandlers& handlers, qint64 cap, int status) {
    reportHead(handlers);
    const QByteArray rest = reply->readAll();
    if (handlers.onData) {
        if (!rest.isEmpty()) {
            handlers.onData(rest);
        }
    } else {
        if (body.size() + rest.size() > cap) {
            throw HttpError(HttpError::Kind::replyTooLarge,
                            QStringLiteral("The reply is larger than %1 bytes").arg(cap), status);
        }
        body.append(rest);
    }
    HttpResponse response;
    response.statusCode = status;
    response.url = reply->url();
    response.headers = headersOf(reply);
    response.body = std::move(body);
    return response;
}

HttpSession::HttpSession(HttpSessionOptions options, Clock& clock, QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      clock_(clock),
      manager_(new QNetworkAccessManager(this)),
      ssl_(QSslConfiguration::defaultConfiguration()),
      watchdog_(std::make_unique<ExchangeWatchdog>(clock, options_.idleTimeout, options_.exchangeTimeout)) {
    if (!options_.extraCaCertificatesFile.isEmpty()) {
        QFile file(options_.extraCaCertificatesFile);
        if (!file.open(QIODevice::ReadOnly)) {
            configurationError_ = QStringLiteral("Cannot read the trusted CA file %1: %2")
                                      .arg(options_.extraCaCertificatesFile, file.errorString());
        } else {
            const auto certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
            if (certificates.isEmpty()) {
                configurationError_ = QStringLiteral("No PEM certificate in the trusted CA file %1")
                                          .arg(options_.extraCaCertificatesFile);
            } else {
                ssl_.addCaCertificates(certificates);
                for (const QSslCertificate& certificate : certificates) {
                    extraCaPem_ += certificate.toPem();
                }
            }
        }
    }
    if (options_.backend == HttpBackend::transferThread) {
        transfers_ = std::make_unique<CurlTransferThread>(extraCaPem_);
    }
}

HttpSession::~HttpSession() {
    invalidateAndCancel();
    // Joined here, while the session is whole: outcomes still queued resume
    // their waiters on the way out.
    std::unique_ptr<CurlTransferThread> transfers = std::move(transfers_);
    transfers.reset();
}

void HttpSession::invalidateAndCancel() {
    invalidated_ = true;
    const auto inFlight = inFlight_;
    for (Exchange* exchange : inFlight) {
        exchange->abortedByInvalidation = true;
        if (exchange->reply) {
            exchange->reply->abort();
        }
    }
    // Nothing more goes out: the connections kept alive for reuse close now
    // instead of idling until the server gives up on them.
    manager_->clearConnectionCache();
    if (transfers_) {
        transfers_->shutDown();
    }
}

bool HttpSession::limitRunningExchanges(int count) {
    if (!transfers_) {
        return false;
    }
    transfers_->limitRunning(count);
    return true;
}

QNetworkReply* HttpSession::start(const HttpRequest& request) {
    QNetworkRequest qrequest(request.url);
    for (const auto& h : request.headers) {
        qrequest.setRawHeader(h.name, h.value);
    }
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (request.url.scheme() == QLatin1String("https")) {
        qrequest.setSslConfiguration(ssl_);
    }
    if (request.method == "HEAD" && !request.bodyDevice && !request.body) {
        // A custom HEAD verb makes the network stack wait for the body that
        // Content-Length announces; only head() knows none follows.
        return manager_->head(qrequest);
    }
    if (request.bodyDevice) {
        return manager_->sendCustomRequest(qrequest, request.method, request.bodyDevice.get());
    }
    if (request.body) {
        return manager_->sendCustomRequest(qrequest, request.method, *request.body);
    }
    return manager_->sendCustomRequest(qrequest, request.method);
}

QCoro::Task<HttpResponse> HttpSession::send(HttpRequest request, CancellationToken cancel,
                                            HttpStreamHandlers handlers) {
    HttpRequest current = std::move(request);
    for (int hop = 0;; ++hop) {
        HttpResponse response = co_await sendOnce(current, cancel, handlers);
        const auto location = response.header("Location");
        if (options_.redirects == RedirectPolicy::never || !isRedirectStatus(response.statusCode) || !location
            || current.bodyDevice) {
            co_return response;
        }
        const QUrl target = current.url.resolved(QUrl::fromEncoded(*location, QUrl::StrictMode));
        if (!target.isValid() || !sameOrigin(current.url, target)) {
            // Handed back unfollowed: the request's credentials stay with its origin.
            co_return response;
        }
        if (hop + 1 > kMaxRedirects) {
            throw HttpError(HttpError::Kind::tooManyRedirects,
                            QStringLiteral("More than %1 redirects").arg(kMaxRedirects), response.statusCode);
        }
        const bool keepMethod = response.statusCode == 307 || response.statusCode == 308 || current.method == "GET"
                                || current.method == "HEAD";
        if (!keepMethod) {
            current.method = "GET";
            current.body.reset();
            current.removeHeader("Content-Type");
        }
        current.url = target;
    }
}

void HttpSession::refuseIfClosed(const CancellationToken& cancel) const {
    cancel.throwIfCancelled();
    if (invalidated_) {
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("cancelled"));
    }
    if (!configurationError_.isEmpty()) {
        throw HttpError(HttpError::Kind::secureConnectionFailed, configurationError_);
    }
}

// The reply's signals feed the exchange (body, head, upload progress) and its
// activity, on the session's clock: any movement restarts the idle limit.
std::shared_ptr<ExchangeTiming> HttpSession::watch(Exchange& exchange, QNetworkReply* reply, qint64 cap,
                                                   const HttpStreamHandlers& handlers) {
    connect(reply, &QNetworkReply::metaDataChanged, this,
            [&exchange, cap, &handlers]() { exchange.onMetaData(cap, handlers); });
    connect(reply, &QNetworkReply::readyRead, this, [&exchange, cap, &handlers, piece = QByteArray()]() mutable {
        exchange.onReadyRead(cap, handlers, piece);
    });
    if (handlers.onUploadProgress) {
        connect(reply, &QNetworkReply::uploadProgress, this,
                [&handlers](qint64 sent, qint64 total) { handlers.onUploadProgress(sent, total); });
    }
    auto timing = std::make_shared<ExchangeTiming>(clock_.monotonic());
    const auto moved = [timing, &clock = clock_]() { timing->lastActivity = clock.monotonic(); };
    connect(reply, &QNetworkReply::metaDataChanged, this, moved);
    connect(reply, &QNetworkReply::readyRead, this, moved);
    connect(reply, &QNetworkReply::uploadProgress, this, moved);
    connect(reply, &QNetworkReply::downloadProgress, this, moved);
    return timing;
}

QCoro::Task<HttpResponse> HttpSession::sendOnce(const HttpRequest& request, const CancellationToken& cancel,
                                                const HttpStreamHandlers& handlers) {
    refuseIfClosed(cancel);
    if (transfers_ && !request.bodyDevice) {
        HttpResponse response = co_await sendOnTransferThread(request, cancel, handlers);
        co_return response;
    }

    if (!managerStarted_) {
        // The manager's first request starts its thread; without a descriptor
        // for that thread's dispatcher Qt would end the process.
        if (const std::optional<QString> shortage = descriptorShortage(kThreadHeadroom)) {
            throw HttpError(HttpError::Kind::other, QStringLiteral("Cannot start a network request: ") + *shortage);
        }
        managerStarted_ = true;
    }
    Exchange exchange;
    QNetworkReply* reply = start(request);
    exchange.reply = reply;
    inFlight_.insert(&exchange);
    // Guarded: a session destroyed while exchanges run deletes their replies.
    struct Cleanup {
        QPointer<HttpSession> session;
        Exchange* exchange;
        QPointer<QNetworkReply> reply;
        ~Cleanup() {
            if (session) {
                session->inFlight_.remove(exchange);
            }
            if (reply) {
                reply->disconnect(session.data());
                reply->deleteLater();
            }
        }
    } cleanup{this, &exchange, reply};

    const qint64 cap = options_.maxReplyBytes;
    const std::shared_ptr<ExchangeTiming> timing = watch(exchange, reply, cap, handlers);
    const QPointer<QNetworkReply> limitedReply(reply);
    // Ends when this frame ends, whichever way it ends.
    ExchangeWatchdog::Watch limits = watchdog_->watch(
        timing, [limitedReply] { return limitedReply && !limitedReply->isFinished(); },
        [limitedReply] { limitedReply->abort(); });

    CancellationRegistration onCancel = cancel.onCancel([&exchange]() {
        exchange.abortedByToken = true;
        if (exchange.reply) {
            exchange.reply->abort();
        }
    });

    if (!reply->isFinished()) {
        co_await qCoro(reply, &QNetworkReply::finished);
    }
    limits.reset();
    co_await fromTheEventLoop();
    if (!exchange.reply) {
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("cancelled"));
    }
    onCancel.reset();

    const int status = exchange.statusOrThrow(*timing, cap);
    HttpResponse response = exchange.finish(handlers, cap, status);
    co_return response;
}

}  // namespace quillborn
