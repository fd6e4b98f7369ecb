/*
 * Runs the engine once and turns its states into records for the application.
 * BackupRunReporter::run sends a first indexing event, lets the pump sample the engine beside the
 * run, then stops the pump and sends the final state followed by the re-authorisation list. The
 * pump and the ending share makeRunStateDTO for the records, while finalState adds the error code
 * through engineErrorCode. The order matters: the pump must have ended before the final event goes
 * out, or a late sample could follow it.
 */
#include "service/backup_run_reporter.h"

#include "api/api_error.h"
#include "api/upload_error.h"
#include "core/cancellation_outcome.h"
#include "core/shared_task.h"
#include "engine/engine_log.h"
#include "files/local_file_error.h"

#include <SQLiteCpp/Exception.h>

#include <QSet>
#include <cerrno>

namespace quillborn {

namespace {

// SQLite's primary result code SQLITE_FULL: the database could not grow.
constexpr int sqliteFull = 13;

BackupRunStateDTO::Kind kindOf(BackupRunState::Case stateCase) {
    switch (stateCase) {
    case BackupRunState::Case::working:
        return BackupRunStateDTO::Kind::working;
    case BackupRunState::Case::paused:
        return BackupRunStateDTO::Kind::paused;
    case BackupRunState::Case::done:
        return BackupRunStateDTO::Kind::done;
    case BackupRunState::Case::failed:
        return BackupRunStateDTO::Kind::failed;
    case BackupRunState::Case::idle:
        return BackupRunStateDTO::Kind::idle;
    case BackupRunState::Case::indexing:
        return BackupRunStateDTO::Kind::indexing;
    }
    // The switch has no default, so a compiler can warn about a new case. This return only serves
    // a value outside the enum.
    return BackupRunStateDTO::Kind::idle;
}

BackupRunStateDTO onlyKind(BackupRunStateDTO::Kind kind) {
    BackupRunStateDTO dto;
    dto.kind = kind;
    return dto;
}

// The pump's loop; `lastKind` is shared with nobody else.
QCoro::Task<void> pump(std::shared_ptr<const BackupRunProgress> run, BackupRunEvents events, Clock& clock,
                       std::function<bool()> isCancelling, BackupRunStateDTO::Kind lastKind, CancellationToken cancel) {
    for (;;) {
        // Tested at the top of each round, so a pump cancelled during its sleep ends without
        // sending another state.
        if (cancel.isCancelled()) {
            co_return;
        }
        // A skipped round leaves lastKind alone, so once the cancel is over the next state is
        // compared with the last one that was sampled.
        if (!(isCancelling && isCancelling())) {
            const BackupRunStateDTO dto = makeRunStateDTO(*run);
            const bool changed = dto.kind != lastKind;
            lastKind = dto.kind;
            // Working is sent on every tick because its counters move; other kinds go out only on
            // a change. A second of working gives about four events, a second of paused gives one.
            if ((changed || dto.kind == BackupRunStateDTO::Kind::working) && events.stateChanged) {
                events.stateChanged(dto);
            }
        }
        const std::chrono::nanoseconds interval = BackupRunReporter::pumpInterval;
        co_await clock.sleep(interval, cancel);
    }
}

// The last event of a run: done with its summary, idle after a cancel or
// while the network is down, else failed with its code (and its text when the
// code says nothing more).
BackupRunStateDTO finalState(const ReportedRunResult& result, const BackupRunProgress& run,
                             const ReportedRunOptions& options) {
    // A summary wins over everything else: a run that finished is reported as done even if the
    // network is marked down by now.
    if (result.summary) {
        return makeRunStateDTO(BackupRunState::done(*result.summary), run.cumulativeBytesUploaded(),
                               run.recentlyCompletedPaths());
    }
    // Being offline turns any error into idle, a transport error included, since the stop is
    // expected and the reconnect takes over.
    if (isCancelledError(result.error) || (options.pausedForOffline && options.pausedForOffline())) {
        return onlyKind(BackupRunStateDTO::Kind::idle);
    }
    BackupRunStateDTO dto = onlyKind(BackupRunStateDTO::Kind::failed);
    const EngineErrorCode code = engineErrorCode(result.error);
    dto.errorCode = code;
    if (code == EngineErrorCode::unknown) {
        dto.errorMessage = engineErrorText(result.error);
    }
    return dto;
}

// Each path once, sorted.
QStringList unionOf(const QStringList& before, const QStringList& during) {
    // The set drops duplicates but has no stable order, hence the sort: [b, a] before the run and
    // [a, c] during it give [a, b, c].
    QSet<QString> paths(before.begin(), before.end());
    for (const QString& path : during) {
        paths.insert(path);
    }
    QStringList list(paths.begin(), paths.end());
    list.sort();
    return list;
}

}  // namespace

// Fills just the fields that belong to the state's case and leaves the rest at their defaults. For
// done and failed, `bytes` and `recent` are not used.
BackupRunStateDTO makeRunStateDTO(const BackupRunState& state, qint64 bytes, const QStringList& recent) {
    BackupRunStateDTO dto = onlyKind(kindOf(state.stateCase));
    switch (state.stateCase) {
    case BackupRunState::Case::idle:
    case BackupRunState::Case::indexing:
        break;
    case BackupRunState::Case::working:
        dto.totalEvents = state.progress.total;
        dto.succeeded = state.progress.done;
        dto.failed = state.progress.failed;
        dto.currentItem = state.progress.currentItem;
        dto.bytesProcessed = bytes;
        dto.recentlyCompletedPaths = recent;
        break;
    case BackupRunState::Case::paused:
        dto.pausedUntil = state.pausedUntil;
        dto.bytesProcessed = bytes;
        dto.recentlyCompletedPaths = recent;
        break;
    case BackupRunState::Case::done: {
        const BackupSummary& s = state.summary;
        dto.totalEvents = s.totalEvents;
        dto.succeeded = s.succeeded;
        dto.failed = s.failed;
        dto.durationSeconds = s.durationSeconds;
        QList<FailedItemDTO> failures;
        for (const BackupFailedItem& item : s.failures) {
            failures.append(FailedItemDTO{item.path, item.error});
        }
        dto.failures = failures;
        QList<FilteredItemDTO> filtered;
        for (const BackupFilteredItem& item : s.filtered) {
            filtered.append(FilteredItemDTO{item.path, item.reason});
        }
        dto.filtered = filtered;
        dto.succeededPaths = s.succeededPaths;
        dto.succeededPathsTruncated = s.succeededPathsTruncated;
        // Left at its default when there is nothing to report, so the field is filled only if a
        // loop is suspected.
        if (!s.suspectedUploadLoopPaths.isEmpty()) {
            dto.suspectedUploadLoopPaths = s.suspectedUploadLoopPaths;
        }
        break;
    }
    case BackupRunState::Case::failed:
        // Carries the text but no error code. A pump tick that sees this state sends it so; the
        // final event that follows brings the code.
        dto.errorMessage = state.message;
        break;
    }
    return dto;
}

BackupRunStateDTO makeRunStateDTO(const BackupRunProgress& run) {
    return makeRunStateDTO(run.state(), run.cumulativeBytesUploaded(), run.recentlyCompletedPaths());
}

// Rethrows the stored exception to sort it by type, so `error` must not be null. finalState keeps
// to this: it asks only when there is no summary, and then run() has stored an exception.
EngineErrorCode engineErrorCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const APIError& e) {
        switch (e.kind()) {
        case APIError::Kind::decoding:
        case APIError::Kind::nonHTTPResponse:
            return EngineErrorCode::malformedServerResponse;
        case APIError::Kind::transport:
            return EngineErrorCode::networkOffline;
        case APIError::Kind::unauthorized:
            return EngineErrorCode::unauthorized;
        case APIError::Kind::outOfRemoteSpace:
            return EngineErrorCode::outOfRemoteSpace;
        case APIError::Kind::serverUnreachable:
            return EngineErrorCode::serverUnreachable;
        // Kinds without a code of their own become unknown, which makes finalState add the error's
        // text.
        default:
            return EngineErrorCode::unknown;
        }
    } catch (const UploadError& e) {
        switch (e.kind()) {
        case UploadError::Kind::transport:
            return EngineErrorCode::networkOffline;
        case UploadError::Kind::malformedInitResponse:
        case UploadError::Kind::missingRangeHeader:
            return EngineErrorCode::malformedServerResponse;
        case UploadError::Kind::localFileError:
            return EngineErrorCode::localFileError;
        case UploadError::Kind::unauthorized:
            return EngineErrorCode::unauthorized;
        case UploadError::Kind::outOfRemoteSpace:
            return EngineErrorCode::outOfRemoteSpace;
        default:
            return EngineErrorCode::unknown;
        }
    } catch (const CancelledError&) {
        return EngineErrorCode::cancelled;
    } catch (const SQLite::Exception& e) {
        // Only a full database gets its own code here; a locked one, for example, stays unknown
        // and is told apart by its text.
        return e.getErrorCode() == sqliteFull ? EngineErrorCode::localStorageFull : EngineErrorCode::unknown;
    } catch (const LocalFileError& e) {
        // The same code as for a full database: to the user both mean that the local disk has no
        // room.
        return e.errorNumber() == ENOSPC ? EngineErrorCode::localStorageFull : EngineErrorCode::unknown;
    } catch (...) {
        return EngineErrorCode::unknown;
    }
}

QCoro::Task<ReportedRunResult> BackupRunReporter::run(std::shared_ptr<BackupEngine> engine, BackupRunEvents events,
                                                      Clock& clock, ReportedRunOptions options) {
    QStringList unreachableDuringRun;
    auto previousHook = engine->onUnreachableSelections;
    // The hook writes into this coroutine's frame by reference, so it must be taken off again
    // before the run returns. Each call replaces the list: [a] followed by [b] leaves [b].
    engine->onUnreachableSelections = [&unreachableDuringRun, previousHook](const QStringList& paths) {
        unreachableDuringRun = paths;
        if (previousHook) {
            previousHook(paths);
        }
    };

    // The application tells runs apart by the move into done or failed. A run
    // that ends before a pump tick sees it running would report only its end,
    // which reads as a repeat of the previous run's: each run opens with its
    // first state. The pump still starts from the engine's state at launch,
    // so a tick that sees the run indexing only says so once more.
    if (events.stateChanged) {
        events.stateChanged(onlyKind(BackupRunStateDTO::Kind::indexing));
    }
    // The kind the pump compares its first sample with. If the engine still reads idle at launch,
    // ticks that see idle stay silent and do not contradict the indexing event just sent.
    const BackupRunStateDTO::Kind startKind = makeRunStateDTO(*engine).kind;
    // Named: a converted pointer must not be a temporary handed to a coroutine.
    const std::shared_ptr<const BackupRunProgress> progress = engine;
    // The pump holds the clock by reference, which is sound because the task is awaited below
    // before this coroutine ends.
    auto pumpTask = SharedTask<void>::start(
        [progress, events, &clock, isCancelling = options.isCancelling, startKind](CancellationToken token) {
            return pump(progress, events, clock, isCancelling, startKind, token);
        },
        CancellationToken::none());

    ReportedRunResult result;
    try {
        result.summary = co_await engine->run();
    } catch (...) {
        // Only stored here, because a handler cannot contain co_await and the steps below have to
        // run after a failure too.
        result.error = std::current_exception();
    }
    // Restored on both outcomes, so a later run of the same engine does not call into this
    // finished one.
    engine->onUnreachableSelections = previousHook;

    // Cancelling is only a request; awaiting the result is what guarantees that the pump has sent
    // its last event.
    pumpTask.cancel();
    // A token nobody cancels, so the wait itself cannot be cut short.
    const CancellationToken notCancellable;
    try {
        // Whatever the cancelled pump ends with says nothing about the run, so it is dropped.
        co_await pumpTask.result(notCancellable);
    } catch (...) {
    }
    if (events.stateChanged) {
        events.stateChanged(finalState(result, *engine, options));
    }
    // Roots found unreachable before the run belong in the list as well: it replaces the
    // application's one, and leaving them out would clear them there.
    result.reauthorizationList = unionOf(options.unreachableBeforeRun, unreachableDuringRun);
    if (events.selectionsNeedReauthorization) {
        events.selectionsNeedReauthorization(result.reauthorizationList, true);
    }
    co_return result;
}

}  // namespace quillborn
