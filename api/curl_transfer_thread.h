#pragma once

// The transfer thread of one HTTP session (HttpBackend::transferThread): a
// libcurl multi handle driven by a thread the session owns, so bulk bodies
// move without the session's thread touching every piece.
//
//   session's thread                      transfer thread
//   ----------------                      ---------------
//   submit(exchange) ── queue + wake ──▶  add the easy handle to the multi
//                                         (or keep it waiting, over the limit)
//   requestAbort + wake ──────────────▶  remove it, outcome = the abort reason
//   toSession_ ◀── posted: head, pieces, progress, outcome (in this order)
//
// One multi handle per session keeps connections alive between exchanges
// (64 chunk PUTs, one TLS handshake). Everything the session's thread needs
// comes back as functions posted to `toSession_`, which run (and are released)
// on the session's thread; the thread is joined before toSession_ goes.
// Outcomes finished in one pass go back as one posted call: one wake-up of
// the session's thread for the lot, not one per exchange.
//
// With a limit of running exchanges (limitRunning), the ones over it wait
// here and each starts in the pass that ends another: a run of small
// downloads keeps its connections busy without a trip through the session's
// thread between one GET and the next.
//
// A multi handle made while the process was out of descriptors has no
// wake-up pair; such a thread polls its queue at a short interval instead of
// sleeping until woken, so it can still be stopped and joined.

#include "api/curl_exchange.h"
#include "core/home_thread_calls.h"

#include <curl/curl.h>

#include <QByteArray>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quillborn {

class CurlTransferThread {
public:
    // Made on the session's thread; `extraCaPem` is trusted besides the system's CAs.
    explicit CurlTransferThread(QByteArray extraCaPem);
    // Aborts what still runs (as invalidated), joins the thread and hands the
    // outcomes still queued to their waiters.
    ~CurlTransferThread();

    CurlTransferThread(const CurlTransferThread&) = delete;
    CurlTransferThread& operator=(const CurlTransferThread&) = delete;

    // Starts `exchange`; its outcome is posted back. After shutDown() the
    // exchange ends at once as invalidated.
    void submit(std::shared_ptr<CurlExchange> exchange);
    // Makes the thread look at aborts and acknowledged heads now.
    void wake();
    // At most `count` exchanges run at once (0: no limit); later submissions
    // wait here, in order, and start as running ones end.
    void limitRunning(int count);
    // Aborts every exchange as invalidated, closes the kept-alive connections
    // and ends the thread. Later submissions end as invalidated.
    void shutDown();

private:
    void run();
    void startQueued(std::vector<std::shared_ptr<CurlExchange>>& active);
    // Starts waiting exchanges while the limit allows; returns how many.
    int startWaiting(std::vector<std::shared_ptr<CurlExchange>>& active);
    void serviceAborts(std::vector<std::shared_ptr<CurlExchange>>& active);
    void finish(std::vector<std::shared_ptr<CurlExchange>>& active, CURL* easy, CURLcode code);
    // Posts the outcomes finished since the last call as one call.
    void postFinished();
    // An easy handle for the next exchange: a finished one (reset), or a new one.
    CURL* takeHandle();
    void post(std::function<void()> function);
    // Wakes the thread from curl_multi_poll; a failure leaves it polling
    // (kUnwakeablePollMs) from its next sleep on. Called with queueMutex_ held.
    void wakeLocked();

    const QByteArray extraCaPem_;     // read by the transfer thread's TLS set-up only
    HomeThreadCalls toSession_;       // the session's thread
    CURLM* multi_ = nullptr;          // used by the transfer thread only, apart from curl_multi_wakeup
    std::vector<CURL*> idleHandles_;  // transfer thread only: finished exchanges' handles, kept for the next

    std::mutex queueMutex_;  // guards queued_, stopping_, sleeping_, wakeable_ and the wake-up of multi_
    std::vector<std::shared_ptr<CurlExchange>> queued_;
    bool stopping_ = false;
    bool sleeping_ = false;  // the thread is in (or on its way into) curl_multi_poll
    bool wakeable_ = true;   // multi_ has a working wake-up pair

    std::vector<std::shared_ptr<CurlExchange>> finished_;  // transfer thread only: not yet posted
    std::deque<std::shared_ptr<CurlExchange>> waiting_;    // transfer thread only: submitted, not started
    std::atomic<int> runningLimit_{0};

    std::thread thread_;
};

}  // namespace quillborn
