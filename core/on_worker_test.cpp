/*
 * Checks onWorker against a real thread pool: where the work runs, how its value or exception
 * comes back, and what a cancel does before and during the work. runAsync drives the coroutines to
 * their end. Gate holds a worker in the middle of its work, so that the cancel falls at a known
 * point and not by chance of timing.
 */
#include "core/on_worker.h"

#include "core/testing/async_test.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace quillborn {
namespace {

// Holds a worker until the test opens it.
struct Gate {
    std::mutex mutex;  // guards open, entered
    std::condition_variable changed;
    bool open = false;
    bool entered = false;

    // Announces the worker before it blocks. Both flags stay set, so neither side misses the
    // other: waitEntered returns even when called late, and a release before pass lets the worker
    // straight through.
    void pass() {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void waitEntered() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(OnWorker, ReturnsTheValueOnTheCallersThreadAfterRunningElsewhere) {
    QThreadPool pool;
    QThread* const caller = QThread::currentThread();
    auto task = [](QThreadPool& pool, QThread* caller) -> QCoro::Task<bool> {
        QThread* worker = co_await onWorker(
            pool, [](const std::atomic<bool>&) { return QThread::currentThread(); }, CancellationToken::none());
        co_return worker != caller&& QThread::currentThread() == caller;
    };
    EXPECT_TRUE(runAsync(task(pool, caller)));
    int ran = 0;
    // Capturing a local by reference is allowed only because CancellationToken::none() makes the
    // caller wait for the work's end.
    runAsync(onWorker(
        pool, [&ran](const std::atomic<bool>&) { ++ran; }, CancellationToken::none()));
    EXPECT_EQ(ran, 1);
}

TEST(OnWorker, RethrowsTheWorksException) {
    QThreadPool pool;
    auto failing = [](const std::atomic<bool>&) -> int { throw std::runtime_error("disk on fire"); };
    try {
        runAsync(onWorker(pool, failing, CancellationToken::none()));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk on fire");
    }
}

TEST(OnWorker, CancelledBeforehandStartsNoWork) {
    QThreadPool pool;
    CancellationSource source;
    source.cancel();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    EXPECT_THROW(runAsync(onWorker(
                     pool, [ran](const std::atomic<bool>&) { ran->store(true); }, source.token())),
                 CancelledError);
    // A job started by mistake would have finished by now, so the flag below can be relied on.
    pool.waitForDone();
    EXPECT_FALSE(ran->load());
}

TEST(OnWorker, CancellationResumesTheCallerAtOnceAndRaisesTheStopFlag) {
    QThreadPool pool;
    auto gate = std::make_shared<Gate>();
    auto sawStop = std::make_shared<std::atomic<bool>>(false);
    CancellationSource source;
    auto work = [gate, sawStop](const std::atomic<bool>& stop) {
        gate->pass();
        sawStop->store(stop.load());
        return 7;
    };
    // The task runs up to its first suspension without being awaited, so the job is already in the
    // pool; otherwise waitEntered would block forever.
    QCoro::Task<int> task = onWorker(pool, work, source.token());
    gate->waitEntered();
    source.cancel();  // the worker is still held at the gate
    // Has to come before the release: a caller that waited for its work would hang here.
    EXPECT_THROW(runAsync(std::move(task)), CancelledError);
    // The stop flag was raised by the cancel, so the work reads true once let through. Its result
    // of 7 is dropped.
    gate->release();
    pool.waitForDone();
    EXPECT_TRUE(sawStop->load());
}

}  // namespace
}  // namespace quillborn
