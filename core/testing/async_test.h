#pragma once

// runAsync drives a coroutine to completion from a test, running the Qt event
// loop meanwhile. If the coroutine has not finished when the watchdog (real
// time; it only catches hangs) expires, the test fails and runAsync throws
// AsyncTestTimeout instead of freezing the suite. Exceptions of the coroutine
// are rethrown, so EXPECT_THROW works on it.

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

namespace quillborn {

// How long a test waits for a coroutine or a condition before it calls it a
// hang. Only a hang should ever reach it, so it sits far above what a heavy
// test needs on a loaded machine (tens of seconds with eight tests sharing
// one core) and below CTest's 120 s limit of a whole test.
inline constexpr std::chrono::seconds kHangWatchdog{60};

class AsyncTestTimeout : public std::runtime_error {
public:
    AsyncTestTimeout() : std::runtime_error("coroutine did not finish before the watchdog expired") {}
};

// Thrown (after a test failure is recorded) when thrownBy's task ended
// without the expected error.
class ExpectedErrorMissing : public std::runtime_error {
public:
    ExpectedErrorMissing() : std::runtime_error("the task did not throw the expected error") {}
};

namespace detail {

template <class T>
struct AsyncTestState {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <class T>
QCoro::Task<void> runAsyncDriver(std::shared_ptr<AsyncTestState<T>> state, QCoro::Task<T> task) {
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
    state->done = true;
    if (state->loop) {
        state->loop->quit();
    }
}

}  // namespace detail

template <class T>
T runAsync(QCoro::Task<T> task, std::chrono::milliseconds watchdog = kHangWatchdog) {
    auto state = std::make_shared<detail::AsyncTestState<T>>();
    // The driver owns the task; the state outlives us if the coroutine hangs.
    detail::runAsyncDriver<T>(state, std::move(task));
    if (!state->done) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(watchdog);
        state->loop = &loop;
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done) {
        ADD_FAILURE() << "runAsync: the coroutine hung (watchdog " << watchdog.count() << " ms)";
        throw AsyncTestTimeout();
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->value);
    }
}

// The error of type E that `task` ends with. Any other end fails the test
// (and throws ExpectedErrorMissing, or rethrows the other exception).
//
//   const AuthError error = thrownBy<AuthError>(client->refresh());
//   EXPECT_EQ(error.kind(), AuthError::Case::sessionRevoked);
template <class E, class T>
E thrownBy(QCoro::Task<T> task, std::chrono::milliseconds watchdog = kHangWatchdog) {
    try {
        runAsync(std::move(task), watchdog);
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "the task ended without the expected error";
    throw ExpectedErrorMissing();
}

}  // namespace quillborn
