// File backup runs (start, pause, resume, cancel), the backup policy and the
// retention period the service keeps for deleted files.

#include "app/daemon_manager.h"

namespace quillborn::app {

QCoro::Task<std::optional<QString>> DaemonManager::startBackup() {
    const EngineCommand start = command::StartBackup{};
    return sendStart(start, "startBackup", "Backup started via daemon");
}

QCoro::Task<void> DaemonManager::pauseBackup(qint64 durationSeconds) {
    const EngineCommand request = command::PauseBackup{.durationSeconds = durationSeconds};
    const QString done = QStringLiteral("Backup pause requested (%1s)").arg(durationSeconds);
    co_await sendAcknowledged(request, "pauseBackup failed: %1", done);
}

QCoro::Task<void> DaemonManager::resumeBackup() {
    const EngineCommand request = command::ResumeBackup{};
    const QString done = QStringLiteral("Backup resume requested");
    co_await sendAcknowledged(request, "resumeBackup failed: %1", done);
}

QCoro::Task<void> DaemonManager::cancelBackup() {
    const EngineCommand request = command::CancelBackup{};
    const QString done = QStringLiteral("Backup cancelled via daemon");
    co_await sendAcknowledged(request, "cancelBackup failed: %1", done);
}

QCoro::Task<void> DaemonManager::refreshBackupPolicyInfo() {
    QPointer<DaemonManager> self(this);
    const EngineCommand query = command::GetBackupPolicyInfo{};
    const std::optional<EngineResponse> reply = co_await sendLogged(query, "refreshBackupPolicyInfo failed: %1");
    if (!self || !reply) {
        co_return;
    }
    const auto* policy = reply->getIf<response::BackupPolicyInfo>();
    if (!policy) {
        co_return;
    }
    const BackupPolicyInfoDTO& dto = policy->value;
    storage_->setAvailableDeleteOptions(dto.availableDeleteDays);
    storage_->setAutoDeleteDefaultEnabled(dto.autoDeleteDefaultEnabled);
    storage_->setAutoDeleteUserCanChange(dto.autoDeleteUserCanChange);

    // Where the user may not choose, the policy's own default applies.
    qint64 fallback = -1;
    if (dto.autoDeleteDefaultEnabled && !dto.availableDeleteDays.isEmpty()) {
        fallback = dto.availableDeleteDays.last();
    }
    const qint64 retention =
        dto.autoDeleteUserCanChange && dto.persistedKeepDeletedDays ? *dto.persistedKeepDeletedDays : fallback;
    // The value came from the service: storing it must not send it back.
    suppressKeepDeletedDaysEcho_ = true;
    setKeepDeletedFilesDays(retention);
    suppressKeepDeletedDaysEcho_ = false;

    if (dto.maxUploadBps > 0) {
        storage_->setPolicyMaxUploadBps(dto.maxUploadBps);
    }
    if (dto.maxDownloadBps > 0) {
        storage_->setPolicyMaxDownloadBps(dto.maxDownloadBps);
    }
}

void DaemonManager::setKeepDeletedFilesDays(qint64 days) {
    if (!storage_->setKeepDeletedFilesDays(days)) {
        return;
    }
    if (!suppressKeepDeletedDaysEcho_) {
        startDetached(sendKeepDeletedDays(days, ++keepDeletedDaysWrites_), QStringLiteral("setKeepDeletedDays"));
    }
}

QCoro::Task<void> DaemonManager::sendKeepDeletedDays(qint64 days, quint64 write) {
    QPointer<DaemonManager> self(this);
    const EngineCommand command = command::SetKeepDeletedDays{.days = days};
    const std::optional<EngineResponse> reply = co_await sendLogged(command, "setKeepDeletedDays failed: %1");
    // The screens showed the new value at once. When the service did not take
    // it, they would go on showing a retention that is not in force: read
    // back what the service keeps, unless a newer choice is on its way.
    if (!self || reply || write != keepDeletedDaysWrites_) {
        co_return;
    }
    co_await refreshBackupPolicyInfo();
}

}  // namespace quillborn::app
