#pragma once

// The restore handler's pure parts: the state records the application sees
// (one per engine state, the finished run, the run that failed), the error
// code of the error that ended a run, and the download rate a restore runs
// at under the account's policy.

#include "contract/engine_error_code.h"
#include "contract/run_state_records.h"
#include "restore/restore_engine_types.h"

#include <QString>
#include <QStringList>
#include <exception>
#include <optional>

namespace quillborn {

// What the handler knows beside the engine's state when it builds a record.
struct RestoreProgressContext {
    std::optional<QString> destinationRoot;
    qint64 bytesDownloaded = 0;
    QStringList recentlyCompletedPaths;
};

RestoreRunStateDTO makeRestoreStateDTO(const RestoreEngineState& state, const RestoreProgressContext& context);
RestoreRunStateDTO makeRestoreDoneStateDTO(const RestoreSummary& summary);
// The record of a run that ended with `error`: its code, and its text only
// when the code says nothing more specific.
RestoreRunStateDTO makeRestoreRunFailureDTO(const std::exception_ptr& error);
EngineErrorCode restoreErrorCode(const std::exception_ptr& error);

// Bytes per second for the download throttle (0: unlimited). The policy's
// cap (in bits per second, 0 or absent: none) is never lifted by the user's
// limit (bytes per second, 0 or less: none); the smaller of the two wins.
qint64 effectiveDownloadRate(std::optional<qint64> policyMaxDownloadBps, qint64 userLimitBytes);

// Parallel file downloads of a restore: 1 to 5.
int boundedConcurrentDownloads(qint64 count);

}  // namespace quillborn
