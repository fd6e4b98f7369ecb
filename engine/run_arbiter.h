#pragma once

// The service's one run lock. File backups and Photos backup passes form the
// backup side, file and Photos restores the restore side. The sides exclude
// each other; a file backup and a Photos pass may run together, two runs of
// one kind never; only one restore at a time. A backup trigger refused while
// a restore held the lock is remembered, and the release that frees the
// restore side reports that one catch-up backup is due.
//
// Pure bookkeeping on the main thread: it starts, stops and waits for nothing.

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quillborn {

enum class RunSide { backup, restore };

enum class RunKind { fileBackup, photosBackup, fileRestore, photosRestore };

QString rawValue(RunSide side);
std::optional<RunSide> runSideFromRaw(const QString& text);
QString rawValue(RunKind kind);
std::optional<RunKind> runKindFromRaw(const QString& text);
RunSide sideOf(RunKind kind);
// Every kind, in declaration order.
const std::vector<RunKind>& allRunKinds();

struct RunToken {
    std::uint64_t id = 0;
    RunKind kind = RunKind::fileBackup;
    friend bool operator==(const RunToken&, const RunToken&) = default;
};

class RunLease;

class RunArbiter {
public:
    struct Acquisition {
        std::optional<RunToken> granted;      // set when granted
        RunSide blockedBy = RunSide::backup;  // when refused: the side that holds the lock

        static Acquisition grant(RunToken token) { return {token, RunSide::backup}; }
        static Acquisition blocked(RunSide side) { return {std::nullopt, side}; }
        bool isGranted() const { return granted.has_value(); }
        friend bool operator==(const Acquisition&, const Acquisition&) = default;
    };

    struct ReleaseEffect {
        bool shouldRunDeferredCatchup = false;
        friend bool operator==(const ReleaseEffect&, const ReleaseEffect&) = default;
    };

    RunArbiter() = default;
    RunArbiter(const RunArbiter&) = delete;
    RunArbiter& operator=(const RunArbiter&) = delete;

    // The outcome of lease(): a lease, or the side that refused it.
    struct Lease {
        std::shared_ptr<RunLease> lease;      // set when granted; the last owner releases it
        RunSide blockedBy = RunSide::backup;  // when refused: the side that holds the lock
    };

    Acquisition acquire(RunKind kind);
    // acquire() as a lease that releases itself (run_lease.h).
    Lease lease(RunKind kind);
    // Releasing a token twice, or one this arbiter never granted, changes nothing.
    ReleaseEffect release(const RunToken& token);
    // Remembers a refused backup trigger, but only while a restore holds the lock.
    void noteSuppressedBackupTrigger();
    // Called by the release that leaves no run holding the lock (the service
    // then gives back the memory its runs freed).
    void setOnIdle(std::function<void()> handler) { onIdle_ = std::move(handler); }
    // Called by the grant that takes the free lock.
    void setOnBusy(std::function<void()> handler) { onBusy_ = std::move(handler); }

    std::optional<RunSide> activeSide() const;
    bool backupTriggerSuppressed() const { return backupTriggerSuppressed_; }

private:
    std::vector<RunToken> holders_;  // oldest first, all on one side
    std::uint64_t nextTokenId_ = 0;
    bool backupTriggerSuppressed_ = false;
    std::function<void()> onIdle_;
    std::function<void()> onBusy_;
};

}  // namespace quillborn
