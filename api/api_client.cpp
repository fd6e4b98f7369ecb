#include "api/api_client.h"

#include "api/client_headers.h"

#include <QHostAddress>
#include <QStringDecoder>
#include <QUrl>

#include <chrono>

namespace quillborn {

namespace {

using namespace std::chrono_literals;

// One run of the loop tries at most this often (attempts 0 to 3).
constexpr int kLastAttempt = 3;
// A 5xx is retried only from attempts 0 to 2.
constexpr int kLastServerErrorRetryAttempt = 2;

// Every request sets this as its own time-out; the sessions' idle limit (15 s)
// is the shorter one and is what an exchange actually waits.
constexpr auto kIdleTimeout = 15s;
constexpr auto kDefaultExchangeTimeout = 30s;
constexpr auto kBulkExchangeTimeout = 3600s;

std::chrono::seconds backoff(int attempt) {
    return std::chrono::seconds(1LL << attempt);
}

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Characters kept literal in query names and values: the query's own
// separators (& = + #) are always encoded so a value never splits the query.
const QByteArray kQueryLiterals = "!$'()*,;:@/?";

QString bodyText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return QStringLiteral("<binary %1B>").arg(bytes.size());
    }
    return text;
}

}  // namespace

APIClient::APIClient(std::shared_ptr<HttpSession> urlSession, SessionProvider session, Clock& clock)
    : m_urlSession(std::move(urlSession)),
      m_session(std::move(session)),
      m_clock(clock) {
    // The bulk session trusts what the ordinary one trusts.
    HttpSessionOptions bulk = bulkSessionOptions();
    bulk.extraCaCertificatesFile = m_urlSession->options().extraCaCertificatesFile;
    m_bulkSession = std::make_shared<HttpSession>(std::move(bulk));
}

std::shared_ptr<APIClient> APIClient::create(std::shared_ptr<HttpSession> urlSession, SessionProvider session,
                                             Clock& clock) {
    return std::make_shared<APIClient>(std::move(urlSession), std::move(session), clock);
}

HttpSessionOptions APIClient::defaultSessionOptions() {
    HttpSessionOptions options;
    options.idleTimeout = kIdleTimeout;
    options.exchangeTimeout = kDefaultExchangeTimeout;
    options.redirects = RedirectPolicy::sameOrigin;
    options.maxReplyBytes = kSmallReplyCap;
    return options;
}

HttpSessionOptions APIClient::bulkSessionOptions() {
    HttpSessionOptions options = defaultSessionOptions();
    options.exchangeTimeout = kBulkExchangeTimeout;
    options.maxReplyBytes = kBulkReplyCap;
    return options;
}

std::shared_ptr<HttpSession> APIClient::makeDefaultSession() {
    return std::make_shared<HttpSession>(defaultSessionOptions());
}

std::shared_ptr<APIClient> APIClient::keepAlive() {
    if (auto self = weak_from_this().lock()) {
        return self;
    }
    // Not owned by a shared_ptr: the caller keeps it alive itself.
    return std::shared_ptr<APIClient>(std::shared_ptr<APIClient>(), this);
}

void APIClient::resetSessions() {
    // The new sessions keep the options (time-outs, CA, caps) of the old ones.
    auto oldUrl = std::exchange(m_urlSession, std::make_shared<HttpSession>(m_urlSession->options()));
    auto oldBulk = std::exchange(m_bulkSession, std::make_shared<HttpSession>(m_bulkSession->options()));
    oldUrl->invalidateAndCancel();
    oldBulk->invalidateAndCancel();
}

HttpRequest APIClient::makeRequest(const QByteArray& method, const QString& path, const QList<QueryItem>& query,
                                   const std::optional<QByteArray>& body) const {
    const std::optional<QuillbornSession> session = m_session ? m_session() : std::nullopt;
    if (!session) {
        throw APIError::unauthorized(path);
    }
    const QString fullPath = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    const QString urlText = session->apiURL + fullPath;

    QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw APIError::encoding(QStringLiteral("Could not build URL from ") + urlText);
    }
    // The token only ever travels encrypted, except to this computer (the
    // local emulator, a developer's proxy).
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(url.host()))) {
        throw APIError::encoding(QStringLiteral("Refusing an API URL that is not https: ") +
                                 url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                              QUrl::RemoveUserInfo));
    }
    if (!query.isEmpty()) {
        QByteArray encoded;
        for (const QueryItem& item : query) {
            if (!encoded.isEmpty()) {
                encoded += '&';
            }
            encoded += QUrl::toPercentEncoding(item.name, kQueryLiterals);
            if (item.value) {
                encoded += '=' + QUrl::toPercentEncoding(*item.value, kQueryLiterals);
            }
        }
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    if (!url.isValid()) {
        throw APIError::encoding(QStringLiteral("Invalid URL components for ") + fullPath);
    }

    HttpRequest request;
    request.method = method;
    request.url = url;
    request.setHeader("Authorization", "Bearer " + session->accessToken.toUtf8());
    request.setHeader("Accept", "application/json");
    request.setHeader("X-OEM", clientOemHeader());
    request.setHeader("User-Agent", clientUserAgentHeader());
    if (body) {
        request.setHeader("Content-Type", "application/json");
        request.body = *body;
    }
    return request;
}

QCoro::Task<void> APIClient::deleteResource(QString path, CancellationToken cancel) {
    auto self = keepAlive();
    HttpRequest request = self->makeRequest("DELETE", path);
    co_await self->send<EmptyResponse>(std::move(request), path, true, false, 0, false, false, cancel);
}

bool APIClient::isConnectionLevelError(const std::exception& error) {
    const auto* http = dynamic_cast<const HttpError*>(&error);
    return http != nullptr && http->isConnectionLevel();
}

QCoro::Task<QByteArray> APIClient::sendForBody(HttpRequest request, QString endpoint, bool didRefresh, int attempt,
                                               bool didResetSessions, bool bulk, CancellationToken cancel) {
    auto self = keepAlive();
    for (;;) {
        // Taken afresh each try: a reset made meanwhile by another call counts at once.
        std::shared_ptr<HttpSession> session = bulk ? self->m_bulkSession : self->m_urlSession;
        std::optional<HttpResponse> response;
        std::optional<HttpError> failure;
        try {
            const HttpStreamHandlers noStreaming;  // named: see HttpSession::send
            response = co_await session->send(request, cancel, noStreaming);
        } catch (const HttpError& error) {
            failure = error;
        }

        if (failure) {
            if (failure->kind() == HttpError::Kind::replyTooLarge) {
                // Never retried: a second try would be just as large.
                throw APIError::decoding(failure->description(), endpoint);
            }
            if (attempt >= kLastAttempt) {
                throw APIError::transport(failure->description(), endpoint);
            }
            if (!didResetSessions && failure->isConnectionLevel()) {
                self->resetSessions();
                attempt += 1;
                didResetSessions = true;
                continue;
            }
            co_await self->m_clock.sleep(backoff(attempt), cancel);
            attempt += 1;
            continue;
        }

        const int status = response->statusCode;
        if (status == 401) {
            if (!didRefresh && self->onUnauthorized) {
                UnauthorizedHook hook = self->onUnauthorized;
                co_await hook();
                const std::optional<QuillbornSession> refreshed = self->m_session ? self->m_session() : std::nullopt;
                if (!refreshed) {
                    throw APIError::unauthorized(endpoint);
                }
                request.setHeader("Authorization", "Bearer " + refreshed->accessToken.toUtf8());
                attempt = 0;
                didRefresh = true;
                didResetSessions = false;
                continue;
            }
            throw APIError::unauthorized(endpoint);
        }
        if (status == 507) {
            throw APIError::outOfRemoteSpace(endpoint);
        }
        if (status == 409) {
            throw APIError::conflict(endpoint);
        }
        if (status == 403) {
            throw APIError::permissionDenied(endpoint);
        }
        if (status >= 500 && status <= 599 && attempt <= kLastServerErrorRetryAttempt) {
            co_await self->m_clock.sleep(backoff(attempt), cancel);
            attempt += 1;
            didResetSessions = false;
            continue;
        }
        if (status < 200 || status > 299) {
            throw APIError::http(status, bodyText(response->body), endpoint);
        }
        co_return std::move(response->body);
    }
}

}  // namespace quillborn
