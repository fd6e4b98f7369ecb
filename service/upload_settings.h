#pragma once

// The user's upload concurrency and speed limit, and the one upload throttle
// of the service, which file-backup and Photos uploads share so that together
// they never exceed its rate. Neither value is stored: both start at their
// defaults with every start of the service until the application sends them.
//
// The throttle's rate, over its life:
//   created                       unlimited, then the effective rate once the
//                                 policy has been read
//   a run starts (policy known)   the effective rate
//   setUploadSpeedLimit           the user's limit as received, until the
//                                 next run start
//
// Main thread only.

#include "api/backup_policy.h"
#include "api/bandwidth_throttle.h"
#include "core/clock.h"
#include "core/log.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quillborn {

class UploadSettings {
public:
    // The account's policy (cached by its owner), nothing when none can be had.
    using PolicySource = std::function<QCoro::Task<std::optional<BackupPolicy>>()>;

    // `clock` paces the throttle and must outlive it.
    UploadSettings(Clock& clock, PolicySource policy, log::Logger log);
    ~UploadSettings();

    qint64 maxConcurrentUploads() const { return maxConcurrentUploads_; }
    // Stores the count clamped to 1…5 and returns what was stored.
    qint64 setMaxConcurrentUploads(qint64 count);

    // 0 or less: no user limit.
    qint64 uploadSpeedLimit() const { return uploadSpeedBytes_; }
    void setUploadSpeedLimit(qint64 bytesPerSecond);

    // The shared throttle, created on first use (unlimited until the policy
    // has been read) and kept for the life of this object.
    std::shared_ptr<BandwidthThrottle> throttleForRun();
    const std::shared_ptr<BandwidthThrottle>& currentThrottle() const { return throttle_; }
    // At a run start with a known policy: the effective rate, when the
    // throttle exists.
    void applyEffectiveRate(const BackupPolicy& policy);

private:
    static QCoro::Task<void> refreshRate(std::weak_ptr<UploadSettings*> self,
                                         std::shared_ptr<BandwidthThrottle> throttle);

    Clock& clock_;
    PolicySource policy_;
    log::Logger log_;
    qint64 maxConcurrentUploads_ = 5;
    qint64 uploadSpeedBytes_ = 0;
    std::shared_ptr<BandwidthThrottle> throttle_;
    // Lets the rate refresh, which may outlive this object, find it.
    std::shared_ptr<UploadSettings*> self_;
};

}  // namespace quillborn
