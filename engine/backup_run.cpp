// The body of one backup run: start, event loop, drain and the clean-up of a
// run that ends early. The end of a run that was not given up is in
// run_end.cpp; what one event does is in event_operations.cpp.

#include "api/api_error.h"
#include "contract/branding.h"
#include "engine/backup_engine.h"
#include "engine/backup_run_tally.h"
#include "engine/engine_log.h"
#include "engine/rename_move_executor.h"

#include <QSet>
#include <algorithm>
#include <chrono>

namespace quillborn {

namespace {

using namespace std::chrono_literals;

// The pause gate looks again at most once a second, and every 50 ms near the end.
constexpr std::chrono::milliseconds pausePollLimit = 1s;
// Also the shortest sleep the gate takes: with 40 ms left it sleeps 50 ms and so ends 10 ms past
// the requested time.
constexpr std::chrono::milliseconds pauseFinalStep = 50ms;

QString serverFailingText() {
    return QStringLiteral("Servern svarar inte korrekt. Försök igen senare.");
}

}  // namespace

// An index with neither events nor orphans ends here, without the event loop or finishRun, so this
// branch sends the sidecar and sets the done state itself. A failure in indexForRun goes straight
// to the caller, as this run has dispatched no upload by then; a failure in the loop first passes
// through cleanUpAfterError.
QCoro::Task<BackupEngine::Summary> BackupEngine::performRun(CancellationToken cancel) {
    // Keeps the engine alive while this coroutine is suspended, even if the caller drops its own
    // pointer.
    auto self = shared_from_this();
    RunTally tally;
    tally.startedAt = clock_.now();
    // Durations come from the monotonic clock, so setting the wall clock during a run does not
    // distort them.
    tally.startedMonotonic = clock_.monotonic();
    forgetLastRun();

    const Indexer::IndexResult index = co_await indexForRun(cancel);
    // Orphans alone are reason enough to go on: finishRun receives them even when there was no
    // event to run.
    if (index.eventCount == 0 && index.orphans.isEmpty()) {
        Summary summary;
        summary.durationSeconds = Clock::seconds(clock_.monotonic() - tally.startedMonotonic);
        summary.filtered = runFiltered_;
        co_await uploadTranslationsSidecar(cancel);
        setState(State::done(summary));
        co_return summary;
    }

    // A handle left here from before would take up an upload slot and be counted in this run's
    // tally.
    activeTasks_.clear();
    tally.total = index.eventCount;
    setState(State::working(Progress{tally.total, 0, 0, std::nullopt}));

    std::exception_ptr error;
    try {
        co_await eventLoop(tally, cancel);
    } catch (...) {
        // C++ allows no co_await inside a catch block, so the exception is carried out of it and
        // the clean-up is awaited below.
        error = std::current_exception();
    }
    if (error) {
        co_await cleanUpAfterError();
        std::rethrow_exception(error);
    }
    const QList<Indexer::OrphanItem> orphans = index.orphans;
    Summary summary = co_await finishRun(tally, orphans, cancel);
    co_return summary;
}

// Has to run before indexForRun, which appends to runFiltered_; clearing later would lose the
// filtered items of the new run.
void BackupEngine::forgetLastRun() {
    archivedBytesUploaded_ = 0;
    runFailures_.clear();
    runFiltered_.clear();
    runSucceededPaths_.clear();
    runSucceededTruncated_ = 0;
    recentlyCompletedPaths_.clear();
    consecutiveServerFailures_ = 0;
}

QCoro::Task<Indexer::IndexResult> BackupEngine::indexForRun(CancellationToken cancel) {
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const std::shared_ptr<Indexer> indexer = c_.indexer;
    const QString clientId = clientId_;

    // A cancelled run leaves its claimed events in progress, so this comes ahead of the index and
    // of the first claim.
    co_await db->resetStaleInProgress(clientId);
    setState(State::indexing());
    const Indexer::IndexResult index = co_await indexer->runIndex(cancel);

    for (const Indexer::FilteredItem& item : index.filtered) {
        runFiltered_.append(FilteredItem{item.path, item.reason});
    }
    if (!index.unreachableSelections.isEmpty() && onUnreachableSelections) {
        onUnreachableSelections(index.unreachableSelections);
    }
    if (!index.inaccessibleSelections.isEmpty()) {
        engineLog().error(
            QStringLiteral(
                "Selections skipped this run because their root is inaccessible (server data protected): %1"),
            {log::pub(index.inaccessibleSelections.join(QStringLiteral(", ")))});
    }
    co_await db->garbageCollectRemovedSelections(clientId);
    // Built and passed on even when the index found no orphans; the set is then empty.
    QSet<QString> orphanIds;
    for (const Indexer::OrphanItem& orphan : index.orphans) {
        orphanIds.insert(orphan.id);
    }
    co_await db->clearReappearedOrphans(clientId, orphanIds);
    co_return index;
}

// Folders and moves run to their end inside the loop, while uploads are started and left running.
// The loop stops when a claim comes back empty or the tally says to give up, and both ways lead
// through the drain below. Events still in claimedAhead at a break are not run.
QCoro::Task<void> BackupEngine::eventLoop(RunTally& tally, CancellationToken cancel) {
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const QString clientId = clientId_;

    // Events claimed together, in claim order, not yet run.
    QList<BackupRunStore::ClaimedEvent> claimedAhead;
    for (;;) {
        cancel.throwIfCancelled();
        co_await waitOutPause(cancel);

        if (claimedAhead.isEmpty()) {
            // Comes before claimLimit so that uploads which have already ended are in the tally,
            // and a decision to give up is seen before more events are claimed.
            co_await reapEndedUploads(tally);
            const int limit = int(claimLimit(tally));
            claimedAhead = co_await db->claimPendingVoidingEvidence(clientId, limit);
            // The uploads finished since the last claim are recorded together,
            // behind the claim, which the next uploads wait for.
            finishedUploads_.flush();
            if (claimedAhead.isEmpty()) {
                break;
            }
        }
        const BackupRunStore::ClaimedEvent claimed = claimedAhead.takeFirst();
        const BackupEvent event = claimed.event;
        cancel.throwIfCancelled();

        if (event.kind == BackupEvent::Kind::createFolder) {
            // Barrier: no folder is created while an upload of this run runs.
            co_await drainUploads(tally);
            // The drain may have tallied the upload that makes the run give up, so this is asked
            // again before the folder is created.
            if (tally.givingUp()) {
                break;
            }
            cancel.throwIfCancelled();
            co_await runInPlace(event, tally, cancel);
        } else if (event.kind == BackupEvent::Kind::moveFile) {
            // Unlike a folder, a move does not wait for the uploads in flight.
            co_await runInPlace(event, tally, cancel);
        } else {
            co_await waitForUploadSlot(tally, cancel);
            // Waiting for a slot tallies finished uploads, which can turn the run to giving up;
            // this event is then not dispatched.
            if (tally.givingUp()) {
                break;
            }
            cancel.throwIfCancelled();
            publishItem(tally, event.localPath);
            dispatchUpload(event, claimed.evidenceFailure);
        }
    }

    // Drain: the remaining uploads run to their own ends, and their records
    // are written before the end of the run reads the ledger.
    co_await drainUploads(tally);
    co_await finishedUploads_.settle();
    // Checked before the tally, so a run that was cancelled and also gave up ends as cancelled and
    // sets no failed state here.
    cancel.throwIfCancelled();
    throwIfGivenUp(tally);
}

// Reads pausedUntil_ afresh on each round, so a resume or a new end time takes effect when the
// current sleep ends, at most one second later. The loop calls this before claiming, so a run
// cancelled during the first pause has claimed nothing.
QCoro::Task<void> BackupEngine::waitOutPause(CancellationToken cancel) {
    if (pausedUntil_ && *pausedUntil_ > clock_.now()) {
        finishedUploads_.flush();  // nothing finished waits out a pause unrecorded
    }
    while (pausedUntil_ && *pausedUntil_ > clock_.now()) {
        const QDateTime until = *pausedUntil_;
        setState(State::paused(until));
        const std::chrono::milliseconds remaining{clock_.now().msecsTo(until)};
        // With 2.5 s left the sleeps are 1 s, 1 s and 500 ms; with 1.02 s left they are 1 s and
        // then 50 ms, as the last 20 ms are rounded up.
        const std::chrono::nanoseconds step =
            remaining <= pauseFinalStep ? pauseFinalStep : std::min(remaining, pausePollLimit);
        co_await clock_.sleep(step, cancel);
        cancel.throwIfCancelled();
    }
    // Clears an end time that has passed, so the engine no longer reports a pause. A cancel throws
    // above and leaves the date standing.
    pausedUntil_.reset();
}

QCoro::Task<void> BackupEngine::drainUploads(RunTally& tally) {
    // The loop walks a copy, so its iterators stay valid whatever happens to activeTasks_ while an
    // upload is awaited.
    const auto inFlight = activeTasks_;
    for (const UploadTask& task : inFlight) {
        co_await awaitAndTally(task, tally);
    }
    // The tallied handles must go, or the next drain or slot wait would count the same uploads
    // again.
    activeTasks_.clear();
}

QCoro::Task<void> BackupEngine::waitForUploadSlot(RunTally& tally, CancellationToken cancel) {
    // First in first out: always the oldest upload.
    while (qint64(activeTasks_.size()) >= std::max<qint64>(1, maxConcurrentUploads_)) {
        cancel.throwIfCancelled();
        if (!activeTasks_.empty()) {
            const UploadTask oldest = activeTasks_.front();
            co_await awaitAndTally(oldest, tally);
            // Removed after the wait, not before, so that cleanUpAfterError still finds the upload
            // if something throws in between.
            activeTasks_.erase(activeTasks_.begin());
        }
    }
}

// Tallies what has ended without waiting for the rest. The uploads still running keep their order,
// which waitForUploadSlot relies on to find the oldest at the front.
QCoro::Task<void> BackupEngine::reapEndedUploads(RunTally& tally) {
    std::vector<UploadTask> running;
    for (const UploadTask& task : std::vector<UploadTask>(activeTasks_)) {
        if (task.isFinished()) {
            co_await awaitAndTally(task, tally);
        } else {
            running.push_back(task);
        }
    }
    activeTasks_ = std::move(running);
}

qint64 BackupEngine::claimLimit(const RunTally& tally) const {
    // A run giving up takes one more event, as it always has, and stops.
    if (tally.givingUp()) {
        return 1;
    }
    // Claims no more events at once than may upload at once, with the same floor of 1 as the slot
    // wait.
    return std::max<qint64>(1, maxConcurrentUploads_);
}

// Full storage takes precedence if both flags are set. The state is set before the throw because
// performRun passes the exception on without setting one.
void BackupEngine::throwIfGivenUp(const RunTally& tally) {
    if (tally.outOfSpace) {
        setState(State::failed(Branding::Strings::storageFullLong()));
        throw APIError::outOfRemoteSpace(QStringLiteral("/upload/resumable"));
    }
    if (tally.serverFailure) {
        setState(State::failed(serverFailingText()));
        throw APIError::serverUnreachable(int(consecutiveServerFailures_));
    }
}

// A failed folder or move normally costs one event and the run goes on; handleFolderOrMoveFailure
// throws for the cases that end the run. The event is taken by value so that it lives in the
// coroutine's own frame across suspensions.
QCoro::Task<void> BackupEngine::runInPlace(BackupEvent event, RunTally& tally, CancellationToken cancel) {
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    publishItem(tally, event.localPath);
    std::exception_ptr failure;
    try {
        if (event.kind == BackupEvent::Kind::createFolder) {
            co_await createFolder(event, cancel);
        } else {
            co_await moveFile(event, cancel);
        }
        const qint64 id = event.id.value_or(0);
        // Inside the try, so an event whose completion cannot be recorded is handled as failed and
        // not counted as succeeded.
        co_await db->markEventDone(id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await handleFolderOrMoveFailure(event, failure, tally);
        co_return;
    }
    noteSucceeded(event.localPath);
    ++tally.succeeded;
}

// The counts cover tallied events, so uploads in flight are in neither: of 5 events with 2 done
// and 2 uploading, it reports 5, 2, 0.
void BackupEngine::publishItem(const RunTally& tally, const QString& item) {
    setState(State::working(Progress{tally.total, tally.succeeded, tally.failed, item}));
}

QCoro::Task<void> BackupEngine::awaitAndTally(UploadTask task, RunTally& tally) {
    UploadOutcome outcome = UploadOutcome::failure;
    const CancellationToken notCancellable;  // a cancelled run still waits for the upload's end
    try {
        outcome = co_await task.result(notCancellable);
    } catch (...) {
        // The task body catches everything; count the impossible as a failure.
    }
    tally.count(outcome);
}

// Starts the upload without waiting for it. The task does not get the run's cancellation token;
// when a run fails or is cancelled, cleanUpAfterError stops it through its coordinator and its
// handle.
void BackupEngine::dispatchUpload(BackupEvent event, std::optional<QString> evidenceFailure) {
    std::shared_ptr<UploadCoordinator> coordinator = c_.makeCoordinator();
    coordinator->setUploadThrottle(uploadThrottle_);
    coordinator->setLeavesFinishedRow(true);
    activeCoordinators_.push_back(coordinator);
    // Held by the lambda, so the engine outlives the task even if the run's own reference is gone.
    auto self = shared_from_this();
    activeTasks_.push_back(UploadTask::start(
        [self, coordinator, event, evidenceFailure](CancellationToken token) {
            return self->uploadFile(coordinator, event, evidenceFailure, token);
        },
        CancellationToken::none()));
}

QCoro::Task<void> BackupEngine::moveFile(BackupEvent event, CancellationToken cancel) {
    const std::shared_ptr<BackupRunStore> db = c_.stateDB;
    const std::shared_ptr<FilesAPI> files = c_.filesAPI;
    // The ledger doubles as the settings store; the lambda below reads the rename setting when the
    // executor asks, not when the executor is built.
    const std::shared_ptr<UserSettingsStore> settings = db;
    const RenameMoveExecutor executor(
        db, clientId_, [settings]() { return Indexer::renameDetectionEnabled(settings); },
        [files, cancel](QString id, QString name, QString parentId) {
            return files->moveItem(id, name, parentId, cancel);
        },
        RenameMoveExecutor::LocalFiles{c_.fileSystem, c_.workers, c_.hashing});
    co_await executor.execute(event, cancel);
}

// Cancellation, and full storage while creating a folder, are rethrown and end the run. Any other
// error, including full storage during a move, is logged, written to the ledger and added to the
// run's failures, and the loop continues.
QCoro::Task<void> BackupEngine::handleFolderOrMoveFailure(BackupEvent event, std::exception_ptr error,
                                                          RunTally& tally) {
    const bool isFolder = event.kind == BackupEvent::Kind::createFolder;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError&) {
        throw;
    } catch (const APIError& apiError) {
        if (isFolder && apiError.isOutOfSpace()) {
            // The exception leaves eventLoop before throwIfGivenUp is reached, so the failed state
            // has to be set here.
            setState(State::failed(Branding::Strings::storageFullShort()));
            throw;
        }
    } catch (...) {
    }
    const QString description = engineErrorText(error);
    engineLog().error(
        isFolder ? QStringLiteral("createFolder failed for %1: %2") : QStringLiteral("moveFile failed for %1: %2"),
        {log::pub(event.localPath), log::pub(description)});
    const qint64 id = event.id.value_or(0);
    co_await c_.stateDB->markEventFailed(id, description);
    runFailures_.append(FailedItem{event.localPath, description});
    ++tally.failed;
}

// Works in three passes: cancel the coordinators, cancel the tasks, then wait for every task. Once
// it returns, no upload of the run is still working behind the error that performRun rethrows.
QCoro::Task<void> BackupEngine::cleanUpAfterError() {
    const auto coordinators = activeCoordinators_;
    for (const auto& coordinator : coordinators) {
        co_await coordinator->cancel();
    }
    const auto tasks = activeTasks_;
    for (const UploadTask& task : tasks) {
        // All tasks are told to stop before the first is awaited, so they wind down together and
        // not one after another.
        task.cancel();
    }
    const CancellationToken notCancellable;
    for (const UploadTask& task : tasks) {
        try {
            // Outcomes and exceptions are dropped, as the run already has the error it will end
            // with.
            co_await task.result(notCancellable);
        } catch (...) {
        }
    }
    activeTasks_.clear();
    co_await finishedUploads_.settle();
}

}  // namespace quillborn
