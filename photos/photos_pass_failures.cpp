// What a Photos pass does when an asset or one of its resources fails: count
// it, record it in the store (store errors are dropped), and either go on or
// end the pass (cancellation, a full account, three transient failures).

#include "core/cancellation_outcome.h"
#include "persistence/photos_pass_store.h"
#include "photos/photos_backup_coordinator.h"
#include "photos/photos_backup_pass.h"
#include "photos/photos_failure_rules.h"

namespace quillborn {

using platform::EnumeratedResource;
using platform::PhotoLibraryError;

namespace {

// Only this one library error means that the data is not on the device; other read errors count as
// real failures.
bool isCloudOnly(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PhotoLibraryError& library) {
        return library.kind() == PhotoLibraryError::Kind::cloudResourceUnavailable;
    } catch (...) {
        return false;
    }
}

}  // namespace

// The pass's token is consulted together with the error, and each handler below asks this first,
// so that a cancelled request is not counted or recorded as a failure.
bool PhotosBackupCoordinator::isCancellation(const Pass& pass, const std::exception_ptr& error) const {
    return quillborn::isCancellation(error, pass.cancel);
}

// Handles a primary that could not be read. No upload was tried, so the counter of transient
// failures is left alone and, apart from cancellation, the pass goes on to the next asset.
QCoro::Task<void> PhotosBackupCoordinator::primaryUnreadable(Pass& pass, Asset& current, std::exception_ptr error) {
    const QString localIdentifier = current.asset.localIdentifier;
    if (isCancellation(pass, error)) {
        report(pass);
        throw CancelledError();
    }
    if (isCloudOnly(error)) {
        // The mode is stored with the skip, because an entry made while downloads were off must
        // not hold back a later pass that allows them.
        const QString mode = options_.allowsNetworkAccess ? QStringLiteral("download") : QStringLiteral("skip");
        const QDateTime now = clock_.now();
        const std::optional<QDateTime> modified = current.asset.modificationDate;
        try {
            co_await stateDB_->recordCloudOnlySkip(clientId_, localIdentifier, modified, mode, now);
        } catch (const std::exception&) {
        }
        // Counted even if the store could not keep the entry; the asset is then simply read again
        // next time. It is neither a failed asset nor listed among the failures.
        ++pass.summary.skippedCloudOnly;
        report(pass);
        co_return;
    }
    const QString description = photosErrorDescription(error);
    // This runs before the report, so that the reported summary already includes the failure.
    co_await failedAsset(pass, current, PhotosAssetFailure::Kind::readFailed, description);
    log_.error("Skipping asset %1 — primary resource unreadable: %2",
               {log::pub(localIdentifier), log::pub(description)});
    report(pass);
}

// Handles a failure after the primary was read, such as in its upload. Each way out removes the
// temporary file, whether the pass ends or goes on.
QCoro::Task<void> PhotosBackupCoordinator::primaryStepFailed(Pass& pass, Asset& current, std::exception_ptr error) {
    if (isCancellation(pass, error)) {
        current.removePrimaryFile();
        report(pass);
        throw CancelledError();
    }
    // This call may raise the counter, so it must be made exactly once for each failure. With two
    // failures behind it, a 503 here ends the pass.
    if (const std::exception_ptr abort = photosAbortError(error, pass.consecutiveTransientFailures)) {
        log_.error("Aborting Photos pass — %1", {log::pub(photosErrorDescription(abort))});
        // An abort is reported without adding this asset to the failed ones, so after three server
        // errors in a row only two assets are recorded.
        report(pass);
        current.removePrimaryFile();
        std::rethrow_exception(abort);
    }
    const QString description = photosErrorDescription(error);
    co_await failedAsset(pass, current, PhotosAssetFailure::Kind::uploadFailed, description);
    log_.error("Skipping asset %1 — primary upload failed: %2",
               {log::pub(current.asset.localIdentifier), log::pub(description)});
    current.removePrimaryFile();
    report(pass);
}

// Handles a failure of a resource other than the primary. The asset itself is not counted as
// failed: it is marked incomplete, and the caller can carry on with its other resources.
QCoro::Task<void> PhotosBackupCoordinator::otherResourceFailed(Pass& pass, Asset& current, EnumeratedResource resource,
                                                               std::exception_ptr error) {
    if (isCancellation(pass, error)) {
        current.removePrimaryFile();
        report(pass);
        throw CancelledError();
    }
    if (isCloudOnly(error)) {
        ++pass.summary.skippedCloudOnly;
        // A cloud-only resource leaves the asset incomplete, but anyResourceFailed stays false and
        // no failure is recorded. The two flags keep "left out" and "failed" apart.
        current.incomplete = true;
        co_return;
    }
    if (const std::exception_ptr abort = photosAbortError(error, pass.consecutiveTransientFailures)) {
        log_.error("Aborting Photos pass — %1", {log::pub(photosErrorDescription(abort))});
        report(pass);
        current.removePrimaryFile();
        std::rethrow_exception(abort);
    }
    ++pass.summary.failedResources;
    const QString description = photosErrorDescription(error);
    // The failure record is kept for the asset, so the role is put in front, as in "pairedVideo:
    // ...".
    const QString recorded = rawValue(resource.role) + QStringLiteral(": ") + description;
    const QString localIdentifier = current.asset.localIdentifier;
    const std::optional<QString> filename = current.primary.originalFilename;
    const QString kind = QStringLiteral("resourceFailed");
    const QDateTime now = clock_.now();
    try {
        co_await stateDB_->recordPhotoAssetFailure(clientId_, localIdentifier, filename, kind, recorded, pass.startedAt,
                                                   now);
    } catch (const std::exception&) {
    }
    log_.error("Skipping %1 of asset %2: %3",
               {log::pub(rawValue(resource.role)), log::pub(localIdentifier), log::pub(description)});
    current.incomplete = true;
    current.anyResourceFailed = true;
}

// Notes a failed asset in both the summary and the store. Reporting and logging are left to the
// caller.
QCoro::Task<void> PhotosBackupCoordinator::failedAsset(Pass& pass, Asset& current, PhotosAssetFailure::Kind kind,
                                                       QString description) {
    ++pass.summary.failedAssets;
    // A description of 600 characters is cut to 500 for the summary and the store, while the
    // callers log it in full.
    const QString cut = firstCharacters(description);
    const QDateTime now = clock_.now();
    const QString localIdentifier = current.asset.localIdentifier;
    const std::optional<QString> filename = current.primary.originalFilename;
    // The cap limits only the details held in memory. Beyond it failedAssets keeps counting and
    // the store still gets each record.
    if (pass.summary.failures.size() < PhotosBackupSummary::failureDetailCap) {
        pass.summary.failures.append({localIdentifier, filename, kind, cut, now});
    }
    const QString kindText = rawValue(kind);
    try {
        co_await stateDB_->recordPhotoAssetFailure(clientId_, localIdentifier, filename, kindText, cut, pass.startedAt,
                                                   now);
    } catch (const std::exception&) {
    }
}

}  // namespace quillborn
