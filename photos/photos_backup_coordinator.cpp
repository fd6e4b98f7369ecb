/*
 * Drives a backup pass as a chain of coroutines that share one Pass, which carries the callbacks,
 * the counters and the keys found so far. run() prepares it and hands the assets one by one to
 * handleAsset(), which either finishes early or materializes the primary resource and continues in
 * storeAsset(). There resourceStep() stores the primary first and then the other resources, and
 * the asset row follows. After the loop, run() uses the collected keys for the albums and the
 * observation, so those steps must stay behind it.
 */
#include "photos/photos_backup_coordinator.h"

#include "persistence/photos_failure_cleanup.h"
#include "persistence/photos_pass_store.h"
#include "photos/photo_content_hasher.h"
#include "photos/photos_backup_pass.h"
#include "photos/photos_uploaders.h"

namespace quillborn {

using platform::EnumeratedAsset;
using platform::EnumeratedResource;
using platform::PhotoAuthorizationStatus;
using platform::PhotoLibraryError;

namespace {
// Progress of assets that read nothing is thinned to every 50th index.
constexpr qsizetype kCheapProgressEvery = 50;
const QString kSkipMode = QStringLiteral("skip");
}  // namespace

PhotosBackupCoordinator::PhotosBackupCoordinator(std::shared_ptr<platform::PhotoLibraryEnumerating> library,
                                                 std::shared_ptr<PhotoResourceUploading> uploader,
                                                 std::shared_ptr<PhotosPassStore> stateDB, QString clientId,
                                                 Options options, Clock& clock)
    : library_(std::move(library)),
      uploader_(std::move(uploader)),
      stateDB_(std::move(stateDB)),
      clientId_(std::move(clientId)),
      options_(std::move(options)),
      clock_(clock),
      log_(QString::fromUtf8(log::kLibrarySubsystem), QStringLiteral("PhotosBackup")) {}

QDateTime PhotosBackupCoordinator::incompleteAssetDate() {
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
}

QCoro::Task<PhotosBackupSummary> PhotosBackupCoordinator::run(Progress progress, int checkpointEvery,
                                                              Checkpoint checkpoint, Reconcile reconcile,
                                                              CancellationToken cancel) {
    // The helpers below run inside this call, so this one reference covers them.
    const std::shared_ptr<PhotosBackupCoordinator> self = shared_from_this();
    // Checked before the sweep and before any store call, so a refused pass changes nothing.
    const PhotoAuthorizationStatus status = library_->authorizationStatus();
    if (status != PhotoAuthorizationStatus::authorized && status != PhotoAuthorizationStatus::limited) {
        throw PhotoLibraryError::notAuthorized(status);
    }
    Pass pass;
    pass.progress = std::move(progress);
    pass.checkpointEvery = checkpointEvery;
    pass.checkpoint = std::move(checkpoint);
    // Without a reconcile callback, no present keys or unknown identifiers are collected.
    pass.observing = bool(reconcile);
    pass.cancel = cancel;
    pass.startedAt = clock_.now();

    const QString temporaryDirectory =
        options_.temporaryDirectory.isEmpty() ? PhotoTemporaryFiles::directory() : options_.temporaryDirectory;
    // Only one pass runs at a time, so whatever is there was left by a pass that died.
    const int swept = PhotoTemporaryFiles::sweepLeftovers(temporaryDirectory);
    if (swept > 0) {
        log_.notice("Removed %1 leftover temporary Photos files", {log::pub(swept)});
    }
    pass.materializer =
        std::make_unique<PhotoResourceMaterializer>(library_, options_.allowsNetworkAccess, temporaryDirectory);

    const QList<EnumeratedAsset> assets = co_await library_->enumerateAssets(options_.includeHidden, cancel);
    pass.summary.assetsSeen = assets.size();
    // One read answers the reuse test of every asset: each local identifier
    // comes once per pass, so nothing this pass writes changes an answer.
    pass.reuse = co_await stateDB_->photoReuseIndex(clientId_);

    for (qsizetype index = 0; index < assets.size(); ++index) {
        co_await handleAsset(pass, assets[index], index);
    }
    // Reports unconditionally because reportCheap() may have held back the latest counts: with 120
    // reused assets only indexes 0, 50 and 100 report, and this call delivers the final 120.
    report(pass);

    // Built from the whole enumeration, with failed and skipped assets included, so an asset that
    // merely failed in this pass does not count as vanished.
    QSet<QString> enumerated;
    enumerated.reserve(assets.size());
    for (const EnumeratedAsset& asset : assets) {
        enumerated.insert(asset.localIdentifier);
    }
    const std::shared_ptr<PhotosPassStore> stateDB = stateDB_;
    const QString clientId = clientId_;
    const log::Logger logger = log_;
    co_await dropFailureRecordsOfVanishedAssets(stateDB, clientId, enumerated, logger);

    // Members are looked up in assetKeysByLocalIdentifier, which the asset loop fills, so albums
    // can only be captured after it.
    co_await captureAlbums(pass);
    logSummary(pass.summary);
    // Reached only when nothing above has thrown, which is what makes enumerationCompleted true. A
    // failed or cancelled pass ends without calling reconcile, so its partial key set is not
    // delivered.
    if (reconcile) {
        PhotosReconcileObservation observation;
        observation.presentAssetKeys = pass.presentAssetKeys;
        observation.enumeratedCount = assets.size();
        observation.unknownLocalIdCount = pass.unknownLocalIdCount;
        observation.enumerationCompleted = true;
        reconcile(observation);
    }
    const PhotosBackupSummary summary = pass.summary;
    co_return summary;
}

// Tries the cheap outcomes first: a hit in the reuse index, no primary resource, or a remembered
// cloud-only skip each end here without reading resource bytes. Only then is the primary
// materialized and passed to storeAsset().
QCoro::Task<void> PhotosBackupCoordinator::handleAsset(Pass& pass, const EnumeratedAsset& asset, qsizetype index) {
    pass.cancel.throwIfCancelled();
    const QString& localIdentifier = asset.localIdentifier;

    if (const std::optional<QString> reused = pass.reuse.reusableKey(localIdentifier, asset.modificationDate)) {
        pass.assetKeysByLocalIdentifier.insert(localIdentifier, *reused);
        // A reused asset counts as persisted too, so it advances the checkpoint rule like a stored
        // one.
        ++pass.summary.assetsPersisted;
        ++pass.summary.assetsReused;
        if (pass.observing) {
            pass.presentAssetKeys.insert(*reused);
        }
        co_await applyCheckpointRule(pass);
        reportCheap(pass, index);
        co_return;
    }

    // An asset that cannot be reused may still have a key from an earlier pass. It is recorded
    // before the skips and the read below, so an asset that is skipped or fails keeps its place in
    // albums and counts as present. If the asset is stored, storeAsset() replaces the mapping with
    // the newly derived key.
    const std::optional<QString> prior = co_await stateDB_->photoAssetKey(clientId_, localIdentifier);
    if (pass.observing) {
        if (prior) {
            pass.presentAssetKeys.insert(*prior);
        } else {
            ++pass.unknownLocalIdCount;
        }
    }
    if (prior) {
        pass.assetKeysByLocalIdentifier.insert(localIdentifier, *prior);
    }

    const std::optional<EnumeratedResource> primary = asset.primaryResource();
    if (!primary) {
        ++pass.summary.skippedNoPrimaryResource;
        log_.notice("Skipping asset %1 — no primary resource", {log::pub(localIdentifier)});
        reportCheap(pass, index);
        co_return;
    }

    if (!options_.allowsNetworkAccess) {
        bool cached = false;
        try {
            const QDateTime now = clock_.now();
            cached = co_await stateDB_->isCloudOnlySkipCached(clientId_, localIdentifier, asset.modificationDate,
                                                              kSkipMode, options_.cloudOnlySkipTTL, now);
        } catch (const std::exception&) {
            // A failed lookup counts as not cached: the cost is one attempt to read the resource,
            // not a lost asset.
            cached = false;
        }
        if (cached) {
            ++pass.summary.skippedCloudOnly;
            reportCheap(pass, index);
            co_return;
        }
    }

    Asset current{asset, *primary, {}, {}};
    std::exception_ptr readError;
    try {
        current.materialized = co_await pass.materializer->materialize(localIdentifier, primary->role, pass.cancel);
    } catch (...) {
        // Handled after the catch block because C++ does not allow co_await inside a handler.
        // stepError and otherError further down follow the same pattern.
        readError = std::current_exception();
    }
    if (readError) {
        co_await primaryUnreadable(pass, current, readError);
        co_return;
    }
    co_await storeAsset(pass, current);
}

// Stores an asset whose primary is already in a temporary file. The key comes first because every
// resource row carries it. The asset row comes after the other resources because their failures
// decide which modification date it gets, and it is not written at all when the primary's step
// fails.
QCoro::Task<void> PhotosBackupCoordinator::storeAsset(Pass& pass, Asset& current) {
    const EnumeratedAsset& asset = current.asset;
    try {
        // The primary has just been read, so a remembered cloud-only skip no longer applies.
        // Failing to clear it does not stop the backup.
        co_await stateDB_->clearCloudOnlySkip(clientId_, asset.localIdentifier);
    } catch (const std::exception&) {
    }
    current.key = PhotoAssetKey::derive(current.materialized.hash, current.primary.originalFilename, asset.creationDate,
                                        asset.pixelWidth, asset.pixelHeight, current.materialized.byteCount);

    std::exception_ptr stepError;
    bool uploaded = false;
    try {
        uploaded = co_await resourceStep(pass, current.key, current.primary, current.materialized.tempPath,
                                         current.materialized.hash, current.materialized.byteCount);
    } catch (...) {
        stepError = std::current_exception();
    }
    if (stepError) {
        co_await primaryStepFailed(pass, current, stepError);
        co_return;
    }
    // A deduplicated resource never reached the uploader and says nothing about whether uploads
    // work, so only a real upload ends a streak of transient failures.
    if (uploaded) {
        pass.consecutiveTransientFailures = 0;
    }
    pass.assetKeysByLocalIdentifier.insert(asset.localIdentifier, current.key);
    // When the derived key differs from the prior one, the set holds both, since handleAsset() has
    // already added the prior key.
    if (pass.observing) {
        pass.presentAssetKeys.insert(current.key);
    }

    co_await storeOtherResources(pass, current);

    const PhotoAsset row = assetRow(current);
    std::exception_ptr rowError;
    try {
        co_await stateDB_->upsertPhotoAsset(row);
    } catch (...) {
        rowError = std::current_exception();
    }
    // Unlike a failed resource, a failed asset row ends the pass, so the file is removed and the
    // last counts are reported before the error leaves.
    if (rowError) {
        current.removePrimaryFile();
        report(pass);
        std::rethrow_exception(rowError);
    }
    ++pass.summary.assetsPersisted;
    // With a failed resource the asset still counts as persisted, but its failure record must
    // stay.
    if (!current.anyResourceFailed) {
        try {
            co_await stateDB_->clearPhotoAssetFailure(clientId_, asset.localIdentifier);
        } catch (const std::exception&) {
        }
    }
    co_await applyCheckpointRule(pass);
    current.removePrimaryFile();
    report(pass);
}

// Every resource but the primary, each materialized, stored and removed in
// turn; a failed one marks the asset and the others go on.
QCoro::Task<void> PhotosBackupCoordinator::storeOtherResources(Pass& pass, Asset& current) {
    const EnumeratedAsset& asset = current.asset;
    for (const EnumeratedResource& resource : asset.resources) {
        if (resource.role == current.primary.role) {
            continue;
        }
        // The primary's file is still on disk at this point, so it is removed before the
        // cancellation is thrown.
        if (pass.cancel.isCancelled()) {
            current.removePrimaryFile();
            report(pass);
            throw CancelledError();
        }
        // Declared outside the try so that the file is removed whether resourceStep() returned or
        // threw. It stays empty when materialize() itself failed, which leaves no file behind.
        std::optional<MaterializedResource> other;
        std::exception_ptr otherError;
        try {
            other = co_await pass.materializer->materialize(asset.localIdentifier, resource.role, pass.cancel);
            const bool otherUploaded =
                co_await resourceStep(pass, current.key, resource, other->tempPath, other->hash, other->byteCount);
            if (otherUploaded) {
                pass.consecutiveTransientFailures = 0;
            }
        } catch (...) {
            otherError = std::current_exception();
        }
        if (other) {
            PhotoTemporaryFiles::remove(other->tempPath);
        }
        if (otherError) {
            co_await otherResourceFailed(pass, current, resource, otherError);
        }
    }
}

PhotoAsset PhotosBackupCoordinator::assetRow(const Asset& current) const {
    const EnumeratedAsset& asset = current.asset;
    PhotoAsset row;
    row.assetKey = current.key;
    row.clientId = clientId_;
    row.localIdentifier = asset.localIdentifier;
    row.mediaType = asset.mediaType;
    row.mediaSubtypes = asset.mediaSubtypes;
    row.creationDate = asset.creationDate;
    // An incomplete asset keeps its real key and differs only in this date, so the next pass can
    // look the key up and still handle the asset again.
    row.modificationDate =
        current.incomplete ? std::optional<QDateTime>(incompleteAssetDate()) : asset.modificationDate;
    row.pixelWidth = asset.pixelWidth;
    row.pixelHeight = asset.pixelHeight;
    row.durationSeconds = asset.durationSeconds;
    row.isFavorite = asset.isFavorite;
    row.isHidden = asset.isHidden;
    row.originalFilename = current.primary.originalFilename;
    return row;
}

// Finds or creates the server copy of one resource, then writes its row. Two assets with identical
// bytes share one upload: the first uploads, the second is counted as deduped and gets its own row
// with the same server path. The strings and the resource are taken by value so they live in the
// coroutine frame across suspensions.
QCoro::Task<bool> PhotosBackupCoordinator::resourceStep(Pass& pass, QString assetKey, EnumeratedResource resource,
                                                        QString tempPath, QString hash, qint64 byteCount) {
    PhotoResource row;
    row.clientId = clientId_;
    row.assetKey = assetKey;
    row.role = resource.role;
    row.contentHash = hash;
    row.originalFilename = resource.originalFilename;
    row.uniformTypeIdentifier = resource.uniformTypeIdentifier;
    row.size = byteCount;

    bool uploaded = false;
    const std::optional<PhotoResource> stored = co_await stateDB_->uploadedPhotoResource(clientId_, hash);
    // A stored row without a server path gives nothing to point at, so the bytes are uploaded.
    if (stored && stored->serverPath) {
        ++pass.summary.resourcesDeduped;
        row.serverPath = stored->serverPath;
        row.serverId = stored->serverId;
    } else {
        const PhotoResourceLocation location =
            co_await uploader_->uploadResource(tempPath, hash, byteCount, resource.role, resource.originalFilename,
                                               resource.uniformTypeIdentifier, pass.cancel);
        // Counted and reported before the row is written, so the bytes sent stay in the summary
        // even if the store then fails.
        ++pass.summary.resourcesUploaded;
        pass.summary.bytesUploaded += byteCount;
        report(pass);
        row.serverPath = location.serverPath;
        row.serverId = location.serverId;
        uploaded = true;
    }
    // Set to the time of this step for a reused server path as well.
    row.uploadedAt = clock_.now();
    co_await stateDB_->upsertPhotoResource(row);
    co_return uploaded;
}

void PhotosBackupCoordinator::report(Pass& pass) const {
    if (pass.progress) {
        pass.progress(pass.summary);
    }
}

void PhotosBackupCoordinator::reportCheap(Pass& pass, qsizetype index) const {
    // The index runs over all assets, not just the cheap ones. If asset 50 is stored in full, it
    // reports by itself and cheap assets 51 to 99 stay silent.
    if (index % kCheapProgressEvery == 0) {
        report(pass);
    }
}

QCoro::Task<void> PhotosBackupCoordinator::applyCheckpointRule(Pass& pass) {
    // With checkpointEvery at 100 this fires at 100, 200 and so on; zero or less turns it off and
    // also keeps the modulo from dividing by zero. Call it only right after assetsPersisted has
    // grown: a count of 0 would match, and an unchanged multiple would fire again.
    if (pass.checkpoint && pass.checkpointEvery > 0 && pass.summary.assetsPersisted % pass.checkpointEvery == 0) {
        co_await pass.checkpoint();
    }
}

// Runs after the album capture, so a pass that throws before then logs no summary line.
void PhotosBackupCoordinator::logSummary(const PhotosBackupSummary& s) const {
    log_.notice(
        "Photos pass done — %1/%2 assets (%3 reused), %4 uploaded, %5 deduped, %6 albums, %7 failed assets, "
        "%8 failed resources, %9 cloud-only skipped",
        {log::pub(s.assetsPersisted), log::pub(s.assetsSeen), log::pub(s.assetsReused), log::pub(s.resourcesUploaded),
         log::pub(s.resourcesDeduped), log::pub(s.albumsPersisted), log::pub(s.failedAssets),
         log::pub(s.failedResources), log::pub(s.skippedCloudOnly)});
}

}  // namespace quillborn
