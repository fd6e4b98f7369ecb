#pragma once

// One HTTP exchange run by a CurlTransferThread: the request, the libcurl easy
// handle's callbacks, and what the transfer thread hands back to the session's
// thread.
//
// Ownership and threads: the session's thread builds the exchange and submits
// it; from then on the transfer thread alone touches the "transfer thread"
// fields until it posts the outcome, which publishes them to the session's
// thread. The session's thread asks for an abort through `abort` and never
// waits on the transfer thread. The transfer thread never holds the last
// reference: it moves its reference into the posted outcome, so the handlers'
// captures are released on the session's thread.

#include "api/exchange_limits.h"
#include "api/http_session.h"

#include <curl/curl.h>

#include <atomic>
#include <coroutine>
#include <memory>
#include <mutex>

namespace quillborn {

// The kind of failure a libcurl result stands for (the table in curl_exchange.cpp).
HttpError::Kind httpErrorKindOf(CURLcode code);

struct CurlExchange : std::enable_shared_from_this<CurlExchange> {
    enum class Abort : int {
        none,
        token,        // the caller's CancellationToken
        invalidated,  // invalidateAndCancel, or the session went away
        timedOut,     // the session's watchdog
        tooLarge,     // the buffered body passed maxReplyBytes
        sinkRefused,  // onDataOnTransferThread answered refused
        // Not an abort: onCompleteOnTransferThread has taken the reply, so
        // any reason asked for later changes nothing.
        handedOver,
    };

    CurlExchange(HttpRequest request, HttpStreamHandlers handlers, qint64 maxReplyBytes,
                 std::shared_ptr<ExchangeTiming> timing);

    // The first reason asked for wins.
    void requestAbort(Abort reason);
    Abort abortReason() const { return static_cast<Abort>(abort_.load()); }

    // Read-only once submitted.
    const HttpRequest request;
    const HttpStreamHandlers handlers;  // called on the session's thread, but onDataOnTransferThread
    const qint64 maxReplyBytes;
    const std::shared_ptr<ExchangeTiming> timing;

    // Set by the session's thread once onResponse has run: the transfer-thread
    // sink holds the body back until then.
    std::atomic<bool> headAcknowledged{false};
    // Set by the sink when it holds a piece back, cleared by the session's
    // thread when the piece may come again.
    std::atomic<bool> sinkHeld{false};
    std::atomic<bool> uploadProgressPosted{false};
    std::atomic<qint64> uploadSent{0};
    std::atomic<qint64> uploadTotal{-1};

    // Transfer thread until the outcome is posted, then the session's thread.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    CURLcode result = CURLE_OK;
    int statusCode = 0;
    QList<HttpHeader> headers;
    bool headComplete = false;
    bool paused = false;
    QByteArray body;
    qint64 uploadOffset = 0;
    char errorText[CURL_ERROR_SIZE] = {};
    int socketError = 0;               // errno of a socket that could not be made
    PostToSession post;                // set by the transfer thread before the first callback
    TransferSink sink;                 // post dropped once the waiting coroutine has gone
    std::function<void()> wakeThread;  // from the session's thread, while the transfer thread lives

    // Pieces of a body streamed to onData, waiting for the session's thread.
    std::mutex piecesMutex;  // guards pieces
    QByteArray pieces;

    // Session's thread only.
    bool finished = false;
    bool abandoned = false;  // the waiting coroutine has gone; drop late events
    std::coroutine_handle<> waiter;

    // Sets up `easy` for the request (transfer thread). `extraCaPem` is added to the system's CAs.
    void configure(CURL* handle, const QByteArray* extraCaPem, const PostToSession& postToSession,
                   const std::function<void()>& wake);
    // Reads the final status into the fields above (transfer thread).
    void collectOutcome(CURLcode code);
    // Hands a whole reply to onCompleteOnTransferThread, unless an abort came
    // first (transfer thread, after collectOutcome).
    void handOverOnTransferThread();
    // Hands the pieces waiting for onData over (session's thread).
    void deliverPieces();
    // The posted outcome has arrived: hands over what is left and resumes the waiter (session's thread).
    void complete();
    // The outcome as a response, or the failure it stands for (session's thread).
    HttpResponse takeResponse();

private:
    std::atomic<int> abort_{static_cast<int>(Abort::none)};
};

}  // namespace quillborn
