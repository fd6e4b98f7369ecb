/*
 * Keeps the retention, upload concurrency and speed limit and passes them on to backup engines. A
 * setter stores its value first; retention and concurrency then go to the live engine if there is
 * one, while the speed limit goes to the upload settings alone. A new engine gets the stored
 * values through configure, and applyPolicyAtRunStart later replaces its retention with the
 * clamped one and remembers the policy for changes that follow.
 */
#include "service/backup_settings.h"

#include "service/backup_settings_rules.h"

namespace quillborn {

BackupSettings::BackupSettings(BackupSide& side)
    : side_(side),
      keepDeletedDays_(side.seams.stateDB, side.log),
      upload_(
          *side.seams.clock, [policy = side.seams.policy] { return policy->currentPolicy(); }, side.log) {}

QCoro::Task<void> BackupSettings::loadPersisted() {
    const std::shared_ptr<void> alive = side_.keepAlive();
    co_await keepDeletedDays_.load();
}

void BackupSettings::setKeepDeletedDays(qint64 days) {
    keepDeletedDays_.set(days);
    if (BackupEngine* engine = liveEngine_ ? liveEngine_() : nullptr) {
        // Under the policy the last run start read: a value the policy does
        // not allow never reaches a running engine unclamped.
        engine->setKeepDeletedFilesDays(lastPolicy_ ? settings::retentionForRun(days, *lastPolicy_).days : days);
    }
    side_.log.info(QStringLiteral("Keep deleted files days set to %1"), {log::pub(days)});
}

void BackupSettings::setMaxConcurrentUploads(qint64 count) {
    // The engine gets the count that was kept, not the one asked for: a request for 12 still ends
    // in at most five parallel uploads.
    const qint64 stored = upload_.setMaxConcurrentUploads(count);
    if (BackupEngine* engine = liveEngine_ ? liveEngine_() : nullptr) {
        engine->setMaxConcurrentUploads(stored);
    }
}

void BackupSettings::setUploadSpeedLimit(qint64 bytesPerSecond) {
    upload_.setUploadSpeedLimit(bytesPerSecond);
}

void BackupSettings::configure(BackupEngine& engine) {
    const std::shared_ptr<BandwidthThrottle> throttle = upload_.throttleForRun();
    // A limit of 0 or less sets no rate here.
    if (upload_.uploadSpeedLimit() > 0) {
        throttle->setRate(upload_.uploadSpeedLimit());
    }
    engine.setUploadThrottle(throttle);
    engine.setMaxConcurrentUploads(upload_.maxConcurrentUploads());
    if (const std::optional<qint64> days = keepDeletedDays_.value()) {
        engine.setKeepDeletedFilesDays(*days);
    }
}

void BackupSettings::applyPolicyAtRunStart(const BackupPolicy& policy, BackupEngine& engine) {
    lastPolicy_ = policy;
    const settings::RetentionForRun retention = settings::retentionForRun(keepDeletedDays_.value(), policy);
    // The key identifies the situation, so repeated runs stay silent until it changes. The part
    // after "->" lists the policy's options for the message.
    if (retention.clampKey && retention.clampKey != lastLoggedRetentionClamp_) {
        lastLoggedRetentionClamp_ = retention.clampKey;
        const QString options = retention.clampKey->section(QStringLiteral("->"), 1);
        side_.log.notice(QStringLiteral("keepDeletedFilesDays=%1 is not among the policy's options %2; clamping UP "
                                        "to %3 (keep longest). Re-pick the value in Inställningar to clear this. "
                                        "Logged once per situation."),
                         {log::pub(keepDeletedDays_.value().value_or(0)), log::pub(options), log::pub(retention.days)});
    }
    engine.setKeepDeletedFilesDays(retention.days);
    upload_.applyEffectiveRate(policy);
}

}  // namespace quillborn
