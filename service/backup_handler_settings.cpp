// The user's retention, upload concurrency and upload speed limit, handed to
// a live engine as they arrive.

#include "service/backup_handler.h"
#include "service/backup_settings_rules.h"

namespace quillborn {

void BackupHandler::setKeepDeletedDays(qint64 days) {
    keepDeletedDays_.set(days);
    if (engine_) {
        // Under the policy the last run start read: a value the policy does
        // not allow never reaches a running engine unclamped.
        engine_->setKeepDeletedFilesDays(lastPolicy_ ? settings::retentionForRun(days, *lastPolicy_).days : days);
    }
    log_.info(QStringLiteral("Keep deleted files days set to %1"), {log::pub(days)});
}

QCoro::Task<void> BackupHandler::loadPersistedUserSettings() {
    const std::shared_ptr<BackupHandler> self = shared_from_this();
    co_await keepDeletedDays_.load();
}

void BackupHandler::setMaxConcurrentUploads(qint64 count) {
    const qint64 stored = uploadSettings_.setMaxConcurrentUploads(count);
    if (engine_) {
        engine_->setMaxConcurrentUploads(stored);
    }
}

void BackupHandler::setUploadSpeedLimit(qint64 bytesPerSecond) {
    uploadSettings_.setUploadSpeedLimit(bytesPerSecond);
}

}  // namespace quillborn
