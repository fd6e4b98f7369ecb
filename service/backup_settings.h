#pragma once

// The user's settings on the backup side: the retention of deleted files
// (the one stored across restarts), the upload concurrency and speed limit
// with the service's one upload throttle, and the retention under the policy
// that the last run start read. A change reaches a live engine at once.
//
// Main thread only.

#include "api/backup_policy.h"
#include "core/shared_task.h"
#include "engine/backup_engine.h"
#include "service/backup_side.h"
#include "service/keep_deleted_days.h"
#include "service/upload_settings.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quillborn {

class BackupSettings {
public:
    explicit BackupSettings(BackupSide& side);

    // The engine a change reaches at once, when there is one.
    void setLiveEngine(std::function<BackupEngine*()> liveEngine) { liveEngine_ = std::move(liveEngine); }

    QCoro::Task<void> loadPersisted();
    void setKeepDeletedDays(qint64 days);
    void setMaxConcurrentUploads(qint64 count);
    void setUploadSpeedLimit(qint64 bytesPerSecond);

    // −1 never delete, 0 at once, n days; nothing until set or loaded.
    std::optional<qint64> keepDeletedDays() const { return keepDeletedDays_.value(); }
    const SharedTask<void>& lastKeepDeletedDaysWrite() const { return keepDeletedDays_.lastWrite(); }
    UploadSettings& upload() { return upload_; }
    const UploadSettings& upload() const { return upload_; }

    // Gives a new engine the settings as they stand: the shared throttle (at
    // the user's limit until the next run start applies the policy's cap),
    // the upload concurrency and the retention when known.
    void configure(BackupEngine& engine);
    // At a run start with the account's policy: the retention clamped into
    // the policy's options (logged once per situation) and the throttle's
    // effective rate. The policy is kept for retentions sent during the run.
    void applyPolicyAtRunStart(const BackupPolicy& policy, BackupEngine& engine);

private:
    BackupSide& side_;
    std::function<BackupEngine*()> liveEngine_;
    KeepDeletedDaysSetting keepDeletedDays_;
    UploadSettings upload_;
    // The policy the last run start read (clamps a retention sent mid-run).
    std::optional<BackupPolicy> lastPolicy_;
    std::optional<QString> lastLoggedRetentionClamp_;
};

}  // namespace quillborn
