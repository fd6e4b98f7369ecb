#pragma once

// Cooperative cancellation for coroutines.
//
// A CancellationSource owns the "cancel" switch; the CancellationToken it hands
// out is what callees check (`throwIfCancelled()`) or hook into (`onCancel`).
// Registering a callback on an already cancelled token runs it at once, so a
// sleeper that registers after cancellation can never miss its wake-up.
//
// Thread affinity: sources and tokens are meant for the main thread. The state
// is guarded by a mutex so that worker threads may poll `isCancelled()`;
// callbacks always run on the thread that calls `cancel()` (or `onCancel()`
// when the token is already cancelled), synchronously. Sleepers and shared
// task waiters resume inside those callbacks, so cancel on the main thread.

#include <QPointer>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

class QNetworkReply;
class QProcess;

namespace quillborn {

class CancelledError : public std::exception {
public:
    const char* what() const noexcept override;
};

namespace detail {
struct CancellationState;
}

// Keeps a cancellation callback registered; destroying (or reset()) removes it.
// A callback that has run, or a registration outliving its source, is a no-op.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    ~CancellationRegistration();
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;

    void reset();

private:
    friend class CancellationToken;
    CancellationRegistration(std::weak_ptr<detail::CancellationState> state, std::uint64_t id);

    std::weak_ptr<detail::CancellationState> state_;
    std::uint64_t id_ = 0;
};

// Cheap to copy. A default-constructed token is never cancelled.
class CancellationToken {
public:
    CancellationToken() = default;

    // The token of work that is meant never to be cancelled: spelled out at
    // the call so that "not cancellable" is a decision, not a forgotten argument.
    static CancellationToken none() { return CancellationToken(); }

    bool isCancelled() const;
    // Throws CancelledError when cancelled.
    void throwIfCancelled() const;
    // False for a default token: nothing can ever cancel it.
    bool canBeCancelled() const;

    // Runs `callback` once when the token is cancelled, or at once (before
    // returning) if it already is. The callback may not block; it typically
    // wakes a sleeper or aborts an operation.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state);

    std::shared_ptr<detail::CancellationState> state_;
};

// Copies share one switch.
class CancellationSource {
public:
    CancellationSource();

    // A source that is also cancelled when `parent` is (per-run -> per-transfer).
    static CancellationSource linkedTo(const CancellationToken& parent);

    CancellationToken token() const;
    // Idempotent. Runs every registered callback, in registration order.
    void cancel();
    bool isCancelled() const;

private:
    std::shared_ptr<detail::CancellationState> state_;
};

// Aborts `reply` when `token` is cancelled (if the reply still exists then).
[[nodiscard]] CancellationRegistration abortOnCancel(QNetworkReply* reply, const CancellationToken& token);
// Kills `process` when `token` is cancelled (if it still exists then).
[[nodiscard]] CancellationRegistration killOnCancel(QProcess* process, const CancellationToken& token);

}  // namespace quillborn
