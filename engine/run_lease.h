#pragma once

// A grant of the run lock that lets itself go. Every start takes one from
// the arbiter and keeps it for the length of its run; whichever way the run
// ends (returned, failed, cancelled, thrown, or its task destroyed) the lease
// is released exactly once, by its destructor if nobody released it before.
//
//   const RunArbiter::Lease attempt = arbiter.lease(RunKind::fileBackup);
//   if (!attempt.lease) { ... refused by attempt.blockedBy ... }
//   ... the run task holds attempt.lease (shared: the last owner releases it)
//
// A restore's holder sets onRelease: the release that frees the restore side
// can report that a backup refused meanwhile is owed its catch-up.
//
// Main thread only, like the arbiter, which must outlive every lease.

#include "engine/run_arbiter.h"

#include <functional>

namespace quillborn {

class RunLease {
public:
    using ReleaseHandler = std::function<void(const RunArbiter::ReleaseEffect&)>;

    RunLease() = default;
    RunLease(RunLease&& other) noexcept;
    RunLease& operator=(RunLease&& other) noexcept;
    RunLease(const RunLease&) = delete;
    RunLease& operator=(const RunLease&) = delete;
    ~RunLease();

    bool isHeld() const { return arbiter_ != nullptr; }
    // The grant's token; still readable after the release.
    const RunToken& token() const { return token_; }

    // Called once, with the effect, when the lease is released.
    void onRelease(ReleaseHandler handler) { onRelease_ = std::move(handler); }

    // Lets the lock go now. A second call, or one on an empty lease, does
    // nothing and reports no catch-up.
    RunArbiter::ReleaseEffect release();

private:
    friend class RunArbiter;
    RunLease(RunArbiter& arbiter, RunToken token) : arbiter_(&arbiter), token_(token) {}

    RunArbiter* arbiter_ = nullptr;
    RunToken token_;
    ReleaseHandler onRelease_;
};

}  // namespace quillborn
