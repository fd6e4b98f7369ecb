/*
 * Sends requests with the session's token and refuses those that would expose it. Each pass of the
 * loop in send() takes a fresh session from the provider, lets the caller build the request,
 * checks its URL and only then runs the exchange. The one thing carried between passes is a local
 * flag, so the limit of one refresh holds per call, and parallel calls may each run the hook.
 */
#include "api/authorized_transport.h"

#include <QHostAddress>

namespace quillborn {

// what_ is built from description(), which reads the other two members, so it must stay declared
// after them. Keeping the bytes lets what() return a pointer that lives as long as the exception.
RequestRefused::RequestRefused(Reason reason, QString origin)
    : reason_(reason), origin_(std::move(origin)), what_(description().toUtf8()) {}

RequestRefused RequestRefused::signedOut() {
    return RequestRefused(Reason::signedOut, QString());
}

RequestRefused RequestRefused::insecureURL(const QUrl& url) {
    return RequestRefused(Reason::insecureURL, url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment
                                                            | QUrl::RemoveUserInfo));
}

QString RequestRefused::description() const {
    switch (reason_) {
    case Reason::signedOut:
        return QStringLiteral("Not signed in");
    case Reason::insecureURL:
        return QStringLiteral("Refusing an API URL that is not https: ") + origin_;
    }
    return QString();
}

// send() calls shared_from_this(), which throws unless a shared_ptr owns the object.
std::shared_ptr<AuthorizedTransport> AuthorizedTransport::create(SessionProvider session) {
    return std::make_shared<AuthorizedTransport>(Passkey{}, std::move(session));
}

AuthorizedTransport::AuthorizedTransport(Passkey, SessionProvider session) : session_(std::move(session)) {}

// An empty provider counts as signed out; calling it would throw std::bad_function_call.
std::optional<QuillbornSession> AuthorizedTransport::currentSession() const {
    return session_ ? session_() : std::nullopt;
}

bool AuthorizedTransport::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

void AuthorizedTransport::checkTokenTravelsSafely(const HttpRequest& request) {
    if (!request.header("Authorization")) {
        return;
    }
    const QString scheme = request.url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return;
    }
    if (scheme == QLatin1String("http") && isLoopbackHost(request.url.host())) {
        return;
    }
    throw RequestRefused::insecureURL(request.url);
}

AuthorizedTransport::Exchange AuthorizedTransport::once(std::shared_ptr<HttpSession> session,
                                                        HttpStreamHandlers handlers, CancellationToken cancel) {
    // The closure keeps its captures after a run, since send() may call the same exchange again
    // after a refresh.
    return [session = std::move(session), handlers = std::move(handlers),
            cancel = std::move(cancel)](HttpRequest request) -> QCoro::Task<HttpResponse> {
        // The lambda lives in the frame of send(), which outlives this call.
        return session->send(std::move(request), cancel, handlers);
    };
}

QCoro::Task<HttpResponse> AuthorizedTransport::send(BuildRequest build, Exchange exchange, CancellationToken cancel) {
    // Keeps the transport alive while this coroutine is suspended, even if its owners let go.
    auto self = shared_from_this();
    bool refreshed = false;
    for (;;) {
        cancel.throwIfCancelled();
        const std::optional<QuillbornSession> session = self->currentSession();
        if (!session) {
            throw RequestRefused::signedOut();
        }
        HttpRequest request = build(*session);
        checkTokenTravelsSafely(request);
        HttpResponse response = co_await exchange(std::move(request));
        if (response.statusCode == 401 && !refreshed && self->onUnauthorized) {
            // A copy, because onUnauthorized may be reassigned during the await, and a lambda
            // coroutine needs its closure until it finishes.
            RefreshHook hook = self->onUnauthorized;
            co_await hook();
            refreshed = true;
            continue;
        }
        co_return response;
    }
}

}  // namespace quillborn
