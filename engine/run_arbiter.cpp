/*
 * Grants and takes back run tokens, and converts sides and kinds to and from text. Everything
 * turns on `holders_`: acquire() appends to it only after its checks, so the holders share one
 * side and the front one tells which. lease() wraps a grant from acquire(), while release()
 * removes the token and hands out the catch-up that noteSuppressedBackupTrigger() recorded.
 */
#include "engine/run_arbiter.h"

#include "engine/run_lease.h"

#include <algorithm>

namespace quillborn {

QString rawValue(RunSide side) {
    return side == RunSide::backup ? QStringLiteral("backup") : QStringLiteral("restore");
}

std::optional<RunSide> runSideFromRaw(const QString& text) {
    if (text == QLatin1String("backup")) {
        return RunSide::backup;
    }
    if (text == QLatin1String("restore")) {
        return RunSide::restore;
    }
    return std::nullopt;
}

QString rawValue(RunKind kind) {
    switch (kind) {
    case RunKind::fileBackup:
        return QStringLiteral("fileBackup");
    case RunKind::photosBackup:
        return QStringLiteral("photosBackup");
    case RunKind::fileRestore:
        return QStringLiteral("fileRestore");
    case RunKind::photosRestore:
        return QStringLiteral("photosRestore");
    }
    return {};
}

// Searches with rawValue(), so the match is exact and case-sensitive, and a kind left out of
// allRunKinds() would not parse.
std::optional<RunKind> runKindFromRaw(const QString& text) {
    for (RunKind kind : allRunKinds()) {
        if (rawValue(kind) == text) {
            return kind;
        }
    }
    return std::nullopt;
}

RunSide sideOf(RunKind kind) {
    return kind == RunKind::fileBackup || kind == RunKind::photosBackup ? RunSide::backup : RunSide::restore;
}

const std::vector<RunKind>& allRunKinds() {
    static const std::vector<RunKind> kinds{RunKind::fileBackup, RunKind::photosBackup, RunKind::fileRestore,
                                            RunKind::photosRestore};
    return kinds;
}

RunArbiter::Acquisition RunArbiter::acquire(RunKind kind) {
    if (!holders_.empty()) {
        const RunSide held = sideOf(holders_.front().kind);
        if (sideOf(kind) != held) {
            return Acquisition::blocked(held);
        }
        // The sides are equal here, so a second restore is refused whatever its kind.
        if (sideOf(kind) == RunSide::restore) {
            return Acquisition::blocked(RunSide::restore);
        }
        const bool sameKindHeld =
            std::any_of(holders_.begin(), holders_.end(), [kind](const RunToken& t) { return t.kind == kind; });
        if (sameKindHeld) {
            return Acquisition::blocked(RunSide::backup);
        }
    }
    // Counted only on a grant, so refusals use no number and the default id 0 is not handed out
    // first.
    ++nextTokenId_;
    const RunToken token{nextTokenId_, kind};
    holders_.push_back(token);
    // The token is already stored, so the handler sees the lock as held.
    if (holders_.size() == 1 && onBusy_) {
        onBusy_();
    }
    return Acquisition::grant(token);
}

RunArbiter::Lease RunArbiter::lease(RunKind kind) {
    const Acquisition acquisition = acquire(kind);
    if (!acquisition.isGranted()) {
        return Lease{nullptr, acquisition.blockedBy};
    }
    return Lease{std::shared_ptr<RunLease>(new RunLease(*this, *acquisition.granted)), RunSide::backup};
}

RunArbiter::ReleaseEffect RunArbiter::release(const RunToken& token) {
    // Matches id and kind together.
    const auto it = std::find(holders_.begin(), holders_.end(), token);
    if (it == holders_.end()) {
        return {false};
    }
    holders_.erase(it);
    if (holders_.empty() && onIdle_) {
        onIdle_();
    }
    // A restore is the sole holder, so after its removal the list can be non-empty only if the
    // idle handler acquired a run. The flag then stays set for a later restore release.
    if (sideOf(token.kind) == RunSide::backup || !holders_.empty()) {
        return {false};
    }
    if (backupTriggerSuppressed_) {
        backupTriggerSuppressed_ = false;
        return {true};
    }
    return {false};
}

void RunArbiter::noteSuppressedBackupTrigger() {
    if (!holders_.empty() && sideOf(holders_.front().kind) == RunSide::restore) {
        backupTriggerSuppressed_ = true;
    }
}

std::optional<RunSide> RunArbiter::activeSide() const {
    if (holders_.empty()) {
        return std::nullopt;
    }
    return sideOf(holders_.front().kind);
}

}  // namespace quillborn
