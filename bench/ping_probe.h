#pragma once

// How long the service keeps a caller waiting while it works: `ping` through
// its socket with the application's IpcClient, one at a time with a short
// gap, each round trip timed. A ping waits for whatever the service's main
// thread is doing when it arrives, so the longest waits are its stalls (to
// within the gap).
//
// The probe runs on a thread of its own with its own event loop, raised in
// priority where the system lets it: on the benchmark's main thread (which
// also drives the run and takes its events) and at the same priority as the
// in-process emulator's workers, a ping waited up to 107 ms while every
// thread of the service slept. A MainThreadStall on the probe's thread tells
// its own lateness apart.
//
//   PingProbe probe(socketPath, serviceProgram);
//   probe.start();
//   ... the work ...
//   const PingProbe::Waits waits = probe.stop();   // p50, p99, max
//
// PING_PROBE_WORST=N prints the N longest waits with their start on
// CLOCK_MONOTONIC, to find them in a profile (`perf record -k CLOCK_MONOTONIC`),
// and how far each is from the first and the last ping.

#include "bench/main_thread_stall.h"
#include "contract/engine_command.h"
#include "core/clock.h"
#include "ipc/ipc_client.h"

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace quillborn::bench {

class PingProbe {
public:
    // Between two pings: often enough to see any stall over the 20 ms aim,
    // seldom enough (about 200 a second) to add nothing the service notices.
    static constexpr std::chrono::milliseconds kGap{5};
    // The probe thread's nice value when the system allows it (as root).
    static constexpr int kProbeNice = -10;

    struct Waits {
        int pings = 0;
        int failed = 0;
        double p50Ms = 0;
        double p99Ms = 0;
        double maxMs = 0;
        double ownStallMs = 0;  // the probe thread's own lateness meanwhile
    };

    PingProbe(QString socketPath, QString serviceProgram)
        : socketPath_(std::move(socketPath)), serviceProgram_(std::move(serviceProgram)) {}
    ~PingProbe() {
        if (thread_)
            stop();
    }

    void start() {
        state_ = std::make_shared<Shared>();
        thread_.reset(QThread::create([this, state = state_] { probeThread(state); }));
        thread_->setObjectName(QStringLiteral("ping-probe"));
        thread_->start();
    }

    Waits stop() {
        state_->stopping = true;
        thread_->wait();
        thread_.reset();
        std::vector<double> sorted;
        for (const auto& [startSeconds, waitMs] : state_->waits)
            sorted.push_back(waitMs);
        std::sort(sorted.begin(), sorted.end());
        printWorst();
        Waits waits;
        waits.pings = int(sorted.size());
        waits.failed = state_->failed;
        waits.ownStallMs = state_->ownStallMs;
        if (!sorted.empty()) {
            const auto at = [&sorted](double share) {
                return sorted[std::min(sorted.size() - 1, std::size_t(share * double(sorted.size())))];
            };
            waits.p50Ms = at(0.50);
            waits.p99Ms = at(0.99);
            waits.maxMs = sorted.back();
        }
        return waits;
    }

private:
    // Written by the probe thread, read by stop() after the thread ended.
    struct Shared {
        std::atomic<bool> stopping = false;
        std::vector<std::pair<double, double>> waits;  // start (monotonic s), wait (ms)
        int failed = 0;
        double ownStallMs = 0;
    };

    static double monotonicSeconds() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }

    void probeThread(const std::shared_ptr<Shared>& state) const {
        // Refused without the right to raise priority: the probe then runs at
        // the default and its own lateness shows in ownStallMs.
        setpriority(PRIO_PROCESS, 0, kProbeNice);
        SystemClock clock;
        ipc::IpcClient client(ipc::ClientOptions{.socketPath = socketPath_,
                                                 .servicePolicy = ipc::PeerPolicy::forPrograms({serviceProgram_}),
                                                 .clock = &clock});
        MainThreadStall own;
        own.start();
        QCoro::waitFor(pingLoop(&client, state.get()));
        own.stop();
        state->ownStallMs = own.worstMs();
    }

    void printWorst() const {
        const int count = qEnvironmentVariableIntValue("PING_PROBE_WORST");
        std::vector<std::pair<double, double>> worst = state_->waits;
        std::sort(worst.begin(), worst.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        // Where in the probed stretch: a run's start and end do different work.
        const double first = state_->waits.empty() ? 0 : state_->waits.front().first;
        const double last = state_->waits.empty() ? 0 : state_->waits.back().first;
        for (int i = 0; i < count && i < int(worst.size()); ++i)
            std::fprintf(stderr,
                         "ping waited %.1f ms from %.6f (CLOCK_MONOTONIC), %.2f s after the first ping, %.2f s before "
                         "the last\n",
                         worst[i].second, worst[i].first, worst[i].first - first, last - worst[i].first);
    }

    static QCoro::Task<void> pingLoop(ipc::IpcClient* client, Shared* state) {
        const QByteArray request = EngineCommand(command::Ping{}).encodeJson();
        const std::chrono::nanoseconds limit = std::chrono::seconds(60);
        QTimer gap;
        gap.setTimerType(Qt::PreciseTimer);
        gap.setSingleShot(true);
        while (!state->stopping) {
            const double start = monotonicSeconds();
            QElapsedTimer elapsed;
            elapsed.start();
            try {
                const ipc::CallResult result = co_await client->execute(request, limit);
                if (!result.responseJSON)
                    ++state->failed;
            } catch (const std::exception&) {
                ++state->failed;
            }
            state->waits.emplace_back(start, double(elapsed.nsecsElapsed()) / 1e6);
            gap.start(kGap);
            co_await qCoro(gap).waitForTimeout();
        }
    }

    QString socketPath_;
    QString serviceProgram_;
    std::shared_ptr<Shared> state_;
    std::unique_ptr<QThread> thread_;
};

}  // namespace quillborn::bench
