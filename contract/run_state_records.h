/*
 * Defines the progress snapshots for backup and restore runs, for files and for Photos, with the
 * failed and filtered items they contain. In each snapshot `kind` names the phase and is always
 * set, while the figures and texts around it are mostly optional, so a reader looks at `kind`
 * first and then tests each field before using it. The codec walks the fields() tuples, and the
 * TextEnumTraits tables turn each `kind` into its wire text. The types do not enforce which fields
 * belong to which phase, nor the list limits noted beside them; the code that fills a snapshot has
 * to keep both.
 */
#pragma once

// The records the state events carry: the state of a file backup run, a file
// restore run, a Photos backup pass and a Photos restore, and the item records
// inside them. Every record is complete in itself (never a difference to an
// earlier one). Fields other than `kind`, `translationsIncomplete` and the item
// records' plain fields are optional: absent means "not reported".

#include "contract/engine_error_code.h"
#include "contract/record_codec.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>
#include <tuple>

namespace quillborn {

struct FailedItemDTO {
    QString path{};
    QString error{};

    // Pairs each wire key with its member for the codec. Both are plain strings, so neither has an
    // absent state.
    static constexpr auto fields() {
        return std::tuple{field("path", &FailedItemDTO::path), field("error", &FailedItemDTO::error)};
    }
    friend bool operator==(const FailedItemDTO&, const FailedItemDTO&) = default;
};

// Covers the same two fields as equality, so equal items hash alike and can be used in a QSet or
// as QHash keys. A field added to the record should be added here as well, or items differing only
// in it will share a hash.
inline size_t qHash(const FailedItemDTO& item, size_t seed = 0) {
    return qHashMulti(seed, item.path, item.error);
}

// Same shape as FailedItemDTO but a separate type, so a filtered item cannot be put in a list of
// failures by mistake. On the wire the second key is "reason", not "error".
struct FilteredItemDTO {
    QString path{};
    QString reason{};

    static constexpr auto fields() {
        return std::tuple{field("path", &FilteredItemDTO::path), field("reason", &FilteredItemDTO::reason)};
    }
    friend bool operator==(const FilteredItemDTO&, const FilteredItemDTO&) = default;
};

// Found by argument-dependent lookup, so it must stay in the namespace of the record.
inline size_t qHash(const FilteredItemDTO& item, size_t seed = 0) {
    return qHashMulti(seed, item.path, item.reason);
}

struct BackupRunStateDTO {
    // Nested, because the other run states reuse names such as idle, done and failed; each is its
    // own type with its own text table.
    enum class Kind { idle, indexing, working, paused, done, failed };

    // With nothing else set, the record encodes as just {"kind":"idle"}.
    Kind kind = Kind::idle;
    std::optional<QDateTime> pausedUntil{};
    std::optional<qint64> totalEvents{};
    std::optional<qint64> succeeded{};
    // Testing the optional itself asks whether it was reported, not whether it is above zero: with
    // failed = 0, `if (state.failed)` is true. Read the number with value() or value_or().
    std::optional<qint64> failed{};
    std::optional<QString> currentItem{};
    // Equality compares the double exactly, so two snapshots that differ only in a tiny fraction
    // of a second count as different.
    std::optional<double> durationSeconds{};
    std::optional<QString> errorMessage{};
    // Holds an enumerator, not text, so unlike response::Failure this record has no place to keep
    // a code it does not know.
    std::optional<EngineErrorCode> errorCode{};
    std::optional<qint64> bytesProcessed{};
    std::optional<qint64> bytesTotal{};
    // Absent and an empty list are different values: the first means not reported, the second
    // reported with nothing in it, and equality tells them apart.
    std::optional<QList<FailedItemDTO>> failures{};
    std::optional<QList<FilteredItemDTO>> filtered{};
    // The length stops at 1000, so it cannot serve as the total: with 1200 files done, the list
    // still has 1000 entries. Use `succeeded` for the count.
    std::optional<QStringList> succeededPaths{};  // the first 1000 only
    // A whole number, not a yes/no flag, and absent when not reported.
    std::optional<qint64> succeededPathsTruncated{};
    // The newest is the last entry. With files a to f completed in that order, the list holds at
    // most b to f.
    std::optional<QStringList> recentlyCompletedPaths{};  // at most 5, oldest first
    std::optional<QStringList> suspectedUploadLoopPaths{};

    // Follows the declaration order, which makes a missing entry easy to spot. A member left out
    // here would still count in equality but would be lost on the wire.
    static constexpr auto fields() {
        using R = BackupRunStateDTO;
        return std::tuple{field("kind", &R::kind),
                          field("pausedUntil", &R::pausedUntil),
                          field("totalEvents", &R::totalEvents),
                          field("succeeded", &R::succeeded),
                          field("failed", &R::failed),
                          field("currentItem", &R::currentItem),
                          field("durationSeconds", &R::durationSeconds),
                          field("errorMessage", &R::errorMessage),
                          field("errorCode", &R::errorCode),
                          field("bytesProcessed", &R::bytesProcessed),
                          field("bytesTotal", &R::bytesTotal),
                          field("failures", &R::failures),
                          field("filtered", &R::filtered),
                          field("succeededPaths", &R::succeededPaths),
                          field("succeededPathsTruncated", &R::succeededPathsTruncated),
                          field("recentlyCompletedPaths", &R::recentlyCompletedPaths),
                          field("suspectedUploadLoopPaths", &R::suspectedUploadLoopPaths)};
    }
    friend bool operator==(const BackupRunStateDTO&, const BackupRunStateDTO&) = default;
};

template <>
struct TextEnumTraits<BackupRunStateDTO::Kind> {
    using K = BackupRunStateDTO::Kind;
    // The order matters as well as the texts, since allCases() returns the cases in table order.
    // Keep it equal to the enum's; working, for one, must stay at index 2.
    static constexpr std::array values{TextEnumValue{K::idle, "idle"},       TextEnumValue{K::indexing, "indexing"},
                                       TextEnumValue{K::working, "working"}, TextEnumValue{K::paused, "paused"},
                                       TextEnumValue{K::done, "done"},       TextEnumValue{K::failed, "failed"}};
};

struct RestoreRunStateDTO {
    enum class Kind { idle, fetchingFileList, creatingFolders, downloading, paused, done, failed };

    // Only `kind` and translationsIncomplete are plain members here, so these two have a value in
    // every record.
    Kind kind = Kind::idle;
    std::optional<QDateTime> pausedUntil{};
    std::optional<QString> destinationRoot{};
    std::optional<qint64> totalFiles{};
    std::optional<qint64> downloaded{};
    // A count apart from downloaded and failed; nothing in this type adds the three up or checks
    // them against totalFiles.
    std::optional<qint64> skipped{};
    std::optional<qint64> failed{};
    std::optional<QString> currentFile{};
    std::optional<double> durationSeconds{};
    std::optional<QString> errorMessage{};
    std::optional<EngineErrorCode> errorCode{};
    std::optional<qint64> bytesDownloaded{};
    std::optional<qint64> bytesTotal{};
    std::optional<QList<FailedItemDTO>> failures{};
    std::optional<QStringList> recentlyCompletedPaths{};  // at most 5, oldest first
    // True when the finished run could not apply the source's name translations.
    bool translationsIncomplete = false;

    // translationsIncomplete is the one plain bool in the list, so false stands both for "all
    // applied" and for "does not concern this phase". It is declared last, so a designated
    // initialiser must name it last.
    static constexpr auto fields() {
        using R = RestoreRunStateDTO;
        return std::tuple{field("kind", &R::kind),
                          field("pausedUntil", &R::pausedUntil),
                          field("destinationRoot", &R::destinationRoot),
                          field("totalFiles", &R::totalFiles),
                          field("downloaded", &R::downloaded),
                          field("skipped", &R::skipped),
                          field("failed", &R::failed),
                          field("currentFile", &R::currentFile),
                          field("durationSeconds", &R::durationSeconds),
                          field("errorMessage", &R::errorMessage),
                          field("errorCode", &R::errorCode),
                          field("bytesDownloaded", &R::bytesDownloaded),
                          field("bytesTotal", &R::bytesTotal),
                          field("failures", &R::failures),
                          field("recentlyCompletedPaths", &R::recentlyCompletedPaths),
                          field("translationsIncomplete", &R::translationsIncomplete)};
    }
    friend bool operator==(const RestoreRunStateDTO&, const RestoreRunStateDTO&) = default;
};

template <>
struct TextEnumTraits<RestoreRunStateDTO::Kind> {
    using K = RestoreRunStateDTO::Kind;
    // Seven entries, one per enumerator. A new phase needs a line here at the matching position,
    // or it would be sent as an empty text.
    static constexpr std::array values{TextEnumValue{K::idle, "idle"},
                                       TextEnumValue{K::fetchingFileList, "fetchingFileList"},
                                       TextEnumValue{K::creatingFolders, "creatingFolders"},
                                       TextEnumValue{K::downloading, "downloading"},
                                       TextEnumValue{K::paused, "paused"},
                                       TextEnumValue{K::done, "done"},
                                       TextEnumValue{K::failed, "failed"}};
};

struct PhotosFailedAssetDTO {
    QString localIdentifier{};
    std::optional<QString> filename{};
    // Plain text, not an enumeration, so no table rejects a misspelling and comparisons are
    // case-sensitive: "readfailed" would simply be a different kind.
    QString kind{};              // "readFailed" or "uploadFailed"
    // Nothing here shortens the text, so whoever fills the record must cut it to the limit first.
    QString errorDescription{};  // at most 500 characters
    // Not optional: if it is left out of the initialiser, the record holds an invalid QDateTime
    // instead of an absent one, so set it each time.
    QDateTime date{};
    std::optional<qint64> consecutivePasses{};
    std::optional<QDateTime> firstFailedAt{};

    static constexpr auto fields() {
        using R = PhotosFailedAssetDTO;
        return std::tuple{field("localIdentifier", &R::localIdentifier),
                          field("filename", &R::filename),
                          field("kind", &R::kind),
                          field("errorDescription", &R::errorDescription),
                          field("date", &R::date),
                          field("consecutivePasses", &R::consecutivePasses),
                          field("firstFailedAt", &R::firstFailedAt)};
    }
    friend bool operator==(const PhotosFailedAssetDTO&, const PhotosFailedAssetDTO&) = default;
};

struct PhotosBackupStateDTO {
    // Unlike the file runs, this has no paused case, so code shared between the run states cannot
    // count on one.
    enum class Kind { idle, enumerating, uploading, writingManifest, done, failed };

    Kind kind = Kind::idle;
    std::optional<qint64> assetsTotal{};
    std::optional<qint64> assetsProcessed{};
    std::optional<qint64> resourcesUploaded{};
    std::optional<qint64> resourcesDeduped{};
    std::optional<qint64> bytesUploaded{};
    std::optional<qint64> albumsPersisted{};
    std::optional<qint64> skippedNoPrimaryResource{};
    // Assets and resources are counted apart, so failedAssets and failedResources should not be
    // added together or compared with the same total.
    std::optional<qint64> failedAssets{};
    std::optional<qint64> failedResources{};
    std::optional<qint64> skippedCloudOnly{};
    std::optional<qint64> assetsReused{};
    std::optional<double> durationSeconds{};
    std::optional<QString> errorMessage{};
    std::optional<EngineErrorCode> errorCode{};
    // The list is capped and the counter is not: with 80 failed assets it holds at most 50
    // entries. Take the number from failedAssets, not from the length.
    std::optional<QList<PhotosFailedAssetDTO>> failedAssetDetails{};  // at most 50
    // Uses the same item type as failedAssetDetails but is a list of its own, present or absent
    // independently of it.
    std::optional<QList<PhotosFailedAssetDTO>> escalatedFailures{};
    // Has three states: true, false and not reported. `if (state.isTransferring)` is true even for
    // a reported false; compare with true or use value_or(false).
    std::optional<bool> isTransferring{};

    static constexpr auto fields() {
        using R = PhotosBackupStateDTO;
        return std::tuple{field("kind", &R::kind),
                          field("assetsTotal", &R::assetsTotal),
                          field("assetsProcessed", &R::assetsProcessed),
                          field("resourcesUploaded", &R::resourcesUploaded),
                          field("resourcesDeduped", &R::resourcesDeduped),
                          field("bytesUploaded", &R::bytesUploaded),
                          field("albumsPersisted", &R::albumsPersisted),
                          field("skippedNoPrimaryResource", &R::skippedNoPrimaryResource),
                          field("failedAssets", &R::failedAssets),
                          field("failedResources", &R::failedResources),
                          field("skippedCloudOnly", &R::skippedCloudOnly),
                          field("assetsReused", &R::assetsReused),
                          field("durationSeconds", &R::durationSeconds),
                          field("errorMessage", &R::errorMessage),
                          field("errorCode", &R::errorCode),
                          field("failedAssetDetails", &R::failedAssetDetails),
                          field("escalatedFailures", &R::escalatedFailures),
                          field("isTransferring", &R::isTransferring)};
    }
    friend bool operator==(const PhotosBackupStateDTO&, const PhotosBackupStateDTO&) = default;
};

template <>
struct TextEnumTraits<PhotosBackupStateDTO::Kind> {
    using K = PhotosBackupStateDTO::Kind;
    // Keep each text as it is even if an enumerator is renamed: the other side matches the whole
    // text exactly and finds no case for a changed one.
    static constexpr std::array values{
        TextEnumValue{K::idle, "idle"},           TextEnumValue{K::enumerating, "enumerating"},
        TextEnumValue{K::uploading, "uploading"}, TextEnumValue{K::writingManifest, "writingManifest"},
        TextEnumValue{K::done, "done"},           TextEnumValue{K::failed, "failed"}};
};

struct PhotosRestoreStateDTO {
    enum class Kind { idle, fetchingManifest, downloading, done, failed };

    Kind kind = Kind::idle;
    std::optional<qint64> filesWritten{};
    std::optional<qint64> resourcesDownloaded{};
    std::optional<qint64> missingResources{};
    std::optional<double> durationSeconds{};
    // This state has no errorCode beside the text, unlike the other three, so a reader cannot
    // branch on a typed reason.
    std::optional<QString> errorMessage{};
    // done: what the export could not do (missing resources, failed downloads
    // and copies, unsafe paths), in the order it happened.
    std::optional<QStringList> warnings{};

    // The list of warnings is compared in order as well as content, so the same warnings in
    // another order make the states unequal.
    static constexpr auto fields() {
        using R = PhotosRestoreStateDTO;
        return std::tuple{field("kind", &R::kind),
                          field("filesWritten", &R::filesWritten),
                          field("resourcesDownloaded", &R::resourcesDownloaded),
                          field("missingResources", &R::missingResources),
                          field("durationSeconds", &R::durationSeconds),
                          field("errorMessage", &R::errorMessage),
                          field("warnings", &R::warnings)};
    }
    friend bool operator==(const PhotosRestoreStateDTO&, const PhotosRestoreStateDTO&) = default;
};

template <>
struct TextEnumTraits<PhotosRestoreStateDTO::Kind> {
    using K = PhotosRestoreStateDTO::Kind;
    static constexpr std::array values{TextEnumValue{K::idle, "idle"},
                                       TextEnumValue{K::fetchingManifest, "fetchingManifest"},
                                       TextEnumValue{K::downloading, "downloading"}, TextEnumValue{K::done, "done"},
                                       TextEnumValue{K::failed, "failed"}};
};

}  // namespace quillborn
