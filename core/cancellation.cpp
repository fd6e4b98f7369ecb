#include "core/cancellation.h"

#include <QNetworkReply>
#include <QProcess>
#include <map>
#include <mutex>

namespace quillborn {

const char* CancelledError::what() const noexcept {
    return "cancelled";
}

namespace detail {

struct CancellationState {
    std::mutex mutex;  // guards cancelled, callbacks, nextId
    bool cancelled = false;
    // Ordered by id, so callbacks run in registration order.
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::uint64_t nextId = 1;
    // A linked source's hook on its parent; lives as long as this state.
    CancellationRegistration parentLink;

    void cancel() {
        {
            std::lock_guard lock(mutex);
            if (cancelled) {
                return;
            }
            cancelled = true;
        }
        // One at a time and outside the lock: a callback may deregister a
        // later one (it then does not run) or register new ones (they run at
        // once, as the token is already cancelled).
        for (;;) {
            std::function<void()> callback;
            {
                std::lock_guard lock(mutex);
                if (callbacks.empty()) {
                    return;
                }
                auto first = callbacks.begin();
                callback = std::move(first->second);
                callbacks.erase(first);
            }
            callback();
        }
    }
};

}  // namespace detail

CancellationRegistration::CancellationRegistration(std::weak_ptr<detail::CancellationState> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

CancellationRegistration::~CancellationRegistration() {
    reset();
}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void CancellationRegistration::reset() {
    if (auto state = state_.lock()) {
        std::function<void()> dropped;
        {
            std::lock_guard lock(state->mutex);
            auto it = state->callbacks.find(id_);
            if (it != state->callbacks.end()) {
                dropped = std::move(it->second);
                state->callbacks.erase(it);
            }
        }
        // `dropped` is destroyed here, outside the lock: its captures may own
        // registrations of their own.
    }
    state_.reset();
    id_ = 0;
}

CancellationToken::CancellationToken(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}

bool CancellationToken::isCancelled() const {
    if (!state_) {
        return false;
    }
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

void CancellationToken::throwIfCancelled() const {
    if (isCancelled()) {
        throw CancelledError();
    }
}

bool CancellationToken::canBeCancelled() const {
    return state_ != nullptr;
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const {
    if (!state_ || !callback) {
        return {};
    }
    std::uint64_t id = 0;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
        }
    }
    if (id == 0) {
        callback();
        return {};
    }
    return CancellationRegistration(state_, id);
}

CancellationSource::CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}

CancellationSource CancellationSource::linkedTo(const CancellationToken& parent) {
    CancellationSource child;
    std::weak_ptr<detail::CancellationState> weakChild = child.state_;
    auto link = parent.onCancel([weakChild] {
        if (auto state = weakChild.lock()) {
            state->cancel();
        }
    });
    std::lock_guard lock(child.state_->mutex);
    child.state_->parentLink = std::move(link);
    return child;
}

CancellationToken CancellationSource::token() const {
    return CancellationToken(state_);
}

void CancellationSource::cancel() {
    // Keep the state alive even if a callback drops the last source.
    auto state = state_;
    state->cancel();
}

bool CancellationSource::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

CancellationRegistration abortOnCancel(QNetworkReply* reply, const CancellationToken& token) {
    QPointer<QNetworkReply> guarded(reply);
    return token.onCancel([guarded] {
        if (guarded && guarded->isRunning()) {
            guarded->abort();
        }
    });
}

CancellationRegistration killOnCancel(QProcess* process, const CancellationToken& token) {
    QPointer<QProcess> guarded(process);
    return token.onCancel([guarded] {
        if (guarded && guarded->state() != QProcess::NotRunning) {
            guarded->kill();
        }
    });
}

}  // namespace quillborn
