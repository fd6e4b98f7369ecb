/*
 * Turns one REST call into checked reply bytes. send hands the transport two callbacks: one builds
 * the request from whatever session the transport holds, the other runs the retry loop for that
 * request. Failures of an exchange become APIError inside the loop, while status codes pass out
 * through the transport and are mapped in send, so a 401 reaches the transport before it becomes
 * an error. Calls share the two HTTP sessions, so a reset made by one call also cancels exchanges
 * that others have running on them.
 */
#include "api/api_client.h"

#include "api/client_headers.h"
#include "api/retry_policy.h"

#include <QStringDecoder>
#include <QUrl>
#include <chrono>

namespace quillborn {

namespace {

using namespace std::chrono_literals;

constexpr RetryPolicy kRetry = retry_policies::kRest;

// Every request sets this as its own time-out; the sessions' idle limit (15 s)
// is the shorter one and is what an exchange actually waits.
constexpr auto kIdleTimeout = 15s;
constexpr auto kDefaultExchangeTimeout = 30s;
// The idle limit stays 15 s for bulk calls, so a stalled download still ends early; only one that
// keeps receiving data can use the full hour.
constexpr auto kBulkExchangeTimeout = 3600s;

// Characters kept literal in query names and values: the query's own
// separators (& = + #) are always encoded so a value never splits the query.
const QByteArray kQueryLiterals = "!$'()*,;:@/?";

// Makes an error body printable. Valid UTF-8 comes back as text; anything else becomes a
// placeholder with its size, so 3 undecodable bytes give "binary 3B" in angle brackets. The
// decoder does its work during the conversion to QString, so hasError() means something only after
// that line.
QString bodyText(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        return QStringLiteral("<binary %1B>").arg(bytes.size());
    }
    return text;
}

}  // namespace

// urlSession must not be null: its options and clock are read here. The body uses the member
// urlSession_, because the parameter of nearly the same name has already been moved from.
APIClient::APIClient(Passkey, std::shared_ptr<AuthorizedTransport> transport, std::shared_ptr<HttpSession> urlSession,
                     Clock& clock)
    : transport_(std::move(transport)), urlSession_(std::move(urlSession)), clock_(clock) {
    // The bulk session trusts what the ordinary one trusts.
    HttpSessionOptions bulk = bulkSessionOptions();
    bulk.extraCaCertificatesFile = urlSession_->options().extraCaCertificatesFile;
    bulkSession_ = std::make_shared<HttpSession>(std::move(bulk), urlSession_->clock());
    decodePool_.setMaxThreadCount(1);
}

// Calls use shared_from_this(), which needs an owning shared_ptr. make_shared in turn needs a
// public constructor, hence the private Passkey type as its first argument.
std::shared_ptr<APIClient> APIClient::create(std::shared_ptr<AuthorizedTransport> transport,
                                             std::shared_ptr<HttpSession> urlSession, Clock& clock) {
    return std::make_shared<APIClient>(Passkey{}, std::move(transport), std::move(urlSession), clock);
}

HttpSessionOptions APIClient::defaultSessionOptions() {
    HttpSessionOptions options;
    options.idleTimeout = kIdleTimeout;
    options.exchangeTimeout = kDefaultExchangeTimeout;
    options.redirects = RedirectPolicy::sameOrigin;
    options.maxReplyBytes = kSmallReplyCap;
    return options;
}

// Starts from the ordinary options, so the idle limit and the redirect rule stay the same for both
// sessions.
HttpSessionOptions APIClient::bulkSessionOptions() {
    HttpSessionOptions options = defaultSessionOptions();
    options.exchangeTimeout = kBulkExchangeTimeout;
    options.maxReplyBytes = kBulkReplyCap;
    // Read on a libcurl thread: hundreds of megabytes gathered piece by piece
    // on the caller's thread (growing one buffer, copying it each time it
    // doubles) would hold that thread for seconds.
    options.backend = HttpBackend::transferThread;
    return options;
}

std::shared_ptr<HttpSession> APIClient::makeDefaultSession(Clock& clock) {
    return std::make_shared<HttpSession>(defaultSessionOptions(), clock);
}

void APIClient::resetSessions() {
    // The new sessions keep the options (time-outs, CA, caps) and clock of the old ones.
    auto oldUrl =
        std::exchange(urlSession_, std::make_shared<HttpSession>(urlSession_->options(), urlSession_->clock()));
    auto oldBulk =
        std::exchange(bulkSession_, std::make_shared<HttpSession>(bulkSession_->options(), bulkSession_->clock()));
    // Cancel only after both members hold new sessions: a call woken by the cancellation then
    // picks up a fresh session on its next try, not the one being shut down.
    oldUrl->invalidateAndCancel();
    oldBulk->invalidateAndCancel();
}

HttpRequest APIClient::buildRequest(const QuillbornSession& session, const ApiCall& call) {
    const QString& path = call.path;
    // Base and path are joined as text, not resolved as a relative URL, which would let "/files"
    // replace the "/v4.3" of the base. A slash is added only when the path lacks one; a base
    // ending in a slash yields two.
    const QString fullPath = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    const QString urlText = session.apiURL + fullPath;

    QUrl url(urlText, QUrl::StrictMode);
    // A relative reference counts as valid for QUrl, so scheme and host are checked separately.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        throw APIError::encoding(QStringLiteral("Could not build URL from ") + urlText);
    }
    // Items replace any query already in the path; with no items that query stays. The items q =
    // "a&b" and all without a value give "q=a%26b&all". An empty value, unlike a missing one,
    // still writes the "=".
    if (!call.query.isEmpty()) {
        QByteArray encoded;
        for (const QueryItem& item : call.query) {
            if (!encoded.isEmpty()) {
                encoded += '&';
            }
            encoded += QUrl::toPercentEncoding(item.name, kQueryLiterals);
            if (item.value) {
                encoded += '=' + QUrl::toPercentEncoding(*item.value, kQueryLiterals);
            }
        }
        // The encoded bytes are plain ASCII, so fromLatin1 loses nothing. setQuery can still leave
        // the URL invalid in strict mode, hence the second check below.
        url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    }
    if (!url.isValid()) {
        throw APIError::encoding(QStringLiteral("Invalid URL components for ") + fullPath);
    }

    HttpRequest request;
    request.method = call.method;
    request.url = url;
    request.setHeader("Authorization", "Bearer " + session.accessToken.toUtf8());
    request.setHeader("Accept", "application/json");
    request.setHeader("X-OEM", clientOemHeader());
    request.setHeader("User-Agent", clientUserAgentHeader());
    // Tests for presence, not content: an empty body still gets a Content-Type.
    if (call.body) {
        request.setHeader("Content-Type", "application/json");
        request.body = *call.body;
    }
    return request;
}

QCoro::Task<void> APIClient::deleteResource(QString path, CancellationToken cancel) {
    auto self = shared_from_this();
    // path is copied into the call, because it is needed again as the endpoint name once the call
    // has been moved away.
    ApiCall call{"DELETE", path, {}, std::nullopt};
    const CallOptions options{.allowEmptyBody = true};
    const QByteArray bytes = co_await self->send(std::move(call), options, cancel);
    // Called for its exception only: an empty reply passes, and other bytes must decode as
    // EmptyResponse or APIError::decoding is thrown.
    readReply<EmptyResponse>(bytes, path, options);
}

bool APIClient::isConnectionLevelError(const std::exception& error) {
    const auto* http = dynamic_cast<const HttpError*>(&error);
    return http != nullptr && http->isConnectionLevel();
}

// The callbacks own copies of what they need, and self and transport are held locally, so nothing
// they use depends on the caller keeping the client alive during the waits.
QCoro::Task<QByteArray> APIClient::send(ApiCall call, CallOptions options, CancellationToken cancel) {
    auto self = shared_from_this();
    const QString endpoint = call.path;
    // Runs with the session it is given, so a repeat after a token refresh is built with the new
    // token instead of resending the old header.
    AuthorizedTransport::BuildRequest build = [call](const QuillbornSession& session) {
        return buildRequest(session, call);
    };
    AuthorizedTransport::Exchange exchange = [self, endpoint, bulk = options.bulk, cancel](HttpRequest request) {
        return self->sendWithRetries(std::move(request), endpoint, bulk, cancel);
    };
    const std::shared_ptr<AuthorizedTransport> transport = self->transport_;
    std::optional<HttpResponse> response;
    try {
        response = co_await transport->send(build, exchange, cancel);
    } catch (const RequestRefused& refused) {
        // Being signed out gives the same error kind as a final 401, so callers handle both in one
        // place.
        if (refused.reason() == RequestRefused::Reason::signedOut) {
            throw APIError::unauthorized(endpoint);
        }
        throw APIError::encoding(refused.description());
    }

    const int status = response->statusCode;
    if (status == 401) {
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
    // A 404 ends here too; its status code is what APIError::isNotFound() looks at.
    if (status < 200 || status > 299) {
        throw APIError::http(status, bodyText(response->body), endpoint);
    }
    QByteArray body = std::move(response->body);
    co_return body;
}

// Transport failures throw once the tries are used up, but a last 5xx is returned as a reply for
// send to map. Replies such as 401 return at once, since the transport has to see them. The loop
// has no condition of its own: kRetry.allowsRetryAfter is what ends it.
QCoro::Task<HttpResponse> APIClient::sendWithRetries(HttpRequest request, QString endpoint, bool bulk,
                                                     CancellationToken cancel) {
    auto self = shared_from_this();
    bool didResetSessions = false;
    for (int attempt = 0;; ++attempt) {
        // Taken afresh each try: a reset made meanwhile by another call counts at once.
        std::shared_ptr<HttpSession> session = bulk ? self->bulkSession_ : self->urlSession_;
        std::optional<HttpResponse> response;
        // The error is copied out of the handler because C++ does not allow co_await inside a
        // catch block, and the back-off below needs it.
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
            if (!kRetry.allowsRetryAfter(attempt)) {
                throw APIError::transport(failure->description(), endpoint);
            }
            // The immediate retry still uses up a try. With four tries: a lost connection on
            // attempt 0 resets and goes straight to attempt 1; if that fails as well, the loop
            // sleeps waitAfter(1) before attempt 2.
            if (!didResetSessions && failure->isConnectionLevel()) {
                self->resetSessions();
                didResetSessions = true;
                continue;
            }
            co_await self->clock_.sleep(kRetry.waitAfter(attempt), cancel);
            continue;
        }

        const int status = response->statusCode;
        // 507 (out of space) is final: another try finds no more room.
        const bool retryable = status >= 500 && status <= 599 && status != 507;
        if (retryable && kRetry.allowsRetryAfter(attempt)) {
            co_await self->clock_.sleep(kRetry.waitAfter(attempt), cancel);
            // A 5xx shows that the server was reached, so a connection lost after it counts as a
            // new problem and may reset the sessions once more.
            didResetSessions = false;
            continue;
        }
        HttpResponse final = std::move(*response);
        co_return final;
    }
}

}  // namespace quillborn
