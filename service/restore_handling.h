#pragma once

// What the service host needs of the restore side (the RestoreHandler). The
// host creates it through ServiceRoot's factory once both databases are
// open and wires its callbacks right then; without it the restore commands
// answer "RestoreHandler not initialized". Browsing the account's backups
// (BackupBrowser) needs no restore handler but is offered under the same
// condition, since it serves the restore.
//
// Main thread only.

#include "contract/engine_command.h"
#include "contract/engine_response.h"
#include "contract/response_records.h"
#include "contract/run_state_records.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace quillborn {

class RestoreHandling {
public:
    virtual ~RestoreHandling() = default;

    virtual void setStateChangedHandler(std::function<void(const RestoreRunStateDTO&)> handler) = 0;
    // Called when a restore released the run lock and a backup was refused
    // meanwhile.
    virtual void setDeferredCatchupHandler(std::function<void()> handler) = 0;
    virtual void onAuthStateChanged(const AuthStateDTO& state) = 0;
    virtual bool hasEngine() const = 0;

    virtual QCoro::Task<EngineResponse> startRestore(command::StartRestore request) = 0;
    virtual QCoro::Task<EngineResponse> cancelRestore() = 0;
    virtual QCoro::Task<EngineResponse> pauseRestore(qint64 durationSeconds) = 0;
    virtual QCoro::Task<EngineResponse> resumeRestore() = 0;
    virtual void setDownloadSpeedLimit(qint64 bytesPerSecond) = 0;
    virtual void setMaxConcurrentDownloads(qint64 count) = 0;
};

}  // namespace quillborn
