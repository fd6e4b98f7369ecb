#pragma once

// One backup pass over the photo library for one backup client.
//
//   gate (authorized or limited) → sweep leftover temporary files → enumerate
//   per asset, one at a time:
//     reusable (unchanged, every resource on the server)? → count, no read
//     prior key → primary resource → cloud-only skip cache (no network only)
//     materialize primary (temporary file + hash) → asset key
//     resource step: known hash? reuse its server path : upload → resource row
//     other resources: materialize → resource step (failures keep the asset,
//       dated in the distant past so the next pass handles it again)
//     asset row → clear the failure record → checkpoint rule → progress
//   drop failure records of vanished assets → albums → summary line → observation
//
// Failures of one asset or resource are counted and recorded and the pass
// goes on; a full account or three transient failures in a row end it
// (photos_failure_rules.h). No temporary file outlives its asset. A
// main-thread object made with std::make_shared; run() keeps it, its library
// and its uploader alive until it ends.

#include "core/cancellation.h"
#include "core/clock.h"
#include "core/log.h"
#include "photos/photos_pass_results.h"
#include "platform/photo_library.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <memory>

namespace quillborn {

class PhotoResourceUploading;
class PhotosPassStore;
struct PhotoAsset;

class PhotosBackupCoordinator : public std::enable_shared_from_this<PhotosBackupCoordinator> {
public:
    struct Options {
        bool includeHidden = false;
        bool allowsNetworkAccess = true;  // false: cloud-only resources are skipped and remembered
        double cloudOnlySkipTTL = 86'400;
        // Where resources wait for their upload; empty: PhotoTemporaryFiles::directory().
        QString temporaryDirectory;
    };

    using Progress = std::function<void(const PhotosBackupSummary&)>;
    using Checkpoint = std::function<QCoro::Task<void>()>;
    using Reconcile = std::function<void(const PhotosReconcileObservation&)>;

    // `clock` must outlive the coordinator.
    PhotosBackupCoordinator(std::shared_ptr<platform::PhotoLibraryEnumerating> library,
                            std::shared_ptr<PhotoResourceUploading> uploader, std::shared_ptr<PhotosPassStore> stateDB,
                            QString clientId, Options options, Clock& clock);

    // Fails with PhotoLibraryError::notAuthorized (touching nothing), the
    // enumeration's or album capture's error, a store error of the reuse,
    // key or asset-row steps, the abort error, or CancelledError. A pass that
    // fails returns no summary: the caller has the last progress report.
    // `checkpoint` runs after every `checkpointEvery`-th persisted asset.
    QCoro::Task<PhotosBackupSummary> run(Progress progress, int checkpointEvery, Checkpoint checkpoint,
                                         Reconcile reconcile, CancellationToken cancel);

    // The modification date an incomplete asset is stored with: no library
    // date equals it, so the next pass's reuse test fails.
    static QDateTime incompleteAssetDate();

private:
    struct Pass;
    struct Asset;

    QCoro::Task<void> handleAsset(Pass& pass, const platform::EnumeratedAsset& asset, qsizetype index);
    QCoro::Task<void> storeAsset(Pass& pass, Asset& current);
    QCoro::Task<void> storeOtherResources(Pass& pass, Asset& current);
    PhotoAsset assetRow(const Asset& current) const;
    // Returns whether the bytes were uploaded (not found already stored).
    QCoro::Task<bool> resourceStep(Pass& pass, QString assetKey, platform::EnumeratedResource resource,
                                   QString tempPath, QString hash, qint64 byteCount);

    // Failure branches (photos_pass_failures.cpp).
    QCoro::Task<void> primaryUnreadable(Pass& pass, Asset& current, std::exception_ptr error);
    QCoro::Task<void> primaryStepFailed(Pass& pass, Asset& current, std::exception_ptr error);
    QCoro::Task<void> otherResourceFailed(Pass& pass, Asset& current, platform::EnumeratedResource resource,
                                          std::exception_ptr error);
    QCoro::Task<void> failedAsset(Pass& pass, Asset& current, PhotosAssetFailure::Kind kind, QString description);
    bool isCancellation(const Pass& pass, const std::exception_ptr& error) const;

    // Album capture (photos_album_capture.cpp).
    QCoro::Task<void> captureAlbums(Pass& pass);

    void report(Pass& pass) const;
    void reportCheap(Pass& pass, qsizetype index) const;
    QCoro::Task<void> applyCheckpointRule(Pass& pass);
    void logSummary(const PhotosBackupSummary& summary) const;

    std::shared_ptr<platform::PhotoLibraryEnumerating> library_;
    std::shared_ptr<PhotoResourceUploading> uploader_;
    std::shared_ptr<PhotosPassStore> stateDB_;
    QString clientId_;
    Options options_;
    Clock& clock_;
    log::Logger log_;
};

}  // namespace quillborn
