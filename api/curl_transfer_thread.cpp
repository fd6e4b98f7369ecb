#include "api/curl_transfer_thread.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quillborn {

namespace {

// How long the thread sleeps in curl_multi_poll while exchanges run and
// nothing wakes it: only a backstop, since every submission, abort and
// acknowledged head wakes it, and libcurl shortens the wait to its own timers.
constexpr int kPollBackstopMs = 1000;
// With nothing running the thread sleeps until a submission or shutDown wakes
// it: an idle service must not wake every second for nothing. Kept-alive
// connections need no attention meanwhile (a dead one is found when reused).
constexpr int kIdleWaitMs = std::numeric_limits<int>::max();
// A multi handle made while the process was out of descriptors has no
// wake-up pair, and nothing can cut its sleep short: such a thread looks at
// its queue this often instead, so that a submission or a shutDown (and the
// join in the destructor) never waits longer than this.
constexpr int kUnwakeablePollMs = 50;
// Connections kept open between exchanges. Left to itself libcurl sizes its
// cache at four per exchange added at that moment, so when parallel exchanges
// end together, or one ends before the next is added, it closes connections
// the next ones need, and each new one costs a TCP and TLS handshake (hundreds
// a minute for a backup of small files, one GET in 25 of a restore). A fixed
// size keeps every parallel connection a session uses.
constexpr long kKeptConnections = 32;
// Easy handles kept for the next exchanges: as many as may run at once on a
// session's kept connections. Setting one up from nothing costs more than the
// small request it carries (hundreds of allocations); a reset one keeps its
// buffers and forgets every option.
constexpr size_t kIdleHandles = 16;

void initialiseLibcurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlTransferThread::CurlTransferThread(QByteArray extraCaPem) : extraCaPem_(std::move(extraCaPem)) {
    initialiseLibcurlOnce();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, kKeptConnections);
    // libcurl says nothing when it cannot make the pair; a wake-up tells. The
    // byte it leaves only makes the thread's first sleep end at once.
    wakeable_ = curl_multi_wakeup(multi_) == CURLM_OK;
    thread_ = std::thread([this] { run(); });
}

CurlTransferThread::~CurlTransferThread() {
    shutDown();
    thread_.join();
    // Outcomes posted but not yet delivered still resume their waiters.
    toSession_.runPending();
}

void CurlTransferThread::submit(std::shared_ptr<CurlExchange> exchange) {
    {
        const std::lock_guard lock(queueMutex_);
        if (!stopping_) {
            queued_.push_back(std::move(exchange));
            // Awake, the thread starts the queue before it next sleeps: a
            // wake-up would only cost a system call on either side. The
            // first submission of a batch wakes it; the rest find it awake.
            if (sleeping_) {
                sleeping_ = false;
                wakeLocked();
            }
            return;
        }
    }
    exchange->requestAbort(CurlExchange::Abort::invalidated);
    post([exchange] { exchange->complete(); });
}

void CurlTransferThread::wake() {
    const std::lock_guard lock(queueMutex_);
    wakeLocked();
}

void CurlTransferThread::wakeLocked() {
    if (multi_ && curl_multi_wakeup(multi_) != CURLM_OK) {
        wakeable_ = false;
    }
}

void CurlTransferThread::limitRunning(int count) {
    runningLimit_ = std::max(0, count);
    wake();
}

void CurlTransferThread::shutDown() {
    const std::lock_guard lock(queueMutex_);
    stopping_ = true;
    wakeLocked();
}

void CurlTransferThread::post(std::function<void()> function) {
    // An outcome holds its exchange, and through it possibly the last
    // reference to the session: it must be released on the session's thread.
    toSession_.post(std::move(function));
}

void CurlTransferThread::postFinished() {
    if (finished_.empty()) {
        return;
    }
    post([batch = std::exchange(finished_, {})] {
        for (const auto& exchange : batch) {
            exchange->complete();
        }
    });
}

void CurlTransferThread::startQueued(std::vector<std::shared_ptr<CurlExchange>>& active) {
    std::vector<std::shared_ptr<CurlExchange>> starting;
    {
        const std::lock_guard lock(queueMutex_);
        starting.swap(queued_);
    }
    for (auto& exchange : starting) {
        waiting_.push_back(std::move(exchange));
    }
    startWaiting(active);
}

int CurlTransferThread::startWaiting(std::vector<std::shared_ptr<CurlExchange>>& active) {
    const size_t limit = size_t(runningLimit_.load());
    const PostToSession poster = [this](std::function<void()> function) { post(std::move(function)); };
    const std::function<void()> waker = [this] { wake(); };
    int started = 0;
    while (!waiting_.empty() && (limit == 0 || active.size() < limit)) {
        std::shared_ptr<CurlExchange> exchange = std::move(waiting_.front());
        waiting_.pop_front();
        CURL* easy = takeHandle();
        exchange->configure(easy, &extraCaPem_, poster, waker);
        active.push_back(std::move(exchange));
        curl_multi_add_handle(multi_, easy);
        ++started;
    }
    return started;
}

void CurlTransferThread::serviceAborts(std::vector<std::shared_ptr<CurlExchange>>& active) {
    std::vector<CURL*> aborted;
    for (const auto& exchange : active) {
        if (exchange->abortReason() != CurlExchange::Abort::none) {
            aborted.push_back(exchange->easy);
        } else if (exchange->paused && exchange->headAcknowledged && !exchange->sinkHeld) {
            exchange->paused = false;
            curl_easy_pause(exchange->easy, CURLPAUSE_CONT);
        }
    }
    for (CURL* easy : aborted) {
        finish(active, easy, CURLE_ABORTED_BY_CALLBACK);
    }
    // One that never started ends without a handle.
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if ((*it)->abortReason() == CurlExchange::Abort::none) {
            ++it;
            continue;
        }
        (*it)->result = CURLE_ABORTED_BY_CALLBACK;
        finished_.push_back(std::move(*it));
        it = waiting_.erase(it);
    }
}

// Removes `easy` from the multi (its connection stays in the multi's cache when
// reusable) and queues the outcome, with the transfer thread's reference, for
// postFinished.
void CurlTransferThread::finish(std::vector<std::shared_ptr<CurlExchange>>& active, CURL* easy, CURLcode code) {
    const auto it = std::find_if(active.begin(), active.end(), [easy](const auto& e) { return e->easy == easy; });
    if (it == active.end()) {
        return;
    }
    std::shared_ptr<CurlExchange> exchange = std::move(*it);
    active.erase(it);
    curl_multi_remove_handle(multi_, easy);
    exchange->collectOutcome(code);
    if (idleHandles_.size() < kIdleHandles) {
        // Reset now, while the exchange its options point into still lives:
        // nothing of it survives into the next exchange. Its connection stays
        // in the multi handle's cache, not in this handle.
        curl_easy_reset(easy);
        idleHandles_.push_back(easy);
    } else {
        curl_easy_cleanup(easy);
    }
    exchange->easy = nullptr;
    curl_slist_free_all(exchange->headerList);
    exchange->headerList = nullptr;
    exchange->handOverOnTransferThread();
    finished_.push_back(std::move(exchange));
}

CURL* CurlTransferThread::takeHandle() {
    if (idleHandles_.empty()) {
        return curl_easy_init();
    }
    CURL* easy = idleHandles_.back();
    idleHandles_.pop_back();
    return easy;
}

void CurlTransferThread::run() {
    std::vector<std::shared_ptr<CurlExchange>> active;
    for (;;) {
        bool stopping = false;
        {
            const std::lock_guard lock(queueMutex_);
            stopping = stopping_;
        }
        startQueued(active);
        if (stopping) {
            for (const auto& exchange : active) {
                exchange->requestAbort(CurlExchange::Abort::invalidated);
            }
            for (const auto& exchange : waiting_) {
                exchange->requestAbort(CurlExchange::Abort::invalidated);
            }
        }
        serviceAborts(active);
        postFinished();
        if (stopping) {
            break;
        }
        int running = 0;
        curl_multi_perform(multi_, &running);
        int waiting = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &waiting)) {
            if (message->msg == CURLMSG_DONE) {
                finish(active, message->easy_handle, message->data.result);
            }
        }
        postFinished();
        if (!waiting_.empty() && !active.empty()) {
            // Waiting for a turn is not idleness while the session moves:
            // the idle limit is for an exchange that runs and stalls.
            for (const auto& exchange : waiting_) {
                exchange->timing->activityCount.fetch_add(1, std::memory_order_relaxed);
            }
        }
        // A turn freed above starts its next request now, not after a sleep.
        const bool started = startWaiting(active) > 0;
        int waitMs = 0;
        {
            const std::lock_guard lock(queueMutex_);
            if (started || !queued_.empty() || stopping_) {
                continue;
            }
            sleeping_ = true;
            waitMs = !wakeable_ ? kUnwakeablePollMs : active.empty() ? kIdleWaitMs : kPollBackstopMs;
        }
        curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
        const std::lock_guard lock(queueMutex_);
        sleeping_ = false;
    }
    for (CURL* easy : idleHandles_) {
        curl_easy_cleanup(easy);
    }
    idleHandles_.clear();
    // Closes the kept-alive connections.
    const std::lock_guard lock(queueMutex_);
    curl_multi_cleanup(multi_);
    multi_ = nullptr;
}

}  // namespace quillborn
