#pragma once

// Drives coroutines whose waits run on a FakeClock. runPaced() runs the task
// to its end (under runAsync's watchdog) and, whenever the code under test
// sleeps on the clock, moves the clock to that sleeper's deadline, so back-off
// and retry waits are observed without taking real time:
//
//   PacedRun paced;
//   runPaced(clock, client.fetch(), &paced);
//   EXPECT_EQ(paced.waits, (std::vector<std::chrono::nanoseconds>{1s, 2s, 4s}));
//
// Waits longer than `payUpTo` are left alone, so a test can pay out short
// retry pauses while a long time limit (a 300 s callback wait) never fires.

#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"

#include <QTimer>
#include <chrono>
#include <vector>

namespace quillborn {

struct PacedRun {
    // Input: the longest wait paid out.
    std::chrono::nanoseconds payUpTo = std::chrono::nanoseconds::max();
    // Output: every wait paid out, in order.
    std::vector<std::chrono::nanoseconds> waits;

    std::chrono::nanoseconds total() const {
        std::chrono::nanoseconds sum{0};
        for (const auto wait : waits) {
            sum += wait;
        }
        return sum;
    }
};

template <class T>
T runPaced(FakeClock& clock, QCoro::Task<T> task, PacedRun* record = nullptr) {
    PacedRun local;
    PacedRun& paced = record ? *record : local;
    // Real time only lets sockets and worker threads make progress between
    // payments; the clock is never compared against it.
    QTimer ticker;
    ticker.setInterval(std::chrono::milliseconds(1));
    QObject::connect(&ticker, &QTimer::timeout, [&clock, &paced] {
        const auto deadline = clock.nextDeadline();
        if (!deadline) {
            return;
        }
        const auto wait = *deadline - clock.monotonic();
        if (wait > paced.payUpTo) {
            return;
        }
        paced.waits.push_back(wait);
        clock.advanceToNextSleeper();
    });
    ticker.start();
    return runAsync(std::move(task));
}

// thrownBy (async_test.h) for a task that waits on the clock.
template <class E, class T>
E thrownBy(FakeClock& clock, QCoro::Task<T> task, PacedRun* record = nullptr) {
    try {
        runPaced(clock, std::move(task), record);
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "the task ended without the expected error";
    throw ExpectedErrorMissing();
}

}  // namespace quillborn
