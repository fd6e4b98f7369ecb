#pragma once

#include <chrono>

namespace quillborn::db {

// How long a connection waits for another connection's lock before failing
// with "busy". Long enough to ride out a checkpoint, short enough that a stuck
// writer shows up as an error rather than a hang.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Read-only connections kept beside the single writer. More readers than this
// brings no gain: reads are short and the pool queues the rest.
inline constexpr int kMaxReaders = 5;

}  // namespace quillborn::db
