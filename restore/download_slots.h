#pragma once

#include "core/cancellation.h"

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>

namespace quillborn {

// A restore run's count of files in flight (or downloads under way) with a
// limit, and a wait for room that ends as soon as any of them ends, not only
// the oldest: one slow file must not hold back the files behind it. Waiters
// get room in the order they came.
//
// Main thread only. release() resumes a waiter inside the call, so it is the
// last thing a file's task does.
class DownloadSlots {
public:
    DownloadSlots();

    int inFlight() const;
    // Returns once fewer than `limit()` files are in flight (asked again at
    // every end, so a changed limit counts from the next end on), then counts
    // one more. Throws CancelledError when `cancel` is cancelled first.
    QCoro::Task<void> take(std::function<int()> limit, CancellationToken cancel);
    // Returns once `room` more could be taken under `limit()` (asked again at
    // every end; at most the whole limit is waited for); takes nothing.
    // Throws CancelledError when `cancel` is cancelled first.
    QCoro::Task<void> waitForRoom(int room, std::function<int()> limit, CancellationToken cancel);
    // A file ended: its slot is free.
    void release();

private:
    struct State;
    class Waiter;
    std::shared_ptr<State> state_;
};

}  // namespace quillborn
