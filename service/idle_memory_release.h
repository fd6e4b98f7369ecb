#pragma once

// Gives the memory that finished runs freed back to the system once the
// service has been without a run for a quiet while. The heap's trim holds the
// heap's lock while it walks the free pages, so a trim started the moment a
// run ended held up the main thread's next allocations (the run's last
// events, a command, the next run's start) for up to hundreds of
// milliseconds. A run that starts within the quiet while puts the release
// off until the runs end again.
//
// Main thread only. The clock outlives the object (it is built first).

#include "core/cancellation.h"
#include "core/clock.h"
#include "core/shared_task.h"

#include <chrono>
#include <functional>

namespace quillborn {

class IdleMemoryRelease {
public:
    IdleMemoryRelease(Clock& clock, std::chrono::milliseconds quiet, std::function<void()> release);
    ~IdleMemoryRelease();
    IdleMemoryRelease(const IdleMemoryRelease&) = delete;
    IdleMemoryRelease& operator=(const IdleMemoryRelease&) = delete;

    // No run holds the lock any more: release after the quiet while.
    void runsEnded();
    // A run holds the lock: a pending release waits for the next end.
    void runStarted();

private:
    Clock& clock_;
    std::chrono::milliseconds quiet_;
    std::function<void()> release_;
    CancellationSource pending_;
    SharedTask<void> waiting_;
};

}  // namespace quillborn
