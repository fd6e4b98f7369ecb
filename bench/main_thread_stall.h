#pragma once

// The main thread's longest stall while a benchmark runs: a 5 ms timer on the
// main thread, and the worst lateness of its ticks (time between two ticks
// minus 5 ms). Anything the main thread does in one piece longer than that
// (a blocking read, a large decode) shows up here. Beside it, how often the
// kernel took the CPU from the main thread while it could run (its
// involuntary context switches): a stall with little work in it is mostly
// waits for a core.
//
// MAIN_STALL_WORST=N prints, when it ends, the N latest ticks with the start
// of their wait on CLOCK_MONOTONIC, to find them in a profile
// (`perf record -k CLOCK_MONOTONIC`).

#include "bench/proc_status.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

class MainThreadStall {
public:
    static constexpr std::chrono::milliseconds kTick{5};

    MainThreadStall() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kTick);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    ~MainThreadStall() { printWorst(); }

    void start() {
        clock_.start();
        last_ = 0;
        preemptedAtStart_ = involuntarySwitches();
        timer_.start();
    }
    void stop() {
        timer_.stop();
        preempted_ += involuntarySwitches() - preemptedAtStart_;
    }
    // The worst lateness seen over every run so far, in milliseconds.
    double worstMs() const { return double(worstNs_) / 1e6; }
    // The main thread's involuntary context switches over every run so far.
    long long preempted() const { return preempted_; }

private:
    void tick() {
        const qint64 now = clock_.nsecsElapsed();
        const qint64 late = now - last_ - std::chrono::nanoseconds(kTick).count();
        worstNs_ = std::max(worstNs_, late);
        last_ = now;
        if (late > kKeptLateNs && late_.size() < kKeptTicks) {
            timespec at{};
            clock_gettime(CLOCK_MONOTONIC, &at);
            const double end = double(at.tv_sec) + double(at.tv_nsec) / 1e9;
            late_.emplace_back(end - double(late + std::chrono::nanoseconds(kTick).count()) / 1e9, late);
        }
    }

    void printWorst() {
        const char* asked = std::getenv("MAIN_STALL_WORST");
        const int count = asked ? std::atoi(asked) : 0;
        std::sort(late_.begin(), late_.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (int i = 0; i < count && i < int(late_.size()); ++i) {
            std::fprintf(stderr, "main thread waited %.1f ms from %.6f (CLOCK_MONOTONIC)\n",
                         double(late_[i].second + std::chrono::nanoseconds(kTick).count()) / 1e6, late_[i].first);
        }
    }

    // Of the calling thread (the main thread: start and stop run there).
    static long long involuntarySwitches() {
        return quillborn::bench::statusField("/proc/thread-self/status", "nonvoluntary_ctxt_switches");
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 worstNs_ = 0;
    long long preemptedAtStart_ = 0;
    long long preempted_ = 0;
    // Ticks over 2 ms late: the start of their wait (monotonic s), lateness (ns).
    static constexpr qint64 kKeptLateNs = 2'000'000;
    static constexpr std::size_t kKeptTicks = 100'000;
    std::vector<std::pair<double, qint64>> late_;
};
