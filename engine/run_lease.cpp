/*
 * Hands a run grant from lease to lease and gives it back once: arbiter_ marks the one lease that
 * holds it, and both moving and releasing clear that pointer.
 */
#include "engine/run_lease.h"

#include <utility>

namespace quillborn {

RunLease::RunLease(RunLease&& other) noexcept
    : arbiter_(std::exchange(other.arbiter_, nullptr)), token_(other.token_), onRelease_(std::move(other.onRelease_)) {}

RunLease& RunLease::operator=(RunLease&& other) noexcept {
    if (this != &other) {
        release();
        arbiter_ = std::exchange(other.arbiter_, nullptr);
        token_ = other.token_;
        onRelease_ = std::move(other.onRelease_);
    }
    return *this;
}

RunLease::~RunLease() {
    release();
}

RunArbiter::ReleaseEffect RunLease::release() {
    // Cleared before the arbiter and the handler are called, so a release() made from within the
    // handler finds nothing left to do.
    RunArbiter* arbiter = std::exchange(arbiter_, nullptr);
    if (!arbiter) {
        return {};
    }
    const RunArbiter::ReleaseEffect effect = arbiter->release(token_);
    if (const ReleaseHandler handler = std::exchange(onRelease_, nullptr)) {
        handler(effect);
    }
    return effect;
}

}  // namespace quillborn
