#pragma once

// The seven selection commands: the folders the user picked, their pause and
// removal, and what the server holds of each. A change is published to the
// application and reloads the file watcher.
//
// Main thread only; a member of the handler (backup_side.h).

#include "service/backup_runs.h"
#include "service/backup_settings.h"
#include "service/backup_side.h"
#include "service/backup_triggers.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quillborn {

class BackupSelections {
public:
    BackupSelections(BackupSide& side, BackupRuns& runs, BackupSettings& settings, BackupTriggers& triggers);

    QCoro::Task<EngineResponse> listSelections();
    QCoro::Task<EngineResponse> addSelection(QString localPath, std::optional<QByteArray> bookmarkData);
    QCoro::Task<EngineResponse> removeSelection(QString localPath);
    QCoro::Task<EngineResponse> pauseSelection(QString localPath);
    QCoro::Task<EngineResponse> resumeSelection(QString localPath);
    QCoro::Task<EngineResponse> listInactiveSelections();
    QCoro::Task<EngineResponse> selectionServerStats(QString localPath);

private:
    QCoro::Task<EngineResponse> changeSelection(const char* what, const char* failurePrefix,
                                                std::function<QCoro::Task<void>(QString clientId)> change);

    BackupSide& side_;
    BackupRuns& runs_;
    BackupSettings& settings_;
    BackupTriggers& triggers_;
};

}  // namespace quillborn
