#pragma once

// AuthorizedTransport: the one way a request carrying the signed-in account's
// token leaves this program. The REST client, the upload endpoints, the
// download endpoints and streamed downloads all send through send():
//
//   1. read the current session          none      -> RequestRefused::signedOut
//   2. build the request from it          (the caller's BuildRequest)
//   3. check where the token goes         Authorization on a URL that is not
//                                         https, nor plain http to this
//                                         computer   -> RequestRefused::insecureURL
//   4. run the caller's Exchange          one HTTP exchange, or the REST
//                                         client's retrying loop
//   5. a 401 reply                        await onUnauthorized once, then
//                                         1-4 again with the refreshed session
//
// The reply of the last try comes back whatever its status (a second 401
// included); each client maps statuses and RequestRefused to its own error.
// Redirects, reply caps, the trusted CA and time limits belong to the
// HttpSession the exchange uses.

#include "api/http_session.h"
#include "api/quillborn_session.h"
#include "core/cancellation.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

// Why the transport sent nothing.
class RequestRefused : public std::exception {
public:
    enum class Reason {
        signedOut,    // no session to take a token from
        insecureURL,  // the token would travel unencrypted to another computer
    };

    static RequestRefused signedOut();
    // `url` is the refused request's URL; only its scheme, host and port are kept.
    static RequestRefused insecureURL(const QUrl& url);

    Reason reason() const { return reason_; }
    // For insecureURL: the refused origin, e.g. "http://api.example.com".
    const QString& origin() const { return origin_; }
    // "Not signed in" or "Refusing an API URL that is not https: <origin>".
    QString description() const;
    const char* what() const noexcept override { return what_.constData(); }

private:
    RequestRefused(Reason reason, QString origin);

    Reason reason_;
    QString origin_;
    QByteArray what_;
};

// Shared by the clients that use it (std::shared_ptr, made by create()); a
// send() in flight holds it alive. Main thread only; the session provider may
// be called from any thread.
class AuthorizedTransport : public std::enable_shared_from_this<AuthorizedTransport> {
    struct Passkey {};

public:
    // Builds one try's request from the session current at that try.
    using BuildRequest = std::function<HttpRequest(const QuillbornSession&)>;
    // Sends one built request and returns its reply; throws HttpError,
    // CancelledError or the caller's own error.
    using Exchange = std::function<QCoro::Task<HttpResponse>(HttpRequest)>;
    // Renews the session's token, or throws when it cannot.
    using RefreshHook = std::function<QCoro::Task<void>()>;

    static std::shared_ptr<AuthorizedTransport> create(SessionProvider session);
    AuthorizedTransport(Passkey, SessionProvider session);

    // Awaited on the first 401 of a call; set by the owner right after
    // creation. Empty: a 401 is final.
    RefreshHook onUnauthorized;

    // The current session, or nothing while signed out.
    std::optional<QuillbornSession> currentSession() const;

    // Steps 1-5 above. Throws RequestRefused, whatever `build` or `exchange`
    // throw, the refresh hook's error, or CancelledError.
    QCoro::Task<HttpResponse> send(BuildRequest build, Exchange exchange, CancellationToken cancel);

    // The usual exchange: the request sent once on `session` (with `handlers`
    // when streaming). HttpError and CancelledError pass unchanged.
    static Exchange once(std::shared_ptr<HttpSession> session, HttpStreamHandlers handlers, CancellationToken cancel);

    // Throws RequestRefused::insecureURL when `request` carries an
    // Authorization header to a URL that is neither https nor plain http to
    // this computer (the local emulator, a developer's proxy).
    static void checkTokenTravelsSafely(const HttpRequest& request);
    static bool isLoopbackHost(const QString& host);

private:
    SessionProvider session_;
};

}  // namespace quillborn
