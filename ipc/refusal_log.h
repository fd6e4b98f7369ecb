#pragma once

// The log lines of refused connections: each names the peer's pid and
// program, and one program gets at most one line a minute, so a client that
// keeps knocking leaves a trace without flooding the log. A line after a
// quiet spell says how many refusals of that program went unlogged.

#include "core/clock.h"
#include "core/log.h"
#include "ipc/peer_check.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <optional>

namespace quillborn::ipc {

class RefusalLog {
public:
    explicit RefusalLog(log::Logger logger) : logger_(std::move(logger)) {}

    // Times the once-a-minute limit; without one, the system's monotonic clock.
    void setClock(const Clock& clock) { clock_ = &clock; }

    // `reason` says why the connection was refused.
    void note(const std::optional<PeerIdentity>& peer, const QString& reason);

private:
    std::chrono::nanoseconds now() const;

    struct Quiet {
        std::chrono::nanoseconds until{};  // no line for this program before then
        qint64 unlogged = 0;               // refusals since its last line
    };

    log::Logger logger_;
    const Clock* clock_ = nullptr;
    QHash<QString, Quiet> byProgram_;  // key: the peer's program, empty when unknown
};

}  // namespace quillborn::ipc
