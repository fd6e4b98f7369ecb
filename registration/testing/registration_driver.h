#pragma once

// Runs registration coroutines in tests while paying out the fake clock: each
// time the code under test sleeps, the clock jumps to the sleeper's deadline
// and the length of that wait is recorded.

#include "core/shared_task.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <vector>

namespace quillborn::testing {

inline std::vector<std::chrono::nanoseconds> driveWithClock(FakeClock& clock, QCoro::Task<void> task) {
    SharedTask<void> shared(std::move(task));
    std::vector<std::chrono::nanoseconds> waits;
    runAsync([](SharedTask<void> s, FakeClock* c, std::vector<std::chrono::nanoseconds>* w) -> QCoro::Task<void> {
        while (!s.isFinished()) {
            if (const auto deadline = c->nextDeadline()) {
                w->push_back(*deadline - c->monotonic());
                c->advanceToNextSleeper();
            } else {
                co_await QCoro::sleepFor(std::chrono::milliseconds(1));  // let requests progress
            }
        }
        const CancellationToken noCancel;
        co_await s.result(noCancel);
    }(shared, &clock, &waits));
    return waits;
}

}  // namespace quillborn::testing
