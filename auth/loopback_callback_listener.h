#pragma once

// The one-shot HTTP server that receives the browser's redirect at the end
// of a sign-in.
//
//   bind 127.0.0.1:port and [::1]:port (address reuse only; never port
//   sharing, so no other program can listen beside us), 3 attempts, 1 s apart
//     -> wait up to `timeout` (on the injectable clock) for a request:
//          "/callback"        -> success page, stop, return the URL
//          any other path     -> bare 404, keep waiting
//          unreadable request -> close without answer, keep waiting
//     -> time-out or cancellation: AuthError::userCancelled
//
// Every callback runs on the caller's (main) thread, one at a time, which is
// the serial executor the flow needs. The listener is closed before the call
// returns, whatever ended it, so the port is free for the next sign-in.

#include "core/cancellation.h"
#include "core/clock.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace quillborn {

struct LoopbackOptions {
    quint16 port = 8080;  // the port of the redirect URI
    std::chrono::nanoseconds timeout = std::chrono::seconds(300);
    // The paragraph of the success page, inserted unchanged.
    QString successBody;
    Clock* clock = nullptr;  // must outlive the call
};

class LoopbackCallbackListener {
public:
    static constexpr int bindAttempts = 3;
    // A port freed a moment ago (the previous sign-in) is usually free again
    // within a second.
    static constexpr std::chrono::seconds bindRetryPause{1};
    // One receive is examined; a request line longer than this is not ours.
    static constexpr qint64 maxRequestBytes = 65536;

    // The full redirect URL ("http://localhost/callback?..."), or AuthError:
    // tokenExchangeFailed (status 0) when the port cannot be bound or the
    // listener fails, userCancelled on time-out or when `cancel` fires.
    static QCoro::Task<QUrl> listenForCallback(LoopbackOptions options, CancellationToken cancel);

    // The redirect URL of a request, or nothing when the request is unusable.
    static std::optional<QUrl> parseRequest(const QByteArray& bytes);
    static QByteArray successResponse(const QString& bodyText);
    static QByteArray notFoundResponse();
};

}  // namespace quillborn
