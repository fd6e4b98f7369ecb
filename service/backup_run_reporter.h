#pragma once

// How a file run's states reach the application, independent of the
// transport: the state record of each engine state, the error code of a run
// that ended with an error, and one reported run:
//
//   `indexing` -> start the progress pump (every 250 ms: a working state, or
//   a kind that differs from the last one seen) -> engine.run() -> stop the
//   pump -> the final event (done / idle after a cancel / failed with its
//   code) -> the re-authorisation list (replace = true), also when empty
//
// Every run thus reports a running state before its end, however fast it is.
// The pump is stopped before the final event is sent, so the application may
// see the final `done` twice (a pump tick that saw it, then the end) but
// never a pump event after the final one.

#include "contract/engine_error_code.h"
#include "contract/run_state_records.h"
#include "core/clock.h"
#include "engine/backup_engine.h"
#include "engine/backup_run_progress.h"

#include <qcoro/qcorotask.h>

#include <QStringList>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

// The record of an engine state; `bytes` and `recent` are the run's
// cumulativeBytesUploaded and recentlyCompletedPaths at that moment.
BackupRunStateDTO makeRunStateDTO(const BackupRunState& state, qint64 bytes, const QStringList& recent);
BackupRunStateDTO makeRunStateDTO(const BackupRunProgress& run);

// The one classification of a run's error for the `errorCode` of a state record.
EngineErrorCode engineErrorCode(const std::exception_ptr& error);

// Where the events of a run go (the handler's callbacks, which the host turns
// into IPC events).
struct BackupRunEvents {
    std::function<void(const BackupRunStateDTO&)> stateChanged;
    std::function<void(const QStringList& localPaths, bool replace)> selectionsNeedReauthorization;
};

struct ReportedRunOptions {
    // Selection roots found unreachable before the run started.
    QStringList unreachableBeforeRun;
    // True while a cancel is waiting for the run: the pump stays silent.
    std::function<bool()> isCancelling;
    // True while the network is marked down: a failed run reports `idle`.
    std::function<bool()> pausedForOffline;
};

struct ReportedRunResult {
    std::optional<BackupSummary> summary;  // set when the run returned one
    std::exception_ptr error;              // set when it threw (a cancellation included)
    QStringList reauthorizationList;
};

class BackupRunReporter {
public:
    static constexpr std::chrono::milliseconds pumpInterval{250};

    // Runs the engine once and reports it. Never throws: the outcome is in
    // the result and has been sent as the final event.
    static QCoro::Task<ReportedRunResult> run(std::shared_ptr<BackupEngine> engine, BackupRunEvents events,
                                              Clock& clock, ReportedRunOptions options);
};

}  // namespace quillborn
