#pragma once

// APIClient: authenticated JSON requests to the storage web service.
//
//   makeRequest  -> base URL + path, "Bearer" token, product headers
//   send loop    -> one try after another on the client's sessions:
//       transport failure  : reset sessions once and retry at once when the
//                            failure is connection-level, else wait 1, 2, 4 s
//       401                : await onUnauthorized once, re-read the session,
//                            start again with the new token (attempt 0)
//       507 / 409 / 403    : outOfRemoteSpace / conflict / permissionDenied
//       5xx                : wait 1, 2, 4 s, then `http`
//       other non-2xx      : `http` with the body text
//       2xx                : decode the reply type, or the empty reply
//   at most four tries per run; waits run on the injected clock.
//
// Everything runs on the main thread. The client must be owned by a
// shared_ptr (create()): a call in flight keeps it alive.

#include "api/api_error.h"
#include "api/empty_response.h"
#include "api/http_session.h"
#include "api/quillborn_session.h"
#include "core/cancellation.h"
#include "core/clock.h"
#include "core/json.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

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

class APIClient : public std::enable_shared_from_this<APIClient> {
public:
    using UnauthorizedHook = std::function<QCoro::Task<void>()>;

    // `clock` must outlive the client (the service's SystemClock, a test's FakeClock).
    APIClient(std::shared_ptr<HttpSession> urlSession, SessionProvider session, Clock& clock);
    static std::shared_ptr<APIClient> create(std::shared_ptr<HttpSession> urlSession, SessionProvider session,
                                             Clock& clock);

    // Ordinary requests: 15 s without data, 30 s for the whole exchange.
    static HttpSessionOptions defaultSessionOptions();
    // Replies that may take long (the whole-tree file list): 15 s / 3600 s and a large size cap.
    static HttpSessionOptions bulkSessionOptions();
    static std::shared_ptr<HttpSession> makeDefaultSession();

    // Awaited on the first 401 of a call; set by the creator right after creation.
    UnauthorizedHook onUnauthorized;

    std::shared_ptr<HttpSession> urlSession() const { return m_urlSession; }
    std::shared_ptr<HttpSession> bulkSession() const { return m_bulkSession; }
    // The clock of the back-off waits; endpoint groups read "now" from it.
    Clock& clock() const { return m_clock; }

    // Throws APIError::unauthorized (no session) or APIError::encoding (no URL
    // can be built, or the base URL is not https and not on this computer).
    HttpRequest makeRequest(const QByteArray& method, const QString& path, const QList<QueryItem>& query = {},
                            const std::optional<QByteArray>& body = std::nullopt) const;

    template <DecodableReply T>
    QCoro::Task<T> get(QString path, QList<QueryItem> query = {}, bool bulk = false, CancellationToken cancel = {});

    template <DecodableReply T, EncodableBody B>
    QCoro::Task<T> post(QString path, B body, bool allowEmptyBody = false, CancellationToken cancel = {});

    // DELETE; any 2xx reply that is empty or well-formed JSON is success.
    QCoro::Task<void> deleteResource(QString path, CancellationToken cancel = {});

    // Replaces both sessions; exchanges in flight on the old ones are cancelled.
    void resetSessions();

    // Compact JSON bytes of the body, or APIError::encoding.
    template <EncodableBody B>
    static QByteArray encodeBody(const B& body);

    // The send loop. Callers start with attempt 0 and both flags false.
    template <DecodableReply T>
    QCoro::Task<T> send(HttpRequest request, QString endpoint, bool allowEmptyBody, bool didRefresh = false,
                        int attempt = 0, bool didResetSessions = false, bool bulk = false,
                        CancellationToken cancel = {});

    // The loop without decoding: the bytes of the 2xx reply.
    QCoro::Task<QByteArray> sendForBody(HttpRequest request, QString endpoint, bool didRefresh, int attempt,
                                        bool didResetSessions, bool bulk, CancellationToken cancel);

    // Not connected, cannot connect, connection lost, timed out, cannot find
    // host. Everything else, a cancelled exchange included, is false.
    static bool isConnectionLevelError(const std::exception& error);

    template <DecodableReply T>
    static T decodeReply(const QByteArray& bytes, const QString& endpoint);

private:
    std::shared_ptr<APIClient> keepAlive();

    std::shared_ptr<HttpSession> m_urlSession;
    std::shared_ptr<HttpSession> m_bulkSession;
    SessionProvider m_session;
    Clock& m_clock;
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
T APIClient::decodeReply(const QByteArray& bytes, const QString& endpoint) {
    try {
        return T::decode(bytes);
    } catch (const json::DecodeError& error) {
        throw APIError::decoding(error.description(), endpoint);
    }
}

template <DecodableReply T>
QCoro::Task<T> APIClient::send(HttpRequest request, QString endpoint, bool allowEmptyBody, bool didRefresh,
                               int attempt, bool didResetSessions, bool bulk, CancellationToken cancel) {
    auto self = keepAlive();
    const QByteArray bytes = co_await self->sendForBody(std::move(request), endpoint, didRefresh, attempt,
                                                        didResetSessions, bulk, cancel);
    if constexpr (std::is_same_v<T, EmptyResponse>) {
        if (allowEmptyBody && bytes.isEmpty()) {
            co_return EmptyResponse{};
        }
    }
    co_return decodeReply<T>(bytes, endpoint);
}

template <DecodableReply T>
QCoro::Task<T> APIClient::get(QString path, QList<QueryItem> query, bool bulk, CancellationToken cancel) {
    auto self = keepAlive();
    HttpRequest request = self->makeRequest("GET", path, query);
    co_return co_await self->send<T>(std::move(request), path, false, false, 0, false, bulk, cancel);
}

template <DecodableReply T, EncodableBody B>
QCoro::Task<T> APIClient::post(QString path, B body, bool allowEmptyBody, CancellationToken cancel) {
    auto self = keepAlive();
    const QByteArray bytes = encodeBody(body);
    HttpRequest request = self->makeRequest("POST", path, {}, bytes);
    co_return co_await self->send<T>(std::move(request), path, allowEmptyBody, false, 0, false, false, cancel);
}

}  // namespace quillborn
