#pragma once

// Runs one decoded command against the process-wide handlers and yields
// exactly one response; it never throws. It keeps no state between commands.
// A few commands it carries out itself because they touch several handlers
// or none: ping, setMaxConcurrentUploads, setPhotosSettings,
// cancelPhotosBackup, cancelPhotosRestore, getBackupPolicyInfo, getWebUrls
// and prepareForUpdate.
//
// A command whose handler does not exist answers "BackupHandler not
// initialized", "RestoreHandler not initialized" or "Not initialized"; that
// includes the settings commands, which must not report a setting as taken
// when nothing could take it.

#include "contract/engine_command.h"
#include "contract/engine_response.h"
#include "core/log.h"

#include <qcoro/qcorotask.h>

#include <chrono>

namespace quillborn {

class EngineServices;

class CommandDispatcher {
public:
    // The parallelism the upload and download sides accept.
    static constexpr qint64 kMinConcurrentTransfers = 1;
    static constexpr qint64 kMaxConcurrentTransfers = 5;
    // Time for the prepareForUpdate reply to leave before the process ends.
    static constexpr std::chrono::milliseconds kExitDelay{100};

    explicit CommandDispatcher(EngineServices& services);

    QCoro::Task<EngineResponse> handle(EngineCommand command);

private:
    QCoro::Task<EngineResponse> handleBackupCommand(EngineCommand command);
    QCoro::Task<EngineResponse> handleRestoreCommand(EngineCommand command);
    QCoro::Task<EngineResponse> cancelPhotosTask(bool restore);
    QCoro::Task<EngineResponse> setPhotosSettings(command::SetPhotosSettings request);
    EngineResponse setMaxConcurrentUploads(qint64 count);
    QCoro::Task<EngineResponse> getBackupPolicyInfo();
    QCoro::Task<EngineResponse> getWebUrls();
    QCoro::Task<EngineResponse> prepareForUpdate();

    EngineServices& services_;
    log::Logger log_;
};

}  // namespace quillborn
