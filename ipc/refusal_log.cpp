#include "ipc/refusal_log.h"

namespace quillborn::ipc {

namespace {

// One line a minute per program: enough to find who is knocking, long after
// the fact, without a client that retries in a loop filling the journal.
constexpr std::chrono::minutes kQuietAfterLine{1};
// Programs remembered at once; beyond this the ones whose quiet spell is over
// are forgotten (they would be logged again anyway).
constexpr qsizetype kRememberedPrograms = 64;

}  // namespace

std::chrono::nanoseconds RefusalLog::now() const {
    if (clock_) {
        return clock_->monotonic();
    }
    return std::chrono::steady_clock::now().time_since_epoch();
}

void RefusalLog::note(const std::optional<PeerIdentity>& peer, const QString& reason) {
    const std::chrono::nanoseconds at = now();
    const QString program = peer ? peer->executable : QString();
    Quiet& quiet = byProgram_[program];
    if (quiet.until > at) {
        ++quiet.unlogged;
        return;
    }
    const qint64 pid = peer ? qint64(peer->pid) : 0;
    const QString shownProgram = program.isEmpty() ? QStringLiteral("unknown") : program;
    if (quiet.unlogged > 0) {
        logger_.error("Refused connection: %1 (pid %2, program %3; %4 more refused since the last line)",
                      {log::pub(reason), log::pub(pid), log::pub(shownProgram), log::pub(quiet.unlogged)});
    } else {
        logger_.error("Refused connection: %1 (pid %2, program %3)",
                      {log::pub(reason), log::pub(pid), log::pub(shownProgram)});
    }
    quiet = Quiet{at + kQuietAfterLine, 0};
    if (byProgram_.size() > kRememberedPrograms) {
        byProgram_.removeIf([at](const auto& entry) { return entry.value().until <= at; });
    }
}

}  // namespace quillborn::ipc
