// Pausing, resuming and cancelling a run against the emulator.

#include "engine/testing/engine_test_bed.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <vector>

namespace quillborn {
namespace {

using namespace std::chrono_literals;
using testing::EngineTestBed;

// Upload chunks answered slowly, so uploads are still in flight when the test acts.
void slowChunks(EngineTestBed& bed, int times) {
    emulator::Fault slow;
    slow.method = "PUT";
    slow.path = "/upload/resumable";
    slow.delay = 300ms;
    slow.times = times;
    bed.api.emu.queueFault(slow);
}

// Free coroutines: a lambda coroutine's captures die with the lambda.
QCoro::Task<void> cancelAndNote(std::shared_ptr<BackupEngine> engine, bool* returned, std::size_t* left) {
    // The caller's variables behind the two pointers must live until this coroutine ends, so the
    // test runs it to completion before reading them.
    co_await engine->cancel();
    *returned = true;
    *left = engine->activeCoordinators().size();
}

// Catches EngineError and nothing else, so an empty result means that run() did not refuse in the
// expected way.
QCoro::Task<void> runExpectingRefusal(std::shared_ptr<BackupEngine> engine, std::optional<EngineError>* refused) {
    try {
        co_await engine->run();
    } catch (const EngineError& e) {
        *refused = e;
    }
}

// Calls `action` once, on the event loop, as soon as `n` uploads are sending chunks.
void whenSending(EngineTestBed& bed, int n, std::function<void()> action) {
    // Shared between the callbacks, which run long after this function has returned.
    auto sending = std::make_shared<int>(0);
    bed.onCoordinatorMade = [sending, n, action](UploadCoordinator& coordinator) {
        // One flag per coordinator: an upload that reports the uploading state several times still
        // counts once towards n.
        auto counted = std::make_shared<bool>(false);
        QObject::connect(&coordinator, &UploadCoordinator::stateChanged, &coordinator,
                         [&coordinator, sending, counted, n, action] {
                             if (!*counted && coordinator.state().kind == UploadState::Kind::uploading) {
                                 *counted = true;
                                 // Equality, not "at least", so a later upload that begins sending
                                 // does not trigger the action again.
                                 if (++*sending == n) {
                                     // Deferred to the next turn of the event loop, so that the
                                     // action does not pause or cancel the engine from inside the
                                     // coordinator's own signal.
                                     QTimer::singleShot(0, action);
                                 }
                             }
                         });
    };
}

// A pause length and the exact sleeps the gate should ask for while it lasts.
struct PauseCase {
    std::chrono::milliseconds pause;
    std::vector<std::chrono::milliseconds> sleeps;
};

// The 10 s pause gives ten sleeps because the time left falls by the 1 s cap each round. At 300 ms
// the time left is below the cap and is slept in one go, and 40 ms is raised to the 50 ms minimum.
TEST(BackupRunControl, ThePauseGateLooksAgainEverySecondAndEvery50msNearTheEnd) {
    const std::vector<PauseCase> cases{
        {10s, std::vector<std::chrono::milliseconds>(10, 1s)},
        {300ms, {300ms}},
        {40ms, {50ms}},
    };
    for (const PauseCase& c : cases) {
        SCOPED_TRACE(c.pause.count());
        EngineTestBed bed;
        bed.write("a.txt", "a");
        std::vector<std::chrono::milliseconds> sleeps;
        bed.api.onSleep = [&] {
            // Sleeps asked for in other states are not recorded, but the clock is still moved on
            // for them.
            if (bed.engine->state().stateCase == BackupRunState::Case::paused) {
                // The clock has not moved yet, so the next deadline less the present time is the
                // length of the sleep just requested.
                sleeps.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(*bed.clock.nextDeadline()
                                                                                       - bed.clock.monotonic()));
            }
            bed.clock.advanceToNextSleeper();
        };
        bed.engine->pause(bed.clock.now().addMSecs(c.pause.count()));

        const BackupSummary summary = bed.backup();

        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(summary.succeeded, 2);
        EXPECT_FALSE(bed.engine->pausedUntil());
    }
}

// resume() clears the date but not the paused state, which stays until the run publishes its next
// one. The gate finishes the step it is sleeping, at most 1 s, and then finds no date, so the hour
// is not waited out.
TEST(BackupRunControl, ResumeEndsThePauseAndLeavesTheStateToTheRun) {
    EngineTestBed bed;
    bed.write("a.txt", "a");
    const std::chrono::nanoseconds start = bed.clock.monotonic();
    bool resumed = false;
    bed.api.onSleep = [&] {
        // The flag limits this to the first paused sleep; later sleeps just advance the clock.
        if (!resumed && bed.engine->state().stateCase == BackupRunState::Case::paused) {
            bed.engine->resume();
            resumed = true;
            EXPECT_EQ(bed.engine->state().stateCase, BackupRunState::Case::paused);
            EXPECT_FALSE(bed.engine->pausedUntil());
        }
        bed.clock.advanceToNextSleeper();
    };
    bed.engine->pause(bed.clock.now().addSecs(3600));

    const BackupSummary summary = bed.backup();

    EXPECT_TRUE(resumed);
    EXPECT_EQ(summary.succeeded, 2);
    EXPECT_LT(bed.clock.monotonic() - start, 3600s);
}

// The pause comes when both uploads are past the gate, so it has to reach them through their
// coordinators. Pause and resume happen in one callback, with no turn of the event loop between
// them.
TEST(BackupRunControl, PauseReachesTheUploadsUnderWayAndResumeClearsThem) {
    EngineTestBed bed;
    bed.write("a.txt", "a");
    bed.write("b.txt", "b");
    slowChunks(bed, 2);
    const QDateTime until = bed.clock.now().addSecs(60);
    std::vector<std::optional<QDateTime>> pausedDates;
    std::vector<std::optional<QDateTime>> resumedDates;
    whenSending(bed, 2, [&] {
        bed.engine->pause(until);
        EXPECT_EQ(bed.engine->state().stateCase, BackupRunState::Case::paused);
        for (const auto& coordinator : bed.engine->activeCoordinators()) {
            pausedDates.push_back(coordinator->pausedUntil());
        }
        bed.engine->resume();
        for (const auto& coordinator : bed.engine->activeCoordinators()) {
            resumedDates.push_back(coordinator->pausedUntil());
        }
    });

    bed.backup();

    EXPECT_EQ(pausedDates, (std::vector<std::optional<QDateTime>>{until, until}));
    EXPECT_EQ(resumedDates, (std::vector<std::optional<QDateTime>>{std::nullopt, std::nullopt}));
}

// With the folder claimed first and a limit of 3, the first claim holds the folder, a and b, and
// the second holds c and d. Three uploads then fill the slots while d waits for one, which gives
// the four events in progress.
TEST(BackupRunControl, CancelStopsEveryUploadEndsItsSessionAndLeavesClaimedEventsInProgress) {
    EngineTestBed bed;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
        bed.write(name, "some bytes");
    }
    bed.engine->setMaxConcurrentUploads(3);
    slowChunks(bed, 4);
    bool cancelReturned = false;
    // Starts at a value the test cannot expect, so the later check for 0 proves that the coroutine
    // wrote it.
    std::size_t coordinatorsAfterCancel = 99;
    // Keeps the task that the timer callback starts, so the test can run it to its end after the
    // backup has failed.
    std::optional<QCoro::Task<void>> cancelling;
    whenSending(bed, 3, [&] { cancelling = cancelAndNote(bed.engine, &cancelReturned, &coordinatorsAfterCancel); });

    const std::exception_ptr error = bed.failedBackup();
    // Stops the test if three uploads were never sending at once, as the empty optional must not
    // be dereferenced below.
    ASSERT_TRUE(cancelling);
    bed.run(std::move(*cancelling));

    EXPECT_THROW(std::rethrow_exception(error), CancelledError);
    EXPECT_TRUE(cancelReturned);
    EXPECT_EQ(coordinatorsAfterCancel, 0u);
    EXPECT_EQ(bed.engine->state().stateCase, BackupRunState::Case::working);  // left as it was
    const EventCounts counts = bed.eventCounts();
    EXPECT_EQ(counts.inProgress, 4);  // three started, one claimed
    EXPECT_EQ(counts.failed, 0);
    // Every session ended on the server (the run's clean-up and cancel() may
    // both reach a coordinator, so a session can be ended twice).
    EXPECT_GE(bed.requestsContaining("DELETE", "/upload/resumable").size(), 3u);
    EXPECT_TRUE(bed.api.emu.server().openUploadSessions(bed.api.emu.sub()).empty());
    EXPECT_TRUE(bed.run(bed.resumeDB->listUploads()).isEmpty());  // the next run starts these files from zero
}

// The clock stands still once the cancel is requested, so only the cancellation can end the sleep.
// Less than 1 s of elapsed time shows that not even one step of the gate was slept out.
TEST(BackupRunControl, CancellingDuringThePauseEndsTheRunAtOnce) {
    EngineTestBed bed;
    bed.write("a.txt", "a");
    const std::chrono::nanoseconds start = bed.clock.monotonic();
    bed.api.onSleep = [&] {
        if (bed.engine->state().stateCase == BackupRunState::Case::paused) {
            bed.engine->requestCancel();
            return;  // the sleeper wakes through its cancellation, not the clock
        }
        bed.clock.advanceToNextSleeper();
    };
    bed.engine->pause(bed.clock.now().addSecs(3600));

    EXPECT_THROW(std::rethrow_exception(bed.failedBackup()), CancelledError);

    EXPECT_LT(bed.clock.monotonic() - start, 1s);
    EXPECT_EQ(bed.engine->state().stateCase, BackupRunState::Case::paused);
    // The gate comes before the claim in the event loop, which is why both events are still
    // pending.
    EXPECT_EQ(bed.eventCounts().pending, 2);  // the folder and the upload: nothing was claimed
    // The engine is free for the next run.
    bed.engine->resume();
    bed.api.onSleep = nullptr;
    EXPECT_EQ(bed.backup().succeeded, 2);
}

// Starts the second run from the state callback, while the first is indexing, and checks that the
// refusal leaves the first run to finish normally.
TEST(BackupRunControl, ASecondRunWhileOneIsActiveIsRefused) {
    EngineTestBed bed;
    bed.write("a.txt", "a");
    std::optional<EngineError> refused;
    bed.engine->onStateChanged = [&](const BackupRunState& state) {
        if (state.stateCase == BackupRunState::Case::indexing) {
            // A QCoro task starts running when called, and dropping its handle does not stop it,
            // so the result needs no await here.
            runExpectingRefusal(bed.engine, &refused);
        }
    };

    EXPECT_EQ(bed.backup().succeeded, 2);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->description(), "A backup run is already in progress");
    EXPECT_FALSE(bed.engine->isRunning());
}

}  // namespace
}  // namespace quillborn
