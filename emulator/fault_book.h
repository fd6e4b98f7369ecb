#pragma once

// Faults queued by tests and the log of every request the emulator received.
// Both are kept in memory only and guarded by their own lock.

#include "emulator/emulator_server.h"

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quillborn::emulator {

// True when `pattern` (exact, or a prefix when it ends in '*') matches the
// path or the path below the API base.
bool pathMatches(const std::string& pattern, const std::string& path);

// A fault as one request takes it: the body is shared with the queued fault
// rather than copied (a canned listing can be hundreds of megabytes, answered
// many times), so `fault.body` is empty and `body` holds it.
struct TakenFault {
    Fault fault;
    std::shared_ptr<const std::string> body;
};

class FaultBook {
public:
    void queue(Fault fault);
    void clear();
    // The first queued fault for this request, counted down by one use.
    std::optional<TakenFault> take(const std::string& method, const std::string& path);

private:
    std::mutex mutex_;  // guards faults_
    // Each fault with its body moved out into the shared text.
    std::deque<TakenFault> faults_;
};

class RequestLog {
public:
    // Entries are kept up to this many, oldest dropped first, so a long
    // benchmark run does not grow the emulator without bound.
    static constexpr std::size_t kMaxEntries = 100000;

    std::size_t add(ReceivedRequest request);  // returns the entry's sequence number
    void setStatus(std::size_t sequence, int status, std::int64_t bodySize);
    std::vector<ReceivedRequest> all() const;
    // Requests received since the last clear, counting those dropped.
    std::size_t receivedCount() const;
    void clear();

private:
    mutable std::mutex mutex_;  // guards entries_, first_ and clearedAt_
    std::deque<ReceivedRequest> entries_;
    std::size_t first_ = 0;      // sequence number of entries_.front()
    std::size_t clearedAt_ = 0;  // sequence number the last clear left off at
};

}  // namespace quillborn::emulator
