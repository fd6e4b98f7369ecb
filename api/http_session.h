#pragma once

// One HTTP session: its time-outs, redirect rule, trusted CAs and reply size
// cap, over a QNetworkAccessManager on the session's thread or, for the bulk
// transfer endpoints, libcurl on a transfer thread the session owns
// (HttpBackend). The REST client, the transfer endpoints and sign-in each make
// their own sessions and send every exchange through one.
//
// Failure mapping (what callers retry on is decided by HttpError::isConnectionLevel;
// the transfer thread maps libcurl's results onto the same kinds, see
// httpErrorKindOf in api/curl_exchange.h):
//
//   QNetworkReply error                              HttpError::Kind
//   ---------------------------------------------    -------------------------
//   ConnectionRefused, Proxy*Refused/NotFound         cannotConnectToHost
//   HostNotFound                                      cannotFindHost
//   RemoteHostClosed, Unknown network error           connectionLost
//   Timeout, the idle limit, the whole-exchange limit timedOut
//   TemporaryNetworkFailure, NetworkSessionFailed     notConnected
//   SslHandshakeFailed                                secureConnectionFailed
//   aborted by invalidateAndCancel()                  cancelled (a plain failure)
//   aborted by the caller's CancellationToken         quillborn::CancelledError
//   buffered body over the cap                        replyTooLarge
//   anything else without an HTTP status              other
//
// A reply with an HTTP status (any status, 4xx and 5xx included) is a
// response, not an HttpError, unless the connection broke while the body was
// still arriving.

#include "core/cancellation.h"
#include "core/case_error.h"
#include "core/clock.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
namespace quillborn {
class CurlTransferThread;
class ExchangeWatchdog;
struct ExchangeTiming;
}  // namespace quillborn
class QNetworkAccessManager;
class QNetworkReply;

namespace quillborn {

enum class RedirectPolicy {
    // Follow redirects only while they stay on the request's origin (scheme,
    // host, port), so credentials never travel to another host. A redirect
    // that leaves the origin is handed back as the 3xx response itself.
    sameOrigin,
    // Never follow; every 3xx is handed back (uploads).
    never,
};

// Limits of replies that are read into memory, by kind of call.
inline constexpr qint64 kSmallReplyCap = 8LL * 1024 * 1024;    // JSON records, error bodies
inline constexpr qint64 kBulkReplyCap = 1024LL * 1024 * 1024;  // whole-tree file lists (millions of entries)

// Where a session runs its exchanges.
enum class HttpBackend {
    // A QNetworkAccessManager on the session's thread: small exchanges (REST, sign-in).
    sessionThread,
    // libcurl on a thread the session owns (api/curl_transfer_thread.h): bulk
    // bodies never pass through the session's thread piece by piece. Requests
    // with a device body still go through the session's thread.
    transferThread,
};

struct HttpSessionOptions {
    HttpBackend backend = HttpBackend::sessionThread;
    // Longest wait for more data (connect, headers, body bytes either way).
    std::chrono::milliseconds idleTimeout{std::chrono::seconds(15)};
    // Limit on the whole exchange, from sending to the last byte. Both limits
    // are measured on the session's clock.
    std::chrono::milliseconds exchangeTimeout{std::chrono::seconds(30)};
    RedirectPolicy redirects = RedirectPolicy::sameOrigin;
    // Largest body read into HttpResponse::body; a longer one fails the
    // exchange with replyTooLarge. Streamed bodies (HttpStreamHandlers::onData)
    // are not capped here.
    qint64 maxReplyBytes = kSmallReplyCap;
    // A PEM file whose certificates are trusted besides the system's (the
    // local emulator's test CA). Empty: none.
    QString extraCaCertificatesFile = defaultExtraCaCertificatesFile();

    // The file named by QUILLBORN_EXTRA_CA_FILE, or empty.
    static QString defaultExtraCaCertificatesFile();
};

struct HttpHeader {
    QByteArray name;
    QByteArray value;
};

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<HttpHeader> headers;       // in sending order; names compared case-insensitively
    std::optional<QByteArray> body;  // set (even empty) means the request has a body
    // A body read from a device instead of `body` (large uploads). The device
    // must stay open for the exchange; a request with a device body is never
    // redirected.
    std::shared_ptr<QIODevice> bodyDevice;

    // Replaces every header of that name, or appends it.
    void setHeader(const QByteArray& name, const QByteArray& value);
    void removeHeader(const QByteArray& name);
    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct HttpResponse {
    int statusCode = 0;
    QUrl url;  // after same-origin redirects
    QList<HttpHeader> headers;
    QByteArray body;  // empty when streamed

    std::optional<QByteArray> header(const QByteArray& name) const;
    bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
};

// Queues a function to run on the session's thread; it runs before the
// exchange's outcome is handed back.
using PostToSession = std::function<void(std::function<void()>)>;

// The transfer thread's side of a streamed body, handed to onDataOnTransferThread.
struct TransferSink {
    // Hands work (progress) back to the session's thread.
    PostToSession post;
    // Holds the piece in hand back (answer SinkAnswer::held): the transfer
    // pauses and libcurl hands the same piece over again once the function
    // returned here has been called on the session's thread. Called after
    // the exchange has ended, that function does nothing.
    std::function<std::function<void()>()> hold;
};

// What onDataOnTransferThread did with a piece.
enum class SinkAnswer { taken, refused, held };

// Optional hooks for streamed transfers. All run on the session's thread except
// onDataOnTransferThread.
struct HttpStreamHandlers {
    // Called once the status and headers are known (before any onData).
    std::function<void(const HttpResponse& head)> onResponse;
    // When set, the body goes here in pieces instead of into HttpResponse::body.
    std::function<void(QByteArrayView chunk)> onData;
    // Bytes of the request body sent so far, and the total (-1 unknown).
    std::function<void(qint64 sent, qint64 total)> onUploadProgress;
    // On a transferThread session, takes the body instead of onData, on the
    // transfer thread, piece by piece; the first piece comes after onResponse
    // has returned. Answering refused ends the exchange (an HttpError of kind
    // other); held pauses it until the sink lets the piece come again. What it
    // shares with the session's thread needs a lock or the ordering above.
    // Its captures are released on the session's thread.
    std::function<SinkAnswer(QByteArrayView chunk, const TransferSink& sink)> onDataOnTransferThread;
    // On a transferThread session, called there with the reply (any status)
    // once it has arrived whole and the exchange has succeeded, before the
    // outcome is handed back: work on a small body (its file written) then
    // needs no trip to yet another thread. From that call on, a cancel, an
    // invalidation or a time limit no longer changes the outcome. Never
    // called on a sessionThread session, nor for a failed or aborted
    // exchange. Must not throw; its captures are released on the session's thread.
    std::function<void(const HttpResponse& reply)> onCompleteOnTransferThread;
};

enum class HttpErrorKind {
    notConnected,
    cannotConnectToHost,
    connectionLost,
    timedOut,
    cannotFindHost,
    secureConnectionFailed,
    cancelled,  // the session was invalidated while the exchange ran
    replyTooLarge,
    tooManyRedirects,
    other,
};

class HttpError : public CaseError<HttpError, HttpErrorKind> {
public:
    using Kind = HttpErrorKind;

    HttpError(Kind kind, QString description, int statusCode = 0);

    const QString& description() const { return description_; }
    // The HTTP status when the failure came after the headers (a dropped body).
    int statusCode() const { return statusCode_; }
    // Not connected, cannot connect, connection lost, timed out, cannot find
    // host: failures a fresh connection may cure. Never true for cancelled.
    bool isConnectionLevel() const;

private:
    QString description_;
    int statusCode_;
};

// Lives on the thread that made it (the main thread) and is used only there.
// The session must outlive the exchanges it runs: callers hold it by shared_ptr
// across their awaits.
class HttpSession : public QObject {
    Q_OBJECT
public:
    // `clock` times the idle and whole-exchange limits and must outlive the session.
    HttpSession(HttpSessionOptions options, Clock& clock, QObject* parent = nullptr);
    ~HttpSession() override;

    const HttpSessionOptions& options() const { return options_; }
    Clock& clock() const { return clock_; }

    // Runs one exchange. Throws HttpError for a failure without a usable
    // response, CancelledError when `cancel` fires. Callers awaiting it pass
    // every argument as a named object: g++ 12 destroys a temporary in a
    // co_await expression twice.
    QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken cancel, HttpStreamHandlers handlers);

    // Aborts every exchange in flight (each fails with Kind::cancelled),
    // refuses later ones the same way and closes the idle connections.
    void invalidateAndCancel();
    bool isInvalidated() const { return invalidated_; }

    // On a transferThread session: at most `count` exchanges run at once (0:
    // no limit); the others wait on the transfer thread and each starts the
    // moment one ends, without a trip through this thread. Returns whether
    // the session holds such a limit (false on a sessionThread session).
    bool limitRunningExchanges(int count);

private:
    struct Exchange;
    void refuseIfClosed(const CancellationToken& cancel) const;
    std::shared_ptr<ExchangeTiming> watch(Exchange& exchange, QNetworkReply* reply, qint64 cap,
                                          const HttpStreamHandlers& handlers);
    QCoro::Task<HttpResponse> sendOnce(const HttpRequest& request, const CancellationToken& cancel,
                                       const HttpStreamHandlers& handlers);
    QCoro::Task<HttpResponse> sendOnTransferThread(const HttpRequest& request, const CancellationToken& cancel,
                                                   const HttpStreamHandlers& handlers);
    QNetworkReply* start(const HttpRequest& request);

    HttpSessionOptions options_;
    Clock& clock_;
    QNetworkAccessManager* manager_;
    QSslConfiguration ssl_;
    QByteArray extraCaPem_;                          // the extra CA file's certificates, for the transfer thread
    std::unique_ptr<CurlTransferThread> transfers_;  // the transferThread backend; null otherwise
    QString configurationError_;                     // set when the extra CA file cannot be used
    QSet<Exchange*> inFlight_;
    bool invalidated_ = false;
    bool managerStarted_ = false;                 // manager_ has had a request (and so its thread)
    std::unique_ptr<ExchangeWatchdog> watchdog_;  // every exchange's time limits
};

}  // namespace quillborn
