// HttpSession's transferThread backend: the session's side of an exchange run
// by its CurlTransferThread. The time limits and cancellation stay here, on the
// session's clock and thread; the transfer thread only moves bytes.

#include "api/curl_transfer_thread.h"
#include "api/exchange_limits.h"
#include "api/http_session.h"

#include <QPointer>
#include <coroutine>

namespace quillborn {

namespace {

// Suspends until the exchange's outcome has been posted back.
struct OutcomeAwaiter {
    std::shared_ptr<CurlExchange> exchange;
    bool await_ready() const noexcept { return exchange->finished; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { exchange->waiter = handle; }
    void await_resume() const noexcept {}
};

}  // namespace

QCoro::Task<HttpResponse> HttpSession::sendOnTransferThread(const HttpRequest& request, const CancellationToken& cancel,
                                                            const HttpStreamHandlers& handlers) {
    auto timing = std::make_shared<ExchangeTiming>(clock_.monotonic());
    timing->countsActivity = true;
    const auto exchange = std::make_shared<CurlExchange>(request, handlers, options_.maxReplyBytes, timing);
    const QPointer<HttpSession> session(this);
    const auto abortFor = [exchange, session](CurlExchange::Abort reason) {
        exchange->requestAbort(reason);
        if (session && session->transfers_) {
            session->transfers_->wake();
        }
    };
    // Whichever way this frame ends, nothing is left running for it.
    struct Abandon {
        std::shared_ptr<CurlExchange> exchange;
        std::function<void(CurlExchange::Abort)> abortFor;
        ~Abandon() {
            exchange->abandoned = true;
            exchange->waiter = nullptr;
            if (!exchange->finished) {
                abortFor(CurlExchange::Abort::invalidated);
            }
        }
    } abandon{exchange, abortFor};
    transfers_->submit(exchange);

    ExchangeWatchdog::Watch limits = watchdog_->watch(
        timing, [exchange] { return !exchange->finished; }, [abortFor] { abortFor(CurlExchange::Abort::timedOut); });
    CancellationRegistration onCancel = cancel.onCancel([abortFor] { abortFor(CurlExchange::Abort::token); });

    // Nothing of the session is touched after this await: a session destroyed
    // meanwhile hands the outcome over from its destructor.
    const OutcomeAwaiter outcome{exchange};
    co_await outcome;
    limits.reset();
    onCancel.reset();
    HttpResponse response = exchange->takeResponse();
    co_return response;
}

}  // namespace quillborn
