#pragma once

// onWorker: the one way blocking work leaves the main thread.
//
//   QByteArray digest = co_await onWorker(pool, [path](const std::atomic<bool>& stop) {
//       return hashFile(path, stop);   // checks stop between slices
//   }, cancel);
//
// Runs work(stop) on `pool` and resumes the awaiting coroutine on its own
// thread with the work's value or its exception. When `cancel` fires, `stop`
// turns true and the awaiting coroutine resumes at once with CancelledError,
// without waiting for the work: a worker blocked on a dead disk cannot hold
// up a cancelled caller. The work then runs on until it next looks at `stop`
// and its result is dropped, so it must own everything it touches (capture
// by value or shared_ptr, never references to the caller's locals). Only with
// CancellationToken::none() does the caller always wait for the work's end;
// then the work may borrow the caller's data, which the caller leaves alone
// meanwhile. A token cancelled before the call starts no work.
//
// Call from a thread with an event loop (the main thread); the token belongs
// to that thread.

#include "core/cancellation.h"
#include "core/freed_memory.h"

#include <qcoro/qcorotask.h>

#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThreadPool>
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillborn {

// The object through which work done on another thread resumes a coroutine
// on the thread that awaited it: one per thread, living as long as the thread.
QObject* resumeContextForCurrentThread();

namespace detail {

template <class T>
using WorkerValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
using WorkerOutcome = std::variant<WorkerValue<T>, std::exception_ptr>;

// What the work and its caller share. The work writes `outcome` before it
// posts its end to the caller's thread, and the caller reads it only once
// that post has arrived, so the post's queue orders the two.
template <class T>
struct WorkerShared {
    std::atomic<bool> stop{false};
    std::optional<WorkerOutcome<T>> outcome;
};

// The caller's side, on the caller's thread only: resumed by the work's post
// or by the token, whichever comes first.
template <class T>
struct WorkerWait {
    std::shared_ptr<WorkerShared<T>> shared;
    CancellationToken token;
    CancellationRegistration registration;
    std::coroutine_handle<> handle;
    bool ended = false;  // the work's post arrived
    bool resumed = false;

    void wake() {
        if (resumed || !handle) {
            return;
        }
        resumed = true;
        handle.resume();
    }
};

// Waits for the work's post or the token. Copies share one wait (QCoro may
// copy an awaiter before it is awaited).
template <class T>
class WorkerAwaiter {
public:
    explicit WorkerAwaiter(std::shared_ptr<WorkerWait<T>> wait) : wait_(std::move(wait)) {}

    bool await_ready() const { return wait_->token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        wait_->handle = handle;
        std::weak_ptr<WorkerWait<T>> weak = wait_;
        wait_->registration = wait_->token.onCancel([weak] {
            if (auto alive = weak.lock()) {
                alive->shared->stop.store(true);
                alive->wake();
            }
        });
    }

    // Throws CancelledError when the token fired first.
    WorkerValue<T> await_resume() {
        WorkerWait<T>& wait = *wait_;
        wait.registration.reset();
        if (wait.token.isCancelled() || !wait.ended) {
            wait.shared->stop.store(true);
            throw CancelledError();
        }
        WorkerOutcome<T> outcome = std::move(*wait.shared->outcome);
        if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
            std::rethrow_exception(*error);
        }
        return std::move(std::get<WorkerValue<T>>(outcome));
    }

private:
    std::shared_ptr<WorkerWait<T>> wait_;
};

// A pool job holding a move-only function (QThreadPool::start copies a
// std::function); the pool deletes it on the worker once it has run.
template <class Job>
class WorkerJob final : public QRunnable {
public:
    explicit WorkerJob(Job job) : job_(std::move(job)) {}
    void run() override { job_(); }

private:
    Job job_;
};

}  // namespace detail

// One post back per call: QtConcurrent's future and its watcher cost five or
// six event-loop wake-ups per call (the watcher replays the future's state as
// posted events, the worker posts each step, the watcher is deleted later),
// and a backup of small files makes one or two calls per file.
template <class F>
QCoro::Task<std::invoke_result_t<F&, const std::atomic<bool>&>> onWorker(QThreadPool& pool, F work,
                                                                         CancellationToken cancel) {
    using T = std::invoke_result_t<F&, const std::atomic<bool>&>;
    cancel.throwIfCancelled();
    auto shared = std::make_shared<detail::WorkerShared<T>>();
    auto wait = std::make_shared<detail::WorkerWait<T>>();
    wait->shared = shared;
    wait->token = cancel;
    QObject* const home = resumeContextForCurrentThread();
    std::weak_ptr<detail::WorkerWait<T>> weak = wait;
    auto job = [work = std::move(work), shared, weak, home]() mutable {
        try {
            if constexpr (std::is_void_v<T>) {
                work(std::as_const(shared->stop));
                shared->outcome.emplace(std::monostate{});
            } else {
                shared->outcome.emplace(work(std::as_const(shared->stop)));
            }
        } catch (...) {
            shared->outcome.emplace(std::current_exception());
        }
        QMetaObject::invokeMethod(
            home,
            [weak] {
                if (auto alive = weak.lock()) {
                    alive->ended = true;
                    alive->wake();
                }
            },
            Qt::QueuedConnection);
    };
    pool.start(new detail::WorkerJob<decltype(job)>(std::move(job)));
    // A named awaiter: g++ 12 mishandles temporaries with destructors inside
    // a co_await expression.
    detail::WorkerAwaiter<T> awaiter(wait);
    if constexpr (std::is_void_v<T>) {
        co_await awaiter;
    } else {
        T value = co_await awaiter;
        co_return value;
    }
}

// Frees `held` on a worker of `pool`: a large pass's or run's tables hold
// several strings per item, and freeing them held the main thread for tens of
// milliseconds up to a good part of a second. The heap's freed small blocks
// are merged there too, not in the main thread's next large allocation.
template <class... Held>
void releaseOnWorker(QThreadPool& pool, Held&&... held) {
    auto all = std::make_shared<std::tuple<std::decay_t<Held>...>>(std::forward<Held>(held)...);
    pool.start([all = std::move(all)]() mutable {
        all.reset();
        mergeFreedSmallBlocks();
    });
}

}  // namespace quillborn
