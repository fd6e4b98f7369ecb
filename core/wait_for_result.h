#pragma once

// Runs a coroutine to its end from plain code (a tool's main, a benchmark)
// and returns its value or throws what it threw. QCoro's waitFor never
// returns when the awaited task throws (its event loop is left running), so
// the error is caught inside the awaited coroutine and thrown again here.

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace quillborn {

namespace detail {

template <class T>
struct CaughtResult {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
};

template <class T>
QCoro::Task<CaughtResult<T>> caughtResult(QCoro::Task<T> task) {
    CaughtResult<T> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result.value.emplace(true);
        } else {
            result.value.emplace(co_await std::move(task));
        }
    } catch (...) {
        result.error = std::current_exception();
    }
    co_return result;
}

}  // namespace detail

template <class T>
T waitForResult(QCoro::Task<T> task) {
    detail::CaughtResult<T> result = QCoro::waitFor(detail::caughtResult<T>(std::move(task)));
    if (result.error) {
        std::rethrow_exception(result.error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result.value);
    }
}

}  // namespace quillborn
