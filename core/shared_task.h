#pragma once

// Lifetime rule for coroutines and the objects they belong to.
//
// A member coroutine may outlive the caller that started it (a SharedTask, a
// task nobody awaits, a caller that gives up on cancellation). Every object
// with such member coroutines is therefore owned by std::shared_ptr (made
// with std::make_shared, deriving from std::enable_shared_from_this), and
// each such coroutine holds a strong reference from its first line, before
// any suspension, until it ends:
//
//   QCoro::Task<void> Uploader::run(CancellationToken cancel) {
//       const std::shared_ptr<Uploader> self = shared_from_this();
//       co_await ...;           // `this` is valid after every await
//   }
//
// The owner stops the work by cancelling (the token it passed, or the
// object's own cancel/shutDown call), never by destroying the object: the
// object goes when its owner and its last running coroutine have let it go.
// A coroutine that touches nothing of its object after its first suspension
// (it copied what it needs into locals or parameters) needs no reference.
// Whatever such an object uses across suspensions (databases, API clients,
// stores) it holds by std::shared_ptr as well; only seams that outlive every
// task by construction (the clock, built first in main or a test) are held
// by reference.

// SharedTask<T>: a handle on a running coroutine that any number of callers
// can await, before or after it finished; every waiter gets a copy of the
// result, or the same exception. The coroutine is started when the handle is
// made and is not a child of its starter: dropping every handle does not stop
// it. To cancel it through its handle, make it with start(), which hands the
// body a token that cancel() cancels.
//
// Thread affinity: main thread only. The task, its waiters and the handle must
// all live on the thread whose event loop drives the coroutine.
//
//   SharedTask<Token> refresh{fetchToken(api)};      // runs from here on
//   Token a = co_await refresh.result(cancel);       // first waiter
//   Token b = co_await refresh.result(cancel);       // later: same value at once
//
//   auto run = SharedTask<void>::start([this](CancellationToken token) { return backup(token); },
//                                      CancellationToken::none());
//   run.cancel();                                     // body sees its token cancelled

#include "core/cancellation.h"
#include "core/log.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillborn {

namespace detail {

template <class T>
struct SharedTaskState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    bool finished = false;
    // Given to the body by SharedTask::start; cancel() cancels it.
    CancellationSource source;
    std::optional<Stored> value;
    std::exception_ptr error;
    // Suspended waiters by id; an entry is erased before it is resumed, so a
    // waiter is resumed at most once (by completion or by its own cancellation).
    std::map<std::uint64_t, std::coroutine_handle<>> waiters;
    std::uint64_t nextId = 1;

    void finish() {
        finished = true;
        while (!waiters.empty()) {
            auto first = waiters.begin();
            auto handle = first->second;
            waiters.erase(first);
            handle.resume();
        }
    }
};

template <class T>
class SharedTaskAwaiter {
public:
    SharedTaskAwaiter(std::shared_ptr<SharedTaskState<T>> state, CancellationToken token)
        : state_(std::move(state)), token_(std::move(token)) {}

    bool await_ready() const noexcept { return state_->finished || token_.isCancelled(); }

    void await_suspend(std::coroutine_handle<> handle) {
        id_ = state_->nextId++;
        state_->waiters.emplace(id_, handle);
        std::weak_ptr<SharedTaskState<T>> weak = state_;
        const auto id = id_;
        registration_ = token_.onCancel([weak, id] {
            if (auto state = weak.lock()) {
                auto it = state->waiters.find(id);
                if (it != state->waiters.end()) {
                    auto waiting = it->second;
                    state->waiters.erase(it);
                    waiting.resume();
                }
            }
        });
    }

    void await_resume() { registration_.reset(); }

private:
    std::shared_ptr<SharedTaskState<T>> state_;
    CancellationToken token_;
    CancellationRegistration registration_;
    std::uint64_t id_ = 0;
};

}  // namespace detail

template <class T>
class SharedTask {
public:
    // An empty handle: isValid() is false; do not await it.
    SharedTask() = default;

    // `task` is already running (QCoro tasks start eagerly); from here on it
    // belongs to the shared handle.
    explicit SharedTask(QCoro::Task<T> task) : state_(std::make_shared<detail::SharedTaskState<T>>()) {
        drive(state_, std::move(task), nullptr);
    }

    // Starts `body(token)` with a token of the task's own, which cancel()
    // cancels: the handle of an unstructured task cancelled through it. The
    // callable is kept alive until the task ends, so a capturing lambda
    // coroutine is safe here. Cancelling `parent` cancels the task too
    // (CancellationToken::none() for a task only its handle cancels).
    template <class F>
    static SharedTask start(F&& body, const CancellationToken& parent) {
        SharedTask shared;
        shared.state_ = std::make_shared<State>();
        if (parent.canBeCancelled()) {
            shared.state_->source = CancellationSource::linkedTo(parent);
        }
        auto callable = std::make_shared<std::decay_t<F>>(std::forward<F>(body));
        QCoro::Task<T> task = (*callable)(shared.state_->source.token());
        drive(shared.state_, std::move(task), std::move(callable));
        return shared;
    }

    // Asks the task to stop (through the token start() gave it). Waiters
    // still wait for its end, normally a CancelledError.
    void cancel() const {
        if (state_) {
            state_->source.cancel();
        }
    }
    bool isCancelled() const { return state_ && state_->source.isCancelled(); }

    bool isValid() const { return state_ != nullptr; }
    bool isFinished() const { return state_ && state_->finished; }

    // The task's result (a copy) or its exception. Waiting does not cancel the
    // task; a cancelled `token` only makes this waiter give up with
    // CancelledError.
    QCoro::Task<T> result(CancellationToken token) const { return wait(state_, std::move(token)); }

private:
    using State = detail::SharedTaskState<T>;

    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task, std::shared_ptr<void> keepAlive) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await task;
                state->value.emplace();
            } else {
                state->value.emplace(co_await task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        // The finished body's frame goes before the callable it may refer to.
        task = QCoro::Task<T>();
        keepAlive.reset();
        state->finish();
    }

    static QCoro::Task<T> wait(std::shared_ptr<State> state, CancellationToken token) {
        if (!state->finished) {
            co_await detail::SharedTaskAwaiter<T>(state, token);
        }
        if (!state->finished) {
            throw CancelledError();
        }
        if (state->error) {
            std::rethrow_exception(state->error);
        }
        if constexpr (!std::is_void_v<T>) {
            // A copy first: QCoro's return_value moves from any non-const
            // lvalue it is given, which would empty the stored result.
            T copy = *state->value;
            co_return copy;
        }
    }

    std::shared_ptr<State> state_;
};

// Runs `task` as a root: nobody awaits it, so its failure is logged here
// rather than lost. Cancellation is logged at debug level only.
void fireAndForget(QCoro::Task<void> task, const log::Logger& logger, QString what);

}  // namespace quillborn
