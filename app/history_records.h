#pragma once

// The run histories the application keeps between starts: finished file
// backups and restores, finished Photos passes, and the photos that keep
// failing. Each list is stored as the JSON text of one array under its own
// preferences key; dates are seconds since 2001-01-01 UTC, ids upper-case
// UUID text, absent optionals left out. One unreadable element makes the
// whole list unreadable: a half-read history would silently lose runs.

#include "contract/record_codec.h"
#include "contract/run_state_records.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <tuple>

namespace quillborn::app {

struct FailureEntry {
    QString path;
    QString error;
    QString identity() const { return path + QChar(0x1F) + error; }
    static constexpr auto fields() {
        return std::tuple{field("path", &FailureEntry::path), field("error", &FailureEntry::error)};
    }
    friend bool operator==(const FailureEntry&, const FailureEntry&) = default;
};

struct FilteredEntry {
    QString path;
    QString reason;
    QString identity() const { return path + QChar(0x1F) + reason; }
    static constexpr auto fields() {
        return std::tuple{field("path", &FilteredEntry::path), field("reason", &FilteredEntry::reason)};
    }
    friend bool operator==(const FilteredEntry&, const FilteredEntry&) = default;
};

struct HistoryEntry {
    QString id;  // upper-case UUID text
    QDateTime date;
    QString kind;  // "backup" or "restore"
    qint64 succeeded = 0;
    qint64 failed = 0;
    double durationSeconds = 0;
    std::optional<QList<FailureEntry>> failures;
    std::optional<QList<FilteredEntry>> filtered;
    std::optional<QStringList> succeededPaths;
    std::optional<qint64> succeededPathsTruncated;
    std::optional<QStringList> suspectedUploadLoopPaths;
    static constexpr auto fields() {
        using R = HistoryEntry;
        return std::tuple{field("id", &R::id),
                          field("date", &R::date),
                          field("kind", &R::kind),
                          field("succeeded", &R::succeeded),
                          field("failed", &R::failed),
                          field("durationSeconds", &R::durationSeconds),
                          field("failures", &R::failures),
                          field("filtered", &R::filtered),
                          field("succeededPaths", &R::succeededPaths),
                          field("succeededPathsTruncated", &R::succeededPathsTruncated),
                          field("suspectedUploadLoopPaths", &R::suspectedUploadLoopPaths)};
    }
    friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

struct PhotosFailureEntry {
    std::optional<QString> filename;
    QString kind;  // "readFailed" or "uploadFailed"
    QString error;
    QString localIdentifier;
    std::optional<qint64> consecutivePasses;
    std::optional<QDateTime> firstFailedAt;
    QString identity() const { return localIdentifier + QChar(0x1F) + error; }
    static constexpr auto fields() {
        using R = PhotosFailureEntry;
        return std::tuple{field("filename", &R::filename),
                          field("kind", &R::kind),
                          field("error", &R::error),
                          field("localIdentifier", &R::localIdentifier),
                          field("consecutivePasses", &R::consecutivePasses),
                          field("firstFailedAt", &R::firstFailedAt)};
    }
    friend bool operator==(const PhotosFailureEntry&, const PhotosFailureEntry&) = default;
};

struct PhotosHistoryEntry {
    QString id;
    QDateTime date;
    bool succeeded = false;
    qint64 assetsProcessed = 0;
    qint64 resourcesUploaded = 0;
    qint64 resourcesDeduped = 0;
    qint64 assetsReused = 0;
    qint64 failedAssets = 0;
    qint64 skippedCloudOnly = 0;
    qint64 bytesUploaded = 0;
    double durationSeconds = 0;
    std::optional<QString> errorMessage;
    std::optional<QList<PhotosFailureEntry>> failures;
    static constexpr auto fields() {
        using R = PhotosHistoryEntry;
        return std::tuple{field("id", &R::id),
                          field("date", &R::date),
                          field("succeeded", &R::succeeded),
                          field("assetsProcessed", &R::assetsProcessed),
                          field("resourcesUploaded", &R::resourcesUploaded),
                          field("resourcesDeduped", &R::resourcesDeduped),
                          field("assetsReused", &R::assetsReused),
                          field("failedAssets", &R::failedAssets),
                          field("skippedCloudOnly", &R::skippedCloudOnly),
                          field("bytesUploaded", &R::bytesUploaded),
                          field("durationSeconds", &R::durationSeconds),
                          field("errorMessage", &R::errorMessage),
                          field("failures", &R::failures)};
    }
    friend bool operator==(const PhotosHistoryEntry&, const PhotosHistoryEntry&) = default;
};

namespace HistoryKeys {
inline const QString backupHistory = QStringLiteral("backupHistory");
inline const QString photosHistory = QStringLiteral("photosHistory");
inline const QString photosEscalatedFailures = QStringLiteral("photosEscalatedFailures");
}  // namespace HistoryKeys

// Newest entries kept in each run history; the escalated list is not capped.
inline constexpr qsizetype kHistoryCap = 5;
// Items of one run kept in its entry.
inline constexpr qsizetype kItemsPerEntry = 20;

// Throws nothing: an unreadable text gives nullopt.
template <class Entry>
std::optional<QList<Entry>> decodeHistory(const QByteArray& bytes) {
    try {
        return JsonCodec<QList<Entry>>::decode(json::parseArray(bytes));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// nullopt when an entry cannot be written (an invalid date).
template <class Entry>
std::optional<QByteArray> encodeHistory(const QList<Entry>& entries) {
    try {
        return json::toCompactBytes(JsonCodec<QList<Entry>>::encode(entries).toArray());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Entries built from a run's final state, stamped with `now` and a new id.
HistoryEntry backupHistoryEntry(const BackupRunStateDTO& state, const QDateTime& now);
HistoryEntry restoreHistoryEntry(const RestoreRunStateDTO& state, const QDateTime& now);
PhotosHistoryEntry photosHistoryEntry(const PhotosBackupStateDTO& state, const QDateTime& now);
// The service's escalated list as stored (nullopt when the state has none).
std::optional<QList<PhotosFailureEntry>> escalatedFailureEntries(const PhotosBackupStateDTO& state);

}  // namespace quillborn::app
