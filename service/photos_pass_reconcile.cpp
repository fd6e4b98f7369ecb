// After a completed Photos pass: the presence reconcile of what the pass saw
// and, once assets were forgotten, the clean-up of the server bytes nothing
// uses any more. Both are cautious by default (a dry run, no clean-up) and
// never end the pass with an error.

#include "persistence/photos_storage.h"
#include "photos/photos_failure_rules.h"
#include "photos/photos_orphan_cleanup.h"
#include "service/photos_pass_context.h"
#include "service/photos_passes.h"

namespace quillborn {

// The clean-up is given this token instead of one belonging to the pass, so a cancel of the pass
// does not reach it that way.
static const CancellationToken reconcileNotCancellable;

namespace {

const QString kFinalizeKey = QStringLiteral("photos.reconcileFinalize");
const QString kCleanUpKey = QStringLiteral("photos.reconcileGCBytes");
// 604,800 s are seven days. This works together with kRequiredMissingPasses: three passes within
// an hour forget nothing, and neither does a single miss that is a week old.
constexpr double kFinalizeGraceSeconds = 604'800;
constexpr qint64 kRequiredMissingPasses = 3;
// This and the next two limits are handed to the gate, which guards against a sudden change being
// taken for deletions. As a scale, 0.2 of a baseline of 1,000 assets is 200.
constexpr double kMaxDropFraction = 0.2;
constexpr qint64 kAbsoluteFloor = 50;
constexpr double kMaxChurnRatio = 0.5;

// What decides whether the pass's observation may change the stored presence
// records: a complete, fully authorised enumeration without a suspicious
// drop or churn. Only completed passes are reconciled.
PhotosReconcileGateInput reconcileGate(const PhotosReconcileObservation& observation, bool fullyAuthorized,
                                       bool hiddenInclusive, std::optional<qint64> lastTrustedCount) {
    PhotosReconcileGateInput gate;
    gate.cancelled = false;
    gate.enumerationCompleted = observation.enumerationCompleted;
    gate.fullyAuthorized = fullyAuthorized;
    gate.hiddenInclusive = hiddenInclusive;
    gate.enumeratedCount = observation.enumeratedCount;
    // May be empty and is passed on as such, so that the gate can tell a missing baseline from a
    // baseline of zero assets.
    gate.lastTrustedCount = lastTrustedCount;
    gate.localIdChurnRatio = observation.localIdChurnRatio();
    gate.maxDropFraction = kMaxDropFraction;
    gate.absoluteFloor = kAbsoluteFloor;
    gate.maxChurnRatio = kMaxChurnRatio;
    return gate;
}

}  // namespace

QCoro::Task<std::optional<PhotosReconcileReport>> PhotosPasses::reconcilePhotos(PhotosReconcileObservation observation,
                                                                                QString clientId, bool fullyAuthorized,
                                                                                bool hiddenInclusive) {
    // Keeps the owner alive across the waits below, as this and side_ are used again after each of
    // them.
    const std::shared_ptr<void> alive = side_.keepAlive();
    const QString finalizeKey = kFinalizeKey;
    const bool finalize = co_await userSettingIsOn(finalizeKey);

    std::optional<qint64> lastTrustedCount;
    std::exception_ptr error;
    try {
        lastTrustedCount = co_await side_.seams.stateDB->photosLastTrustedCount();
    } catch (...) {
        error = std::current_exception();
    }
    // An empty result makes reconcileAndCleanUp() stop, so without a readable baseline no record
    // is changed and no byte is deleted.
    if (error) {
        side_.log.error(QStringLiteral("Photos reconcile errored: %1"), {log::pub(photosErrorDescription(error))});
        co_return std::nullopt;
    }

    const PhotosReconcileGateInput gate =
        reconcileGate(observation, fullyAuthorized, hiddenInclusive, lastTrustedCount);
    const QSet<QString> present = observation.presentAssetKeys;
    const double grace = kFinalizeGraceSeconds;
    const qint64 requiredPasses = kRequiredMissingPasses;
    const QDateTime now = side_.seams.clock->now();
    PhotosReconcileReport report;
    try {
        report = co_await side_.seams.stateDB->reconcilePhotos(clientId, present, gate, grace, requiredPasses, now,
                                                               finalize);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        side_.log.error(QStringLiteral("Photos reconcile errored: %1"), {log::pub(photosErrorDescription(error))});
        co_return std::nullopt;
    }

    // A skipped reconcile is a result and not an error: the report still goes back to the caller.
    // The log gives the figures behind the decision, with −1 for a missing baseline.
    if (report.skipped) {
        side_.log.info(QStringLiteral("Photos reconcile skipped: %1 — enumerated %2, baseline %3, churn %4"),
                       {log::pub(rawValue(*report.skipped)), log::pub(observation.enumeratedCount),
                        log::pub(lastTrustedCount.value_or(-1)), log::pub(gate.localIdChurnRatio)});
    } else {
        side_.log.info(QStringLiteral("Photos reconcile (%1): %2 missing, %3 reappeared, %4 candidates, %5 finalized, "
                                      "%6 orphaned bytes"),
                       {log::pub(finalize ? QStringLiteral("finalize") : QStringLiteral("dry-run")),
                        log::pub(report.markedMissing), log::pub(report.reappearedCleared),
                        log::pub(qint64(report.finalizeCandidates.size())), log::pub(qint64(report.finalized.size())),
                        log::pub(qint64(report.orphanedServerBytes.size()))});
    }
    co_return report;
}

QCoro::Task<void> PhotosPasses::collectOrphanedPhotoBytes(QList<PhotoOrphanByte> orphans,
                                                          std::shared_ptr<FilesAPI> files, QString clientId,
                                                          QString rootFolderId) {
    const std::shared_ptr<StateDB> stateDB = side_.seams.stateDB;
    // The member has the same name as the free function, so the call must be qualified; otherwise
    // the lookup would stop at the member.
    co_await ::quillborn::collectOrphanedPhotoBytes(orphans, files, stateDB, clientId, rootFolderId,
                                                    reconcileNotCancellable);
}

QCoro::Task<void> PhotosPasses::reconcileAndCleanUp(std::shared_ptr<PhotosPassContext> pass) {
    const std::shared_ptr<void> alive = side_.keepAlive();
    // The coordinator observes only an enumeration that ran to its end.
    if (!pass->reconcileEnabled || !pass->observationCell) {
        co_return;
    }
    // Copied out of the context, so a change made to it during a wait does not reach this
    // reconcile.
    const PhotosReconcileObservation observation = *pass->observationCell;
    const QString clientId = pass->clientId;
    // Any status but authorized counts as incomplete access, because photos withheld by the
    // platform would look as if they had vanished.
    const bool fullyAuthorized = pass->authorizationStatus == platform::PhotoAuthorizationStatus::authorized;
    const bool hiddenInclusive = pass->settings.includeHidden;
    const std::optional<PhotosReconcileReport> report =
        co_await reconcilePhotos(observation, clientId, fullyAuthorized, hiddenInclusive);
    if (!report) {
        co_return;
    }

    // The server's manifest must stop listing forgotten assets before any of
    // their bytes go: a restore from it would otherwise miss files.
    bool cleanUpAllowed = true;
    // With nothing finalized there is no entry to drop from the manifest. The write is then left
    // out and the clean-up stays allowed, since the report may still list orphaned bytes.
    if (!report->finalized.isEmpty()) {
        const QDateTime now = side_.seams.clock->now();
        std::exception_ptr error;
        try {
            co_await pass->manifestWriter->writeIfChanged(now);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            side_.log.error(QStringLiteral("Photos GC skipped — manifest refresh after finalize failed: %1"),
                            {log::pub(photosErrorDescription(error))});
            // Holds back the deletion only; the finalized assets are not brought back here.
            cleanUpAllowed = false;
        }
    }

    std::optional<QString> cleanUpSetting;
    const QString cleanUpKey = kCleanUpKey;
    try {
        cleanUpSetting = co_await side_.seams.stateDB->userSetting(cleanUpKey);
    } catch (...) {
        // A switch that cannot be read counts as off, so a failing database never leads to a
        // deletion.
        co_return;
    }
    // Deleting takes all three: the setting is exactly 1, the manifest is up to date, and there
    // are orphans. An unset value compares unequal to 1, which makes no clean-up the default; a
    // stored "true" would leave it off as well.
    if (cleanUpSetting != QStringLiteral("1") || !cleanUpAllowed || report->orphanedServerBytes.isEmpty()) {
        co_return;
    }
    const QList<PhotoOrphanByte> orphans = report->orphanedServerBytes;
    // Built over the pass's own client, and only once it is certain that something is to be
    // deleted.
    const std::shared_ptr<FilesAPI> files = std::make_shared<FilesAPI>(pass->apiClient);
    const QString rootFolderId = pass->rootFolderId;
    co_await collectOrphanedPhotoBytes(orphans, files, clientId, rootFolderId);
}

}  // namespace quillborn
