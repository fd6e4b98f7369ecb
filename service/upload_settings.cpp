/*
 * Holds the upload limits and the one bandwidth throttle that runs share. throttleForRun() creates
 * the throttle on first use and returns it without waiting for the policy; refreshRate() sets the
 * effective rate once the policy is there. That task can outlive the object, so it reaches it only
 * through a weak pointer to self_, which expires with the object.
 */
#include "service/upload_settings.h"

#include "core/shared_task.h"
#include "service/backup_settings_rules.h"

namespace quillborn {

UploadSettings::UploadSettings(Clock& clock, PolicySource policy, log::Logger log)
    : clock_(clock),
      policy_(std::move(policy)),
      log_(std::move(log)),
      maxConcurrentUploads_(settings::kMaxConcurrentUploads),
      self_(std::make_shared<UploadSettings*>(this)) {}

UploadSettings::~UploadSettings() = default;

// Returns the value actually stored, which differs from count when the rules clamp it.
qint64 UploadSettings::setMaxConcurrentUploads(qint64 count) {
    maxConcurrentUploads_ = settings::clampedConcurrentUploads(count);
    log_.info(QStringLiteral("Max concurrent uploads set to %1"), {log::pub(maxConcurrentUploads_)});
    return maxConcurrentUploads_;
}

void UploadSettings::setUploadSpeedLimit(qint64 bytesPerSecond) {
    // Kept even without a throttle, because refreshRate() and applyEffectiveRate() read it later.
    uploadSpeedBytes_ = bytesPerSecond;
    if (throttle_) {
        throttle_->setRate(bytesPerSecond);
    }
    log_.info(QStringLiteral("Upload speed limit cached at %1 B/s"), {log::pub(bytesPerSecond)});
}

std::shared_ptr<BandwidthThrottle> UploadSettings::throttleForRun() {
    if (throttle_) {
        return throttle_;
    }
    throttle_ = std::make_shared<BandwidthThrottle>(clock_, 0);
    fireAndForget(refreshRate(self_, throttle_), log_, QStringLiteral("upload throttle rate refresh"));
    return throttle_;
}

void UploadSettings::applyEffectiveRate(const BackupPolicy& policy) {
    // Without a throttle nothing is lost: throttleForRun() fetches the policy when it creates one.
    if (throttle_) {
        throttle_->setRate(settings::effectiveUploadRate(uploadSpeedBytes_, policy));
    }
}

QCoro::Task<void> UploadSettings::refreshRate(std::weak_ptr<UploadSettings*> self,
                                              std::shared_ptr<BandwidthThrottle> throttle) {
    PolicySource source;
    {
        // Not held across the wait: holding it would not keep the object alive.
        const std::shared_ptr<UploadSettings*> alive = self.lock();
        if (!alive) {
            co_return;
        }
        // Copied into the coroutine's frame, so the callable survives the wait below even if the
        // settings object does not.
        source = (*alive)->policy_;
    }
    const std::optional<BackupPolicy> policy = co_await source();
    const std::shared_ptr<UploadSettings*> stillAlive = self.lock();
    if (!stillAlive) {
        co_return;
    }
    // The speed limit is read after the wait, so a change made in the meantime counts.
    throttle->setRate(settings::effectiveUploadRate((*stillAlive)->uploadSpeedBytes_, policy));
}

}  // namespace quillborn
