#pragma once

// How often a call is tried and how long it waits between tries: the first
// wait, doubled after every further try. Every back-off in the web-service
// clients is one of the policies below, so the numbers are written once.

#include <chrono>

namespace quillborn {

struct RetryPolicy {
    int maxAttempts = 1;
    std::chrono::seconds firstWait{0};

    // Whether a try numbered `attempt` (from 0) may be followed by another.
    constexpr bool allowsRetryAfter(int attempt) const { return attempt + 1 < maxAttempts; }
    // The wait after the failed try numbered `attempt`: firstWait * 2^attempt.
    constexpr std::chrono::seconds waitAfter(int attempt) const { return firstWait * (1LL << attempt); }
};

namespace retry_policies {

using namespace std::chrono_literals;

// REST calls after a transport failure or a 5xx: four tries, 1, 2 and 4 s apart.
// Short, because the caller (an index pass, a registration step) is waiting.
inline constexpr RetryPolicy kRest{4, 1s};
// An upload request the server throttled (429): three tries, 5 and 10 s apart,
// long enough for the server's rate window to move on.
inline constexpr RetryPolicy kThrottledUpload{3, 5s};
// An upload chunk after a transport failure or a 5xx: three tries, 1 and 2 s
// apart; the resume row keeps what was acknowledged, so giving up early is cheap.
inline constexpr RetryPolicy kUploadChunk{3, 1s};

}  // namespace retry_policies

}  // namespace quillborn
