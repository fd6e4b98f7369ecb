#pragma once

// APIClient: authenticated JSON requests to the storage web service.
//
//   buildRequest -> base URL + path, "Bearer" token, product headers
//   transport    -> the current session, the https rule, one refresh and one
//                   repeat on 401 (AuthorizedTransport)
//   send loop    -> inside each transport try, one exchange after another:
//       transport failure  : reset sessions once and retry at once when the
//                            failure is connection-level, else wait 1, 2, 4 s
//       5xx other than 507 : wait 1, 2, 4 s, then `http`
//   status mapping of the final reply:
//       401                : unauthorized (after the transport's one refresh)
//       507 / 409 / 403    : outOfRemoteSpace / conflict / permissionDenied
//       other non-2xx      : `http` with the body text
//       2xx                : decode the reply type, or the empty reply
//   at most four tries per run (retry_policies::kRest); a refresh starts a new
//   run; waits run on the injected clock.
//
// Everything runs on the main thread, except a bulk reply (the whole-tree
// file list, up to the 1 GiB cap), which would stall it for seconds: its
// bytes are read on the bulk session's libcurl thread and decoded on the
// client's own decode thread, and the call resumes on the caller's thread. The client is always owned by a shared_ptr
// (create()); every call in flight holds it alive.

#include "api/api_error.h"
#include "api/authorized_transport.h"
#include "api/empty_response.h"
#include "api/http_session.h"
#include "api/quillborn_session.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/on_worker.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QThreadPool>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace quillborn {

struct QueryItem {
    QString name;
    std::optional<QString> value;
};

// A reply type decodes itself from the reply bytes, throwing json::DecodeError.
template <class T>
concept DecodableReply = requires(const QByteArray& bytes) {
    { T::decode(bytes) } -> std::same_as<T>;
};

// A request body turns itself into a JSON object (may throw json::EncodeError).
template <class T>
concept EncodableBody = requires(const T& body) {
    { body.toJson() } -> std::convertible_to<QJsonObject>;
};

// How one REST call is sent and read.
struct CallOptions {
    // The reply may take long and be large (the whole-tree file list): the bulk
    // session, 3600 s and 1 GiB instead of 30 s and 8 MiB.
    bool bulk = false;
    // An empty 2xx body is success (EmptyResponse replies only).
    bool allowEmptyBody = false;
};

// One REST request before a session is applied to it.
struct ApiCall {
    QByteArray method;
    QString path;  // appended to the session's apiURL as text; also the endpoint errors name
    QList<QueryItem> query;
    std::optional<QByteArray> body;  // JSON
};

class APIClient : public std::enable_shared_from_this<APIClient> {
    struct Passkey {};

public:
    // `urlSession` is the ordinary session; the bulk one is made beside it
    // with the same trusted CA and clock. `clock` paces the back-off waits and
    // must outlive the client.
    static std::shared_ptr<APIClient> create(std::shared_ptr<AuthorizedTransport> transport,
                                             std::shared_ptr<HttpSession> urlSession, Clock& clock);
    APIClient(Passkey, std::shared_ptr<AuthorizedTransport> transport, std::shared_ptr<HttpSession> urlSession,
              Clock& clock);

    // Ordinary requests: 15 s without data, 30 s for the whole exchange.
    static HttpSessionOptions defaultSessionOptions();
    // Replies that may take long (the whole-tree file list): 15 s / 3600 s and a large size cap.
    static HttpSessionOptions bulkSessionOptions();
    // A session with defaultSessionOptions() whose exchange limit runs on `clock`.
    static std::shared_ptr<HttpSession> makeDefaultSession(Clock& clock);

    AuthorizedTransport& transport() const { return *transport_; }
    std::shared_ptr<HttpSession> urlSession() const { return urlSession_; }
    std::shared_ptr<HttpSession> bulkSession() const { return bulkSession_; }
    // The clock of the back-off waits; endpoint groups read "now" from it.
    Clock& clock() const { return clock_; }

    // The request of `call` for `session`. Throws APIError::encoding when no
    // URL can be built. Where the token may go is the transport's check.
    static HttpRequest buildRequest(const QuillbornSession& session, const ApiCall& call);

    template <DecodableReply T>
    QCoro::Task<T> get(QString path, QList<QueryItem> query, CallOptions options, CancellationToken cancel);

    template <DecodableReply T, EncodableBody B>
    QCoro::Task<T> post(QString path, B body, CallOptions options, CancellationToken cancel);

    // DELETE; any 2xx reply that is empty or well-formed JSON is success.
    QCoro::Task<void> deleteResource(QString path, CancellationToken cancel);

    // The whole call: transport, send loop and status mapping; the bytes of the
    // 2xx reply. Throws APIError (unauthorized when signed out, encoding for a
    // refused URL) or CancelledError.
    QCoro::Task<QByteArray> send(ApiCall call, CallOptions options, CancellationToken cancel);

    // Replaces both sessions; exchanges in flight on the old ones are cancelled.
    void resetSessions();

    // Compact JSON bytes of the body, or APIError::encoding.
    template <EncodableBody B>
    static QByteArray encodeBody(const B& body);

    // Not connected, cannot connect, connection lost, timed out, cannot find
    // host. Everything else, a cancelled exchange included, is false.
    static bool isConnectionLevelError(const std::exception& error);

    // `bytes` by value: a reply type may take the buffer over (FileListing pads it in place).
    template <DecodableReply T>
    static T decodeReply(QByteArray bytes, const QString& endpoint);

private:
    template <DecodableReply T>
    static T readReply(QByteArray bytes, const QString& endpoint, const CallOptions& options);
    // readReply on the decode thread for bulk calls, else here.
    template <DecodableReply T>
    QCoro::Task<T> readReplyFor(QByteArray bytes, QString endpoint, CallOptions options, CancellationToken cancel);

    // The send loop: one built request, tried until a reply that is not a
    // retried 5xx, or an APIError once the tries are used up.
    QCoro::Task<HttpResponse> sendWithRetries(HttpRequest request, QString endpoint, bool bulk,
                                              CancellationToken cancel);

    std::shared_ptr<AuthorizedTransport> transport_;
    std::shared_ptr<HttpSession> urlSession_;
    std::shared_ptr<HttpSession> bulkSession_;
    Clock& clock_;
    // One thread: bulk replies are decoded one at a time, so two large
    // listings never hold their parse buffers at once. Declared last, so
    // destroyed first: it waits for a decode whose call was cancelled.
    QThreadPool decodePool_;
};

// --- templates -------------------------------------------------------------------

template <EncodableBody B>
QByteArray APIClient::encodeBody(const B& body) {
    try {
        return json::toCompactBytes(body.toJson());
    } catch (const json::EncodeError& error) {
        throw APIError::encoding(error.description());
    }
}

template <DecodableReply T>
T APIClient::decodeReply(QByteArray bytes, const QString& endpoint) {
    try {
        return T::decode(std::move(bytes));
    } catch (const json::DecodeError& error) {
        throw APIError::decoding(error.description(), endpoint);
    }
}

template <DecodableReply T>
T APIClient::readReply(QByteArray bytes, const QString& endpoint, const CallOptions& options) {
    if constexpr (std::is_same_v<T, EmptyResponse>) {
        if (options.allowEmptyBody && bytes.isEmpty()) {
            return EmptyResponse{};
        }
    }
    return decodeReply<T>(std::move(bytes), endpoint);
}

template <DecodableReply T>
QCoro::Task<T> APIClient::readReplyFor(QByteArray bytes, QString endpoint, CallOptions options,
                                       CancellationToken cancel) {
    if (!options.bulk) {
        co_return readReply<T>(std::move(bytes), endpoint, options);
    }
    // The work owns the reply: a cancelled call leaves it running to its end.
    auto decode = [bytes = std::move(bytes), endpoint, options](const std::atomic<bool>&) mutable {
        return readReply<T>(std::move(bytes), endpoint, options);
    };
    QCoro::Task<T> decoding = onWorker(decodePool_, std::move(decode), cancel);
    T value = co_await decoding;
    co_return value;
}

template <DecodableReply T>
QCoro::Task<T> APIClient::get(QString path, QList<QueryItem> query, CallOptions options, CancellationToken cancel) {
    auto self = shared_from_this();
    ApiCall call{"GET", path, std::move(query), std::nullopt};
    QByteArray bytes = co_await self->send(std::move(call), options, cancel);
    QCoro::Task<T> reading = self->readReplyFor<T>(std::move(bytes), path, options, cancel);
    T value = co_await reading;
    co_return value;
}

template <DecodableReply T, EncodableBody B>
QCoro::Task<T> APIClient::post(QString path, B body, CallOptions options, CancellationToken cancel) {
    auto self = shared_from_this();
    ApiCall call{"POST", path, {}, encodeBody(body)};
    QByteArray bytes = co_await self->send(std::move(call), options, cancel);
    QCoro::Task<T> reading = self->readReplyFor<T>(std::move(bytes), path, options, cancel);
    T value = co_await reading;
    co_return value;
}

}  // namespace quillborn
