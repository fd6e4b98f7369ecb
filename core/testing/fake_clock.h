#pragma once

// A clock that moves only when the test says so. advance() resumes every
// sleeper whose deadline falls within the step, in deadline order (equal
// deadlines in the order they started sleeping), with monotonic() and now()
// set to that sleeper's deadline while it runs; sleepers that woken code adds
// are fired too if they fall within the step. Main thread only.

#include "core/clock.h"

#include <QDateTime>
#include <chrono>
#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace quillborn {

class FakeClock final : public Clock {
public:
    // Starts at 2026-01-01 00:00:00 UTC and a monotonic reading of 1000 s.
    FakeClock();
    explicit FakeClock(QDateTime start);
    ~FakeClock() override;

    QDateTime now() const override;
    std::chrono::nanoseconds monotonic() const override;
    QCoro::Task<void> sleep(std::chrono::nanoseconds duration, CancellationToken token) override;

    // Moves wall and monotonic time forward, waking due sleepers.
    void advance(std::chrono::nanoseconds step);
    // Advances to the next sleeper's deadline; false when nobody sleeps.
    bool advanceToNextSleeper();
    // Sets wall time only (the user changed the clock); wakes nobody.
    void setNow(QDateTime now);

    std::size_t sleeperCount() const;
    std::optional<std::chrono::nanoseconds> nextDeadline() const;

private:
    class Awaiter;
    struct State;

    std::shared_ptr<State> state_;
};

}  // namespace quillborn
