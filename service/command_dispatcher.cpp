/*
 * Turns an engine command into one response by calling the service that does the work. handle()
 * has the shared services set up and refuses a setting out of range; it then answers some kinds
 * through the sign-in, registration, policy and web address services and passes the others to
 * handleRestoreCommand() or handleBackupCommand(). The backup branch checks that its handler
 * exists, and cancelPhotosTask() and setPhotosSettings() rely on that check. Handlers are looked
 * up again for each command, not remembered here.
 */
#include "service/command_dispatcher.h"

#include "service/engine_services.h"
#include "service/error_text.h"
#include "service/service_log.h"
#include "service/setting_checks.h"

#include <algorithm>

namespace quillborn {

namespace {

using Kind = EngineCommand::Kind;

const QString kBackupMissing = QStringLiteral("BackupHandler not initialized");
const QString kRestoreMissing = QStringLiteral("RestoreHandler not initialized");
// Used for the file tree and the storage information; listing the backup clients answers with the
// restore text instead.
const QString kBrowsingMissing = QStringLiteral("Not initialized");

}  // namespace

CommandDispatcher::CommandDispatcher(EngineServices& services)
    : services_(services), log_(serviceLogger("EngineService")) {}

// The command is taken by value, so the coroutine's frame owns it and its payload stays valid
// while a handler is suspended.
QCoro::Task<EngineResponse> CommandDispatcher::handle(EngineCommand command) {
    // Runs for every command, even a ping, so it must tolerate being called again.
    services_.setUpSharedServices();
    // Comes before the switch, so a refused value reaches no handler.
    if (std::optional<QString> refused = settingOutOfRange(command)) {
        co_return EngineResponse::failure(*refused);
    }
    switch (command.kind()) {
    case Kind::ping:
        co_return response::Pong{.daemonPid = services_.seams().pid, .daemonVersion = services_.seams().daemonVersion};
    case Kind::getAuthState: {
        const AuthStateDTO state = co_await services_.authHandler().currentState();
        co_return response::AuthState{state};
    }
    case Kind::startSignIn:
        co_return co_await services_.authHandler().startSignIn();
    case Kind::signOut:
        co_return co_await services_.authHandler().signOut();
    case Kind::refreshToken:
        co_return co_await services_.authHandler().refreshToken();
    case Kind::getRegistrationState:
        co_return co_await services_.registrationHandler().getRegistrationState();
    case Kind::startRegistration:
        co_return co_await services_.registrationHandler().startRegistration();
    case Kind::unregisterClient:
        co_return co_await services_.registrationHandler().unregisterClient();
    // These kinds share one branch because they depend on the restore side or its databases; the
    // backup handler may be missing.
    case Kind::listBackupClients:
    case Kind::getBackupFileTree:
    case Kind::getStorageInfo:
    case Kind::startRestore:
    case Kind::cancelRestore:
    case Kind::pauseRestore:
    case Kind::resumeRestore:
    case Kind::setDownloadSpeedLimit:
        co_return co_await handleRestoreCommand(command);
    // Answered here and not in the backup branch, because the number also goes to the restore side
    // and must work without a backup handler.
    case Kind::setMaxConcurrentUploads:
        co_return setMaxConcurrentUploads(command.as<command::SetMaxConcurrentUploads>().count);
    case Kind::getBackupPolicyInfo:
        co_return co_await getBackupPolicyInfo();
    case Kind::getWebUrls:
        co_return co_await getWebUrls();
    case Kind::prepareForUpdate:
        co_return co_await prepareForUpdate();
    // Every kind not listed above lands here. A new kind without a case in either switch therefore
    // ends as "Unhandled command", or as the missing-handler text when there is no backup handler.
    default:
        co_return co_await handleBackupCommand(command);
    }
}

QCoro::Task<EngineResponse> CommandDispatcher::handleBackupCommand(EngineCommand command) {
    BackupHandling* backup = services_.backupHandler();
    // The cases below, and the two Photos helpers they call, use the pointer without another
    // check.
    if (!backup) {
        co_return EngineResponse::failure(kBackupMissing);
    }
    switch (command.kind()) {
    case Kind::listSelections:
        co_return co_await backup->listSelections();
    case Kind::addSelection: {
        const auto& request = command.as<command::AddSelection>();
        co_return co_await backup->addSelection(request.localPath, request.bookmarkData);
    }
    case Kind::removeSelection:
        co_return co_await backup->removeSelection(command.as<command::RemoveSelection>().localPath);
    case Kind::pauseSelection:
        co_return co_await backup->pauseSelection(command.as<command::PauseSelection>().localPath);
    case Kind::resumeSelection:
        co_return co_await backup->resumeSelection(command.as<command::ResumeSelection>().localPath);
    case Kind::listInactiveSelections:
        co_return co_await backup->listInactiveSelections();
    case Kind::selectionServerStats:
        co_return co_await backup->selectionServerStats(command.as<command::SelectionServerStats>().localPath);
    case Kind::startBackup:
        co_return co_await backup->startManualBackup();
    case Kind::cancelBackup:
        co_return co_await backup->cancelBackup();
    case Kind::setBackupAutomationArmed:
        // This setter returns nothing to wait for, so Ok means that the call was made, not that
        // any backup has started.
        backup->setBackupAutomationArmed(command.as<command::SetBackupAutomationArmed>().armed);
        co_return response::Ok{};
    case Kind::pauseBackup:
        co_return co_await backup->pauseBackup(command.as<command::PauseBackup>().durationSeconds);
    case Kind::resumeBackup:
        co_return co_await backup->resumeBackup();
    case Kind::startPhotosBackup:
        co_return co_await backup->startManualPhotosBackup();
    case Kind::cancelPhotosBackup:
        // The flag picks the task to cancel: false for the Photos backup, true for the Photos
        // restore.
        co_return co_await cancelPhotosTask(false);
    case Kind::startPhotosRestore:
        co_return co_await backup->startPhotosRestore(command.as<command::StartPhotosRestore>().destinationRoot);
    case Kind::cancelPhotosRestore:
        co_return co_await cancelPhotosTask(true);
    case Kind::getPhotosSettings:
        co_return co_await backup->getPhotosSettings();
    case Kind::setPhotosSettings:
        co_return co_await setPhotosSettings(command.as<command::SetPhotosSettings>());
    case Kind::getPhotosStatus:
        co_return co_await backup->getPhotosStatus();
    case Kind::getPhotosRestorePreview:
        co_return co_await backup->getPhotosRestorePreview();
    case Kind::setUploadSpeedLimit:
        backup->setUploadSpeedLimit(command.as<command::SetUploadSpeedLimit>().bytesPerSecond);
        co_return response::Ok{};
    case Kind::setKeepDeletedDays:
        backup->setKeepDeletedDays(command.as<command::SetKeepDeletedDays>().days);
        co_return response::Ok{};
    case Kind::setSchedule: {
        const auto& request = command.as<command::SetSchedule>();
        backup->setSchedule(request.mode, request.hour, request.weekday);
        co_return response::Ok{};
    }
    case Kind::getOtherAccountsLocalState:
        co_return co_await backup->otherAccountsLocalState();
    case Kind::clearOtherAccountsLocalState:
        co_return co_await backup->clearOtherAccountsLocalState();
    default:
        co_return EngineResponse::failure(QStringLiteral("Unhandled command ") + command.caseName());
    }
}

// Works in two steps: the browsing kinds need only the databases and are answered first, the
// others need the restore handler itself. The handler's absence must not be reported before the
// browsing kinds have had their turn.
QCoro::Task<EngineResponse> CommandDispatcher::handleRestoreCommand(EngineCommand command) {
    RestoreHandling* restore = services_.restoreHandler();
    // Browsing serves the restore and is offered when a restore side can be:
    // both databases open.
    const bool restoreSidePossible = services_.openSharedDatabases() != nullptr;
    switch (command.kind()) {
    case Kind::listBackupClients:
        if (!restoreSidePossible) {
            co_return EngineResponse::failure(kRestoreMissing);
        }
        co_return co_await services_.backupBrowser().listBackupClients();
    case Kind::getBackupFileTree:
        if (!restoreSidePossible) {
            co_return EngineResponse::failure(kBrowsingMissing);
        }
        co_return co_await services_.backupBrowser().getBackupFileTree(
            command.as<command::GetBackupFileTree>().sourceFolderId);
    case Kind::getStorageInfo:
        if (!restoreSidePossible) {
            co_return EngineResponse::failure(kBrowsingMissing);
        }
        co_return co_await services_.backupBrowser().getStorageInfo();
    default:
        // Not a browsing kind: go on to the commands that need the handler.
        break;
    }
    if (!restore) {
        co_return EngineResponse::failure(kRestoreMissing);
    }
    switch (command.kind()) {
    case Kind::startRestore:
        co_return co_await restore->startRestore(command.as<command::StartRestore>());
    case Kind::cancelRestore:
        co_return co_await restore->cancelRestore();
    case Kind::pauseRestore:
        co_return co_await restore->pauseRestore(command.as<command::PauseRestore>().durationSeconds);
    case Kind::resumeRestore:
        co_return co_await restore->resumeRestore();
    case Kind::setDownloadSpeedLimit:
        restore->setDownloadSpeedLimit(command.as<command::SetDownloadSpeedLimit>().bytesPerSecond);
        co_return response::Ok{};
    default:
        co_return EngineResponse::failure(QStringLiteral("Unhandled command ") + command.caseName());
    }
}

// Cancels the chosen Photos task and waits until it has ended, so the caller gets Ok only after
// the work has stopped. Without a task there is nothing to stop and the answer is Ok as well. Must
// be called with a backup handler present, as handleBackupCommand() ensures.
QCoro::Task<EngineResponse> CommandDispatcher::cancelPhotosTask(bool restore) {
    BackupHandling* backup = services_.backupHandler();
    // The local copy of the shared task is what gets cancelled and awaited, so both steps concern
    // the same task even if the handler starts another one meanwhile.
    const std::optional<SharedTask<void>> task =
        restore ? backup->currentPhotosRestoreTask() : backup->currentPhotosTask();
    if (task && task->isValid()) {
        task->cancel();
        try {
            // A token that nobody cancels: the wait lasts until the task itself ends.
            CancellationToken noCancel;
            co_await task->result(noCancel);
        } catch (...) {
            // The task ends in cancellation; its end is all we wait for.
        }
    }
    co_return response::Ok{};
}

// Stores all four settings as one value, so a request replaces them together. Relies on the null
// check in handleBackupCommand().
QCoro::Task<EngineResponse> CommandDispatcher::setPhotosSettings(command::SetPhotosSettings request) {
    BackupHandling* backup = services_.backupHandler();
    // The iCloud mode goes from text to a mode and back, so what is stored is the spelling of a
    // known mode rather than the request's own text.
    PhotosSettingsDTO settings{.enabled = request.enabled,
                               .includeHidden = request.includeHidden,
                               .includeShared = request.includeShared,
                               .icloudMode = rawValue(icloudModeFromText(request.icloudMode))};
    try {
        // Awaited inside the try, so a failure while storing becomes a failure response and does
        // not leave the dispatcher as an exception.
        co_await backup->storePhotosSettings(settings);
    } catch (const std::exception& error) {
        co_return EngineResponse::failure(QStringLiteral("setPhotosSettings failed: ") + errorText(error));
    }
    co_return response::Ok{};
}

// Applies one number to both directions: parallel uploads of the backup and parallel downloads of
// the restore. One side is enough for Ok; it fails only when both are missing, and then with the
// backup's text.
EngineResponse CommandDispatcher::setMaxConcurrentUploads(qint64 count) {
    BackupHandling* backup = services_.backupHandler();
    RestoreHandling* restore = services_.restoreHandler();
    if (!backup && !restore) {
        return EngineResponse::failure(kBackupMissing);
    }
    // The engines size their worker pools from it: out-of-range values from
    // a damaged or hostile message must not reach them.
    const qint64 bounded = std::clamp(count, kMinConcurrentTransfers, kMaxConcurrentTransfers);
    if (backup) {
        backup->setMaxConcurrentUploads(bounded);
    }
    if (restore) {
        restore->setMaxConcurrentDownloads(bounded);
    }
    return response::Ok{};
}

// Builds the answer in layers: fallback values first, then the account's policy over them. A
// missing policy is not an error, since the caller still gets the fallback. The user's retention
// is read from the backup handler and stays unset without one.
QCoro::Task<EngineResponse> CommandDispatcher::getBackupPolicyInfo() {
    std::optional<qint64> keepDeletedDays;
    if (BackupHandling* backup = services_.backupHandler()) {
        keepDeletedDays = backup->cachedKeepDeletedDays();
    }
    const std::optional<BackupPolicy> policy = co_await services_.policyHandler().currentPolicy();
    if (!policy) {
        co_return response::BackupPolicyInfo{BackupPolicyInfoDTO::fallback(keepDeletedDays)};
    }
    BackupPolicyInfoDTO info = BackupPolicyInfoDTO::fallback(keepDeletedDays);
    // Emptied first, so that the policy's options replace the fallback's instead of being added to
    // them. A policy without options thus gives an empty list.
    info.availableDeleteDays.clear();
    for (int days : policy->availableDeleteOptions) {
        info.availableDeleteDays.append(days);
    }
    info.autoDeleteDefaultEnabled = policy->autoDeleteDefaultEnabled;
    info.autoDeleteUserCanChange = policy->autoDeleteUserCanChange;
    // Passed on in the policy's own unit, without the division by 8 that the upload throttle
    // needs.
    info.maxUploadBps = policy->maxUploadSpeedBps;
    info.maxDownloadBps = policy->maxDownloadSpeedBps;
    co_return response::BackupPolicyInfo{info};
}

QCoro::Task<EngineResponse> CommandDispatcher::getWebUrls() {
    const std::optional<WebUrlsDTO> urls = co_await services_.webUrlsHandler().getWebUrls();
    // Without addresses the answer is an empty set, not a failure.
    co_return response::WebUrls{urls.value_or(WebUrlsDTO{})};
}

// Brings both sides to rest, then schedules the end of the process and returns. The order matters:
// the checkpoint and the cancelled restore are awaited before the exit is scheduled, so the delay
// does not run while they are still working.
QCoro::Task<EngineResponse> CommandDispatcher::prepareForUpdate() {
    log_.info("prepareForUpdate received — checkpointing and exiting for bundle swap");
    EngineServices* services = &services_;
    if (BackupHandling* backup = services->backupHandler()) {
        co_await backup->checkpointForUpdate();
    }
    // A restore handler without an engine has nothing to cancel, and a missing one is skipped.
    if (RestoreHandling* restore = services->restoreHandler(); restore && restore->hasEngine()) {
        co_await restore->cancelRestore();
    }
    services->networkMonitor().stop();
    auto exitProcess = services->seams().exitProcess;
    Clock* clock = &services->clock();
    // The lambda captures nothing and takes what it needs as parameters, because its coroutine
    // goes on after this function has returned. The frame owns the exit function, but the clock is
    // a plain pointer and must live until the sleep ends.
    auto exitSoon = [](Clock* clock, std::function<void(int)> exitProcess) -> QCoro::Task<void> {
        const std::chrono::nanoseconds delay = kExitDelay;
        CancellationToken noCancel;
        co_await clock->sleep(delay, noCancel);
        exitProcess(0);
    };
    // Not awaited: the process would otherwise end before this coroutine could return its
    // response.
    fireAndForget(exitSoon(clock, exitProcess), log_, QStringLiteral("exit for update"));
    co_return response::Ok{};
}

}  // namespace quillborn
