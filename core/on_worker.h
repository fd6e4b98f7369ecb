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

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorotask.h>

#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <atomic>
#include <coroutine>
#include <exception>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillborn {

namespace detail {

template <class T>
using WorkerValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
using WorkerOutcome = std::variant<WorkerValue<T>, std::exception_ptr>;

// Waits for the work's future or the token, whichever comes first. Copies
// share one wait (QCoro may copy an awaiter before it is awaited).
template <class T>
class WorkerAwaiter {
public:
    WorkerAwaiter(QFuture<WorkerOutcome<T>> future, std::shared_ptr<std::atomic<bool>> stop, CancellationToken token)
        : wait_(std::make_shared<Wait>()) {
        wait_->future = std::move(future);
        wait_->stop = std::move(stop);
        wait_->token = std::move(token);
    }

    bool await_ready() const { return wait_->future.isFinished() || wait_->token.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        Wait& wait = *wait_;
        wait.handle = handle;
        std::weak_ptr<Wait> weak = wait_;
        // The watcher signals in this thread; it may not be deleted inside
        // its own signal, which is where the coroutine resumes.
        wait.watcher.reset(new QFutureWatcher<WorkerOutcome<T>>);
        QObject::connect(wait.watcher.get(), &QFutureWatcherBase::finished, wait.watcher.get(), [weak] {
            if (auto alive = weak.lock()) {
                alive->wake();
            }
        });
        wait.watcher->setFuture(wait.future);
        wait.registration = wait.token.onCancel([weak] {
            if (auto alive = weak.lock()) {
                alive->stop->store(true);
                alive->wake();
            }
        });
    }

    // Throws CancelledError when the token fired first.
    WorkerValue<T> await_resume() {
        Wait& wait = *wait_;
        wait.registration.reset();
        wait.watcher.reset();
        if (wait.token.isCancelled()) {
            wait.stop->store(true);
            throw CancelledError();
        }
        WorkerOutcome<T> outcome = wait.future.takeResult();
        if (auto* error = std::get_if<std::exception_ptr>(&outcome)) {
            std::rethrow_exception(*error);
        }
        return std::move(std::get<WorkerValue<T>>(outcome));
    }

private:
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };

    struct Wait {
        QFuture<WorkerOutcome<T>> future;
        std::shared_ptr<std::atomic<bool>> stop;
        CancellationToken token;
        std::unique_ptr<QFutureWatcher<WorkerOutcome<T>>, DeleteLater> watcher;
        CancellationRegistration registration;
        std::coroutine_handle<> handle;
        bool resumed = false;

        void wake() {
            if (resumed || !handle) {
                return;
            }
            resumed = true;
            handle.resume();
        }
    };

    std::shared_ptr<Wait> wait_;
};

}  // namespace detail

template <class F>
QCoro::Task<std::invoke_result_t<F&, const std::atomic<bool>&>> onWorker(QThreadPool& pool, F work,
                                                                         CancellationToken cancel) {
    using T = std::invoke_result_t<F&, const std::atomic<bool>&>;
    cancel.throwIfCancelled();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto job = [work = std::move(work), stop]() mutable -> detail::WorkerOutcome<T> {
        try {
            if constexpr (std::is_void_v<T>) {
                work(std::as_const(*stop));
                return std::monostate{};
            } else {
                return work(std::as_const(*stop));
            }
        } catch (...) {
            return std::current_exception();
        }
    };
    QFuture<detail::WorkerOutcome<T>> future = QtConcurrent::run(&pool, std::move(job));
    // A named awaiter: g++ 12 mishandles temporaries with destructors inside
    // a co_await expression.
    detail::WorkerAwaiter<T> awaiter(std::move(future), stop, cancel);
    if constexpr (std::is_void_v<T>) {
        co_await awaiter;
    } else {
        T value = co_await awaiter;
        co_return value;
    }
}

// Frees `held` on a worker of `pool`: a large pass's or run's tables hold
// several strings per item, and freeing them held the main thread for tens of
// milliseconds up to a good part of a second.
template <class... Held>
void releaseOnWorker(QThreadPool& pool, Held&&... held) {
    auto all = std::make_shared<std::tuple<std::decay_t<Held>...>>(std::forward<Held>(held)...);
    pool.start([all = std::move(all)]() mutable { all.reset(); });
}

}  // namespace quillborn
