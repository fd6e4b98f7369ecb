/*
 * Turns the final state of a finished run into the entry its history keeps. Each builder reads one
 * state, takes the time from the caller and makes a new id; nothing here caps or stores the
 * history itself. A counter the state lacks becomes 0, so an entry cannot tell a missing count
 * from a real zero. Optional lists can stay absent, and the stored JSON then leaves the field out.
 */
#include "app/history_records.h"

#include "app/engine_error_text.h"
#include "core/uuid.h"

namespace quillborn::app {

namespace {

// An absent list and an empty one both give nullopt, so the result is never an empty list.
// Otherwise the first kItemsPerEntry items are converted in order: 25 failures keep the first 20,
// 3 keep all 3.
template <class Item, class Entry, class Convert>
std::optional<QList<Entry>> firstItems(const std::optional<QList<Item>>& items, Convert convert) {
    if (!items || items->isEmpty()) {
        return std::nullopt;
    }
    QList<Entry> entries;
    for (const Item& item : items->mid(0, kItemsPerEntry)) {
        entries.append(convert(item));
    }
    return entries;
}

FailureEntry failureEntry(const FailedItemDTO& item) {
    return {.path = item.path, .error = item.error};
}

}  // namespace

HistoryEntry backupHistoryEntry(const BackupRunStateDTO& state, const QDateTime& now) {
    HistoryEntry entry;
    entry.id = newUuidText();
    entry.date = now;
    entry.kind = QStringLiteral("backup");
    entry.succeeded = state.succeeded.value_or(0);
    entry.failed = state.failed.value_or(0);
    entry.durationSeconds = state.durationSeconds.value_or(0);
    entry.failures = firstItems<FailedItemDTO, FailureEntry>(state.failures, failureEntry);
    entry.filtered = firstItems<FilteredItemDTO, FilteredEntry>(state.filtered, [](const FilteredItemDTO& item) {
        return FilteredEntry{item.path, item.reason};
    });
    // Copied as the state gives it: unlike the lists above it is not cut, and an empty list stays
    // an empty list.
    entry.succeededPaths = state.succeededPaths;
    entry.succeededPathsTruncated = state.succeededPathsTruncated;
    if (state.suspectedUploadLoopPaths && !state.suspectedUploadLoopPaths->isEmpty()) {
        entry.suspectedUploadLoopPaths = state.suspectedUploadLoopPaths->mid(0, kItemsPerEntry);
    }
    return entry;
}

HistoryEntry restoreHistoryEntry(const RestoreRunStateDTO& state, const QDateTime& now) {
    HistoryEntry entry;
    entry.id = newUuidText();
    entry.date = now;
    entry.kind = QStringLiteral("restore");
    // A restore counts its downloads as successes; filtered, succeededPaths and
    // suspectedUploadLoopPaths stay nullopt.
    entry.succeeded = state.downloaded.value_or(0);
    entry.failed = state.failed.value_or(0);
    entry.durationSeconds = state.durationSeconds.value_or(0);
    entry.failures = firstItems<FailedItemDTO, FailureEntry>(state.failures, failureEntry);
    return entry;
}

PhotosHistoryEntry photosHistoryEntry(const PhotosBackupStateDTO& state, const QDateTime& now) {
    PhotosHistoryEntry entry;
    entry.id = newUuidText();
    entry.date = now;
    entry.succeeded = state.kind == PhotosBackupStateDTO::Kind::done;
    entry.assetsProcessed = state.assetsProcessed.value_or(0);
    entry.resourcesUploaded = state.resourcesUploaded.value_or(0);
    entry.resourcesDeduped = state.resourcesDeduped.value_or(0);
    entry.assetsReused = state.assetsReused.value_or(0);
    entry.failedAssets = state.failedAssets.value_or(0);
    entry.skippedCloudOnly = state.skippedCloudOnly.value_or(0);
    entry.bytesUploaded = state.bytesUploaded.value_or(0);
    entry.durationSeconds = state.durationSeconds.value_or(0);
    // Only this kind leaves a message; a state that is neither done nor failed gives succeeded
    // false and no reason. A known code is turned into text now and only that text is kept, while
    // a missing or unknown code falls back on the state's own message.
    if (state.kind == PhotosBackupStateDTO::Kind::failed) {
        if (!state.errorCode || *state.errorCode == EngineErrorCode::unknown) {
            entry.errorMessage = state.errorMessage;
        } else {
            entry.errorMessage = localizedEngineErrorMessage(*state.errorCode);
        }
    }
    if (state.failedAssetDetails) {
        QList<PhotosFailureEntry> failures;
        for (const PhotosFailedAssetDTO& asset : *state.failedAssetDetails) {
            // The pass count and the first failure time are left empty here;
            // escalatedFailureEntries fills them.
            failures.append({.filename = asset.filename,
                             .kind = asset.kind,
                             .error = asset.errorDescription,
                             .localIdentifier = asset.localIdentifier,
                             .consecutivePasses = std::nullopt,
                             .firstFailedAt = std::nullopt});
        }
        entry.failures = failures;
    }
    return entry;
}

// nullopt means the state carried no escalated list, an empty list that it carried one without
// photos, so a caller can tell the two apart.
std::optional<QList<PhotosFailureEntry>> escalatedFailureEntries(const PhotosBackupStateDTO& state) {
    if (!state.escalatedFailures) {
        return std::nullopt;
    }
    QList<PhotosFailureEntry> entries;
    for (const PhotosFailedAssetDTO& asset : *state.escalatedFailures) {
        entries.append({.filename = asset.filename,
                        .kind = asset.kind,
                        .error = asset.errorDescription,
                        .localIdentifier = asset.localIdentifier,
                        .consecutivePasses = asset.consecutivePasses,
                        .firstFailedAt = asset.firstFailedAt});
    }
    return entries;
}

}  // namespace quillborn::app
