#pragma once

// Routes one decoded command to the process-wide handler that owns it and
// yields exactly one response; it never throws and keeps no state between
// commands. Its switch names every command case and has no default, so a
// command added without a route does not build (switch warnings are errors
// in this file). A few commands it carries out itself because they touch
// several handlers or none: ping, setMaxConcurrentUploads, setPhotosSettings,
// cancelPhotosBackup, cancelPhotosRestore, getBackupPolicyInfo, getWebUrls
// and prepareForUpdate.
//
// A command whose handler does not exist answers "BackupHandler not
// initialized", "RestoreHandler not initialized" or "Not initialized", except
// the settings the application pushes (speed limits, parallel transfers,
// retention, schedule): they answer ok and change nothing, since the
// application treats them as fire-and-forget and sends them again at its next
// start. Their numbers are not checked here: each handler applies its own rule
// (parallel transfers are clamped to 1-5, everything else is kept as sent).

#include "contract/engine_command.h"
#include "contract/engine_response.h"
#include "core/log.h"
#include "core/shared_task.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace quillborn {

class BackupHandling;
class BackupBrowser;
class RestoreHandling;
class ServiceRoot;

class CommandRouter {
public:
    // The parallelism the upload and download sides accept.
    static constexpr qint64 kMinConcurrentTransfers = 1;
    static constexpr qint64 kMaxConcurrentTransfers = 5;
    // Time for the prepareForUpdate reply to leave before the process ends.
    static constexpr std::chrono::milliseconds kExitDelay{100};

    explicit CommandRouter(ServiceRoot& root);

    QCoro::Task<EngineResponse> handle(EngineCommand command);

    // Commands whose reply is built as JSON bytes instead of a response: a
    // backup's file tree, which may hold millions of entries.
    static bool repliesEncoded(const EngineCommand& command);
    // The reply of such a command: the JSON of the response handle() gives.
    QCoro::Task<QByteArray> handleEncoded(EngineCommand command);

private:
    using BackupCall = std::function<QCoro::Task<EngineResponse>(BackupHandling&)>;
    using RestoreCall = std::function<QCoro::Task<EngineResponse>(RestoreHandling&)>;
    using BrowserCall = std::function<QCoro::Task<EngineResponse>(BackupBrowser&)>;

    // The call on the handler, or the handler's missing-reply when it does not
    // exist. Not coroutines: the handlers' coroutines own their arguments.
    QCoro::Task<EngineResponse> toBackup(const BackupCall& call);
    QCoro::Task<EngineResponse> toBackupSetting(const std::function<void(BackupHandling&)>& apply);
    QCoro::Task<EngineResponse> toRestore(const RestoreCall& call);
    // A pushed setting: applied when the handler exists, ok either way.
    QCoro::Task<EngineResponse> toBackupIfPresent(const std::function<void(BackupHandling&)>& apply);
    QCoro::Task<EngineResponse> toRestoreIfPresent(const std::function<void(RestoreHandling&)>& apply);
    // Browsing serves the restore and is offered when a restore side can be:
    // both databases open.
    QCoro::Task<EngineResponse> toBrowser(const QString& missing, const BrowserCall& call);

    QCoro::Task<EngineResponse> getAuthState();
    // Cancels the task, if any, and replies once it has ended.
    static QCoro::Task<EngineResponse> cancelAndAwait(std::optional<SharedTask<void>> task);
    // Not a coroutine: the handler is used before the reply is awaited only.
    static QCoro::Task<EngineResponse> setPhotosSettings(BackupHandling& backup,
                                                         const command::SetPhotosSettings& request);
    static QCoro::Task<EngineResponse> settingsStored(QCoro::Task<void> store);
    QCoro::Task<EngineResponse> setMaxConcurrentUploads(qint64 count);
    QCoro::Task<EngineResponse> getBackupPolicyInfo();
    QCoro::Task<EngineResponse> getWebUrls();
    QCoro::Task<EngineResponse> prepareForUpdate();

    ServiceRoot& root_;
    log::Logger log_;
};

}  // namespace quillborn
