/*
 * Turns one decoded command into a task that yields its reply. handle() has the root set up its
 * shared services, switches on the command's kind, and then calls a handler directly, passes a
 * lambda to one of the to...() helpers or starts a coroutine from further down. The helpers ask
 * the root for the handler at call time and decide what its absence means: a failure text, or ok
 * with nothing applied. handleEncoded() is a second entry that repeats the setup and yields JSON
 * bytes, and callers choose between the two with repliesEncoded().
 */
#include "service/command_router.h"

#include "service/error_text.h"
#include "service/service_log.h"
#include "service/service_root.h"

#include <algorithm>

namespace quillborn {

namespace {

using Kind = EngineCommand::Kind;

const QString kBackupMissing = QStringLiteral("BackupHandler not initialized");
const QString kRestoreMissing = QStringLiteral("RestoreHandler not initialized");
const QString kBrowsingMissing = QStringLiteral("Not initialized");

// Wraps a finished response in a task, so that plain functions can return the same type as the
// coroutines. The parameter is by value and the body never suspends, so the task depends on none
// of the caller's locals.
QCoro::Task<EngineResponse> reply(EngineResponse response) {
    co_return response;
}

QCoro::Task<EngineResponse> failure(const QString& message) {
    const EngineResponse response = EngineResponse::failure(message);
    return reply(response);
}

QCoro::Task<EngineResponse> ok() {
    const EngineResponse response = response::Ok{};
    return reply(response);
}

}  // namespace

CommandRouter::CommandRouter(ServiceRoot& root) : root_(root), log_(serviceLogger("EngineService")) {}

// Not a coroutine: every route hands its own copies of the payload to the
// coroutine it starts.
QCoro::Task<EngineResponse> CommandRouter::handle(EngineCommand command) {
    root_.setUpSharedServices();
    switch (command.kind()) {
    case Kind::ping: {
        const EngineResponse pong =
            response::Pong{.daemonPid = root_.seams().pid, .daemonVersion = root_.seams().daemonVersion};
        return reply(pong);
    }
    case Kind::getAuthState:
        return getAuthState();
    case Kind::startSignIn:
        return root_.authHandler().startSignIn();
    case Kind::signOut:
        return root_.authHandler().signOut();
    case Kind::refreshToken:
        return root_.authHandler().refreshToken();
    case Kind::getRegistrationState:
        return root_.registrationHandler().getRegistrationState();
    case Kind::startRegistration:
        return root_.registrationHandler().startRegistration();
    case Kind::unregisterClient:
        return root_.registrationHandler().unregisterClient();
    case Kind::listSelections:
        return toBackup([](BackupHandling& backup) { return backup.listSelections(); });
    case Kind::addSelection:
        // The capture copies the payload into the closure, but the closure lives only until this
        // return statement ends. The handler's operation must therefore own its arguments before
        // it first suspends; a reference into request would dangle once the task is handed back.
        return toBackup([request = command.as<command::AddSelection>()](BackupHandling& backup) {
            return backup.addSelection(request.localPath, request.bookmarkData);
        });
    case Kind::removeSelection:
        return toBackup([request = command.as<command::RemoveSelection>()](BackupHandling& backup) {
            return backup.removeSelection(request.localPath);
        });
    case Kind::pauseSelection:
        return toBackup([request = command.as<command::PauseSelection>()](BackupHandling& backup) {
            return backup.pauseSelection(request.localPath);
        });
    case Kind::resumeSelection:
        return toBackup([request = command.as<command::ResumeSelection>()](BackupHandling& backup) {
            return backup.resumeSelection(request.localPath);
        });
    case Kind::listInactiveSelections:
        return toBackup([](BackupHandling& backup) { return backup.listInactiveSelections(); });
    case Kind::selectionServerStats:
        return toBackup([request = command.as<command::SelectionServerStats>()](BackupHandling& backup) {
            return backup.selectionServerStats(request.localPath);
        });
    case Kind::startBackup:
        return toBackup([](BackupHandling& backup) { return backup.startManualBackup(); });
    case Kind::cancelBackup:
        return toBackup([](BackupHandling& backup) { return backup.cancelBackup(); });
    case Kind::setBackupAutomationArmed:
        // Uses toBackupSetting rather than toBackupIfPresent, so without a backup handler the
        // caller gets kBackupMissing, whereas setSchedule or setKeepDeletedDays would answer ok in
        // the same state.
        return toBackupSetting([request = command.as<command::SetBackupAutomationArmed>()](BackupHandling& backup) {
            backup.setBackupAutomationArmed(request.armed);
        });
    case Kind::pauseBackup:
        return toBackup([request = command.as<command::PauseBackup>()](BackupHandling& backup) {
            return backup.pauseBackup(request.durationSeconds);
        });
    case Kind::resumeBackup:
        return toBackup([](BackupHandling& backup) { return backup.resumeBackup(); });
    case Kind::startPhotosBackup:
        return toBackup([](BackupHandling& backup) { return backup.startManualPhotosBackup(); });
    case Kind::cancelPhotosBackup:
        // The running pass is looked up when the command arrives. With none running the optional
        // is empty and the reply is ok at once, so cancelling twice does no harm.
        return toBackup([](BackupHandling& backup) {
            const std::optional<SharedTask<void>> pass = backup.currentPhotosTask();
            return cancelAndAwait(pass);
        });
    case Kind::startPhotosRestore:
        // The photos restore belongs to the backup handler, as does its cancellation, so neither
        // depends on the restore handler.
        return toBackup([request = command.as<command::StartPhotosRestore>()](BackupHandling& backup) {
            return backup.startPhotosRestore(request.destinationRoot);
        });
    case Kind::cancelPhotosRestore:
        return toBackup([](BackupHandling& backup) {
            const std::optional<SharedTask<void>> restore = backup.currentPhotosRestoreTask();
            return cancelAndAwait(restore);
        });
    case Kind::getPhotosSettings:
        return toBackup([](BackupHandling& backup) { return backup.getPhotosSettings(); });
    case Kind::setPhotosSettings:
        return toBackup([request = command.as<command::SetPhotosSettings>()](BackupHandling& backup) {
            return setPhotosSettings(backup, request);
        });
    case Kind::getPhotosStatus:
        return toBackup([](BackupHandling& backup) { return backup.getPhotosStatus(); });
    case Kind::getPhotosRestorePreview:
        return toBackup([](BackupHandling& backup) { return backup.getPhotosRestorePreview(); });
    case Kind::listBackupClients:
        // Goes through the same database check as the other browsing commands but reports
        // kRestoreMissing, where those report kBrowsingMissing.
        return toBrowser(kRestoreMissing, [](BackupBrowser& browser) { return browser.listBackupClients(); });
    case Kind::startRestore:
        return toRestore([request = command.as<command::StartRestore>()](RestoreHandling& restore) {
            return restore.startRestore(request);
        });
    case Kind::cancelRestore:
        return toRestore([](RestoreHandling& restore) { return restore.cancelRestore(); });
    case Kind::pauseRestore:
        return toRestore([request = command.as<command::PauseRestore>()](RestoreHandling& restore) {
            return restore.pauseRestore(request.durationSeconds);
        });
    case Kind::resumeRestore:
        return toRestore([](RestoreHandling& restore) { return restore.resumeRestore(); });
    case Kind::setUploadSpeedLimit:
        return toBackupIfPresent([request = command.as<command::SetUploadSpeedLimit>()](BackupHandling& backup) {
            backup.setUploadSpeedLimit(request.bytesPerSecond);
        });
    case Kind::setDownloadSpeedLimit:
        return toRestoreIfPresent([request = command.as<command::SetDownloadSpeedLimit>()](RestoreHandling& restore) {
            restore.setDownloadSpeedLimit(request.bytesPerSecond);
        });
    case Kind::setMaxConcurrentUploads:
        return setMaxConcurrentUploads(command.as<command::SetMaxConcurrentUploads>().count);
    case Kind::getBackupFileTree:
        return toBrowser(kBrowsingMissing,
                         [request = command.as<command::GetBackupFileTree>()](BackupBrowser& browser) {
                             return browser.getBackupFileTree(request.sourceFolderId);
                         });
    case Kind::setKeepDeletedDays:
        return toBackupIfPresent([request = command.as<command::SetKeepDeletedDays>()](BackupHandling& backup) {
            backup.setKeepDeletedDays(request.days);
        });
    case Kind::setSchedule:
        return toBackupIfPresent([request = command.as<command::SetSchedule>()](BackupHandling& backup) {
            backup.setSchedule(request.mode, request.hour, request.weekday);
        });
    case Kind::getStorageInfo:
        return toBrowser(kBrowsingMissing, [](BackupBrowser& browser) { return browser.getStorageInfo(); });
    case Kind::getOtherAccountsLocalState:
        return toBackup([](BackupHandling& backup) { return backup.otherAccountsLocalState(); });
    case Kind::clearOtherAccountsLocalState:
        return toBackup([](BackupHandling& backup) { return backup.clearOtherAccountsLocalState(); });
    case Kind::getBackupPolicyInfo:
        return getBackupPolicyInfo();
    case Kind::getWebUrls:
        return getWebUrls();
    case Kind::prepareForUpdate:
        return prepareForUpdate();
    }
    // Each case above returns, so only a kind value that matches no case gets here. It becomes a
    // failure that names the command, which keeps the promise of one response per command.
    return failure(QStringLiteral("Unknown command ") + command.caseName());
}

QCoro::Task<EngineResponse> CommandRouter::toBackup(const BackupCall& call) {
    BackupHandling* backup = root_.backupHandler();
    if (!backup) {
        return failure(kBackupMissing);
    }
    return call(*backup);
}

QCoro::Task<EngineResponse> CommandRouter::toBackupSetting(const std::function<void(BackupHandling&)>& apply) {
    BackupHandling* backup = root_.backupHandler();
    if (!backup) {
        return failure(kBackupMissing);
    }
    apply(*backup);
    return ok();
}

QCoro::Task<EngineResponse> CommandRouter::toRestore(const RestoreCall& call) {
    RestoreHandling* restore = root_.restoreHandler();
    if (!restore) {
        return failure(kRestoreMissing);
    }
    return call(*restore);
}

// When the handler is absent the value is dropped, not queued: a handler created later does not
// learn of it from here.
QCoro::Task<EngineResponse> CommandRouter::toBackupIfPresent(const std::function<void(BackupHandling&)>& apply) {
    if (BackupHandling* backup = root_.backupHandler()) {
        apply(*backup);
    }
    return ok();
}

QCoro::Task<EngineResponse> CommandRouter::toRestoreIfPresent(const std::function<void(RestoreHandling&)>& apply) {
    if (RestoreHandling* restore = root_.restoreHandler()) {
        apply(*restore);
    }
    return ok();
}

// Has to stay in step with handleEncoded(), which reads the payload as GetBackupFileTree. A second
// kind accepted here alone would reach that conversion with the wrong payload.
bool CommandRouter::repliesEncoded(const EngineCommand& command) {
    return command.kind() == Kind::getBackupFileTree;
}

QCoro::Task<QByteArray> CommandRouter::handleEncoded(EngineCommand command) {
    // Q_ASSERT does nothing in a release build, so the caller must have asked repliesEncoded()
    // first.
    Q_ASSERT(repliesEncoded(command));
    root_.setUpSharedServices();
    if (!root_.openSharedDatabases()) {
        co_return EngineResponse::failure(kBrowsingMissing).encodeJson();
    }
    // The copy lives in this coroutine's frame, so it stays valid for the whole await below even
    // if the browser takes it by reference.
    const QString folderId = command.as<command::GetBackupFileTree>().sourceFolderId;
    co_return co_await root_.backupBrowser().encodedBackupFileTree(folderId);
}

// The browser is asked for only once openSharedDatabases() has succeeded; handleEncoded() keeps
// the same order. The caller supplies the text for the other outcome.
QCoro::Task<EngineResponse> CommandRouter::toBrowser(const QString& missing, const BrowserCall& call) {
    if (!root_.openSharedDatabases()) {
        return failure(missing);
    }
    return call(root_.backupBrowser());
}

QCoro::Task<EngineResponse> CommandRouter::getAuthState() {
    const AuthStateDTO state = co_await root_.authHandler().currentState();
    co_return response::AuthState{state};
}

// Takes the shared task by value, so this frame holds its own handle while it waits, even if the
// handler lets go of its handle meanwhile. An empty or invalid task is skipped and answered ok.
QCoro::Task<EngineResponse> CommandRouter::cancelAndAwait(std::optional<SharedTask<void>> task) {
    if (task && task->isValid()) {
        task->cancel();
        try {
            // This token belongs to the wait, not to the task, and nothing here cancels it, so the
            // wait is not cut short before the task has ended.
            CancellationToken noCancel;
            co_await task->result(noCancel);
        } catch (...) {
            // The task ends in cancellation; its end is all we wait for.
        }
    }
    co_return response::Ok{};
}

QCoro::Task<EngineResponse> CommandRouter::setPhotosSettings(BackupHandling& backup,
                                                             const command::SetPhotosSettings& request) {
    // The mode text is normalised by turning it into the enum and back, so an unknown text is
    // never stored as sent: "skip" stays "skip", while "Skip" and the empty string both become
    // "download".
    const PhotosSettingsDTO settings{.enabled = request.enabled,
                                     .includeHidden = request.includeHidden,
                                     .includeShared = request.includeShared,
                                     .icloudMode = rawValue(icloudModeFromText(request.icloudMode))};
    // The handler is called here, before any suspension; only the task it returns moves on, so
    // settingsStored() needs no reference to the handler or the request.
    QCoro::Task<void> store = backup.storePhotosSettings(settings);
    return settingsStored(std::move(store));
}

// Awaits the store so that ok means the settings were stored. A std::exception becomes a reply
// instead: "disk I/O error" is answered as "setPhotosSettings failed: disk I/O error".
QCoro::Task<EngineResponse> CommandRouter::settingsStored(QCoro::Task<void> store) {
    try {
        co_await std::move(store);
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("setPhotosSettings failed: ") + errorText(error));
    }
    co_return response::Ok{};
}

// One count serves both directions: 0 is applied as 1 and 9 as 5, to uploads first and then to
// downloads. Each side is skipped on its own when its handler is absent, so one may take the value
// without the other.
QCoro::Task<EngineResponse> CommandRouter::setMaxConcurrentUploads(qint64 count) {
    BackupHandling* backup = root_.backupHandler();
    RestoreHandling* restore = root_.restoreHandler();
    // The engines size their worker pools from it: the nearest count in
    // range is taken, and the command never fails.
    const qint64 bounded = std::clamp(count, kMinConcurrentTransfers, kMaxConcurrentTransfers);
    if (backup) {
        backup->setMaxConcurrentUploads(bounded);
    }
    if (restore) {
        restore->setMaxConcurrentDownloads(bounded);
    }
    return ok();
}

QCoro::Task<EngineResponse> CommandRouter::getBackupPolicyInfo() {
    std::optional<qint64> keepDeletedDays;
    // The retention choice is read before the await below, so no handler pointer is carried across
    // a suspension.
    if (BackupHandling* backup = root_.backupHandler()) {
        keepDeletedDays = backup->cachedKeepDeletedDays();
    }
    const std::optional<BackupPolicy> policy = co_await root_.policyHandler().currentPolicy();
    if (!policy) {
        co_return response::BackupPolicyInfo{BackupPolicyInfoDTO::fallback(keepDeletedDays)};
    }
    BackupPolicyInfoDTO info = BackupPolicyInfoDTO::fallback(keepDeletedDays);
    // The list starts with the fallback's days, so it is emptied before the policy's are added;
    // otherwise both sets would be offered. A policy with no options thus gives an empty list, not
    // the fallback's.
    info.availableDeleteDays.clear();
    for (int days : policy->availableDeleteOptions) {
        info.availableDeleteDays.append(days);
    }
    info.autoDeleteDefaultEnabled = policy->autoDeleteDefaultEnabled;
    info.autoDeleteUserCanChange = policy->autoDeleteUserCanChange;
    info.maxUploadBps = policy->maxUploadSpeedBps;
    info.maxDownloadBps = policy->maxDownloadSpeedBps;
    co_return response::BackupPolicyInfo{info};
}

// When no addresses are available the reply is still webUrls, holding a default-constructed DTO,
// so the caller gets no failure.
QCoro::Task<EngineResponse> CommandRouter::getWebUrls() {
    const std::optional<WebUrlsDTO> urls = co_await root_.webUrlsHandler().getWebUrls();
    co_return response::WebUrls{urls.value_or(WebUrlsDTO{})};
}

QCoro::Task<EngineResponse> CommandRouter::prepareForUpdate() {
    log_.info("prepareForUpdate received — checkpointing and exiting for bundle swap");
    ServiceRoot* root = &root_;
    // Awaited before the exit is scheduled, so the delay does not start running while the runs are
    // still being stopped.
    co_await root->stopRuns();
    auto exitProcess = root->seams().exitProcess;
    Clock* clock = &root->clock();
    // The lambda captures nothing on purpose: the closure is destroyed when prepareForUpdate()
    // returns, while its coroutine is still asleep, and captures would go with it. Parameters are
    // copied into the coroutine's frame and survive. The clock is passed as a pointer, so it must
    // outlive the sleep.
    auto exitSoon = [](Clock* clock, std::function<void(int)> exitProcess) -> QCoro::Task<void> {
        const std::chrono::nanoseconds delay = kExitDelay;
        CancellationToken noCancel;
        co_await clock->sleep(delay, noCancel);
        exitProcess(0);
    };
    // Started but not awaited: waiting here would hold the reply back until after exitProcess(0).
    // The reply and the exit delay now run side by side, which gives the reply kExitDelay to get
    // out.
    fireAndForget(exitSoon(clock, exitProcess), log_, QStringLiteral("exit for update"));
    co_return response::Ok{};
}

}  // namespace quillborn
