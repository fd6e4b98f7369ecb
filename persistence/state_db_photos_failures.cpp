// The Photos pass's per-asset memories: failure records (how many passes in a
// row an asset failed) and cloud-only skips (assets not to try again in the
// "skip" mode while the skip is fresh).

#include "persistence/photos_storage.h"
#include "persistence/sql_values.h"
#include "persistence/state_db.h"

#include <QTextBoundaryFinder>

namespace quillborn {
namespace {

// Stored descriptions are cut to this many user-perceived characters.
constexpr qsizetype kMaxErrorDescriptionCharacters = 500;

// Cuts on grapheme boundaries, so a surrogate pair or a letter with its combining marks stays
// whole, and the result may hold more code units than `count`. With count 3, an "e" plus combining
// accent followed by "bcd" has five units; the boundaries fall at 2, 3 and 4, and the first four
// units are returned.
QString firstCharacters(const QString& text, qsizetype count) {
    // Fewer code units than characters wanted: nothing to cut.
    if (text.size() <= count) {
        return text;
    }
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype seen = 0; seen < count; ++seen) {
        end = graphemes.toNextBoundary();
        // The finder answers -1 once it stands at the end: the text has more code units than
        // `count` but fewer graphemes, so it is returned whole.
        if (end < 0) {
            return text;
        }
    }
    return text.left(end);
}

// Values are bound by position: `clientId` to the first placeholder and, when given, `threshold`
// to the second. The SQL must have exactly that many placeholders in that order; it also decides
// the order of the returned list.
QList<PhotoFailedAsset> failureRows(db::Connection& db, const std::string& sql, const QString& clientId,
                                    std::optional<qint64> threshold) {
    QList<PhotoFailedAsset> rows;
    const auto append = [&](auto& row) { rows.append(PhotoFailedAsset::fromRow(row)); };
    if (threshold) {
        db.forEachRow(sql, append, clientId, *threshold);
    } else {
        db.forEachRow(sql, append, clientId);
    }
    return rows;
}

}  // namespace

// A skip counts only for the iCloud mode and modification date it was recorded under, and only
// until its age reaches the time to live. This is a plain read: a stale or mismatched row stays in
// the table until it is saved over or cleared.
QCoro::Task<bool> StateDB::isCloudOnlySkipCached(QString clientId, QString localIdentifier,
                                                 std::optional<QDateTime> modificationDate, QString icloudMode,
                                                 double ttlSeconds, QDateTime now) {
    co_return co_await pool_->read([&](db::Connection& db) {
        std::optional<PhotoCloudOnlySkip> skip;
        db.forEachRow(
            "SELECT * FROM photos_cloudonly_skips WHERE clientId = ? AND localIdentifier = ?",
            [&](auto& row) { skip = PhotoCloudOnlySkip::fromRow(row); }, clientId, localIdentifier);
        // Switching the mode or editing the asset ends the skip at once, whatever its age.
        if (!skip || skip->icloudMode != icloudMode || !sameWholeSecond(skip->modificationDate, modificationDate)) {
            return false;
        }
        const double ageSeconds = double(skip->lastSkippedAt.msecsTo(now)) / 1000.0;
        // A skip dated after `now`, as when the clock was set back, has a negative age and is not
        // honoured; otherwise it could hold far beyond its time to live. With a limit of 3600 an
        // age of 3599.5 still counts and 3600 does not; a limit of 0 turns the cache off.
        return ageSeconds >= 0 && ageSeconds < ttlSeconds;
    });
}

// Stores the mode and date next to the time because isCloudOnlySkipCached compares all three; `at`
// is where the time to live starts.
QCoro::Task<void> StateDB::recordCloudOnlySkip(QString clientId, QString localIdentifier,
                                               std::optional<QDateTime> modificationDate, QString icloudMode,
                                               QDateTime at) {
    co_await pool_->write([&](db::Connection& db) {
        const PhotoCloudOnlySkip skip{.clientId = clientId,
                                      .localIdentifier = localIdentifier,
                                      .modificationDate = modificationDate,
                                      .icloudMode = icloudMode,
                                      .lastSkippedAt = at};
        skip.save(db);
    });
}

// Deleting a skip that does not exist is no error, so callers need not look first.
QCoro::Task<void> StateDB::clearCloudOnlySkip(QString clientId, QString localIdentifier) {
    co_await pool_->write([&](db::Connection& db) {
        db.execute("DELETE FROM photos_cloudonly_skips WHERE clientId = ? AND localIdentifier = ?", clientId,
                   localIdentifier);
    });
}

// Looks up the asset's row and inserts or updates it within one write call. The count keeps
// growing from pass to pass until clearPhotoAssetFailure removes the row, so "consecutive" holds
// only if callers clear the asset once it succeeds.
QCoro::Task<void> StateDB::recordPhotoAssetFailure(QString clientId, QString localIdentifier,
                                                   std::optional<QString> originalFilename, QString kind,
                                                   QString errorDescription, QDateTime passStartedAt, QDateTime at) {
    const QString description = firstCharacters(errorDescription, kMaxErrorDescriptionCharacters);
    co_await pool_->write([&](db::Connection& db) {
        std::optional<PhotoFailedAsset> failure;
        db.forEachRow(
            "SELECT * FROM photos_failed_assets WHERE clientId = ? AND localIdentifier = ?",
            [&](auto& row) { failure = PhotoFailedAsset::fromRow(row); }, clientId, localIdentifier);
        // No earlier failure on record: the count starts at 1 whatever `passStartedAt` is, and
        // both dates are this failure's.
        if (!failure) {
            const PhotoFailedAsset first{.clientId = clientId,
                                         .localIdentifier = localIdentifier,
                                         .originalFilename = originalFilename,
                                         .kind = kind,
                                         .errorDescription = description,
                                         .firstFailedAt = at,
                                         .lastFailedAt = at,
                                         .consecutivePasses = 1};
            first.insert(db);
            return;
        }
        // Several failures within one pass count once.
        if (failure->lastFailedAt < passStartedAt) {
            // With a failure stored at 10:00 and a pass begun at 11:00, a failure at 11:05 raises
            // the count from 1 to 2. Another at 11:06 finds 11:05 stored, which is not before
            // 11:00, and leaves it at 2.
            failure->consecutivePasses += 1;
        }
        // Must come after the comparison above, which needs the time of the previous failure.
        failure->lastFailedAt = at;
        failure->kind = kind;
        failure->errorDescription = description;
        // A failure reported without a file name keeps the name learned earlier.
        if (originalFilename) {
            failure->originalFilename = originalFilename;
        }
        failure->save(db);
    });
}

// Removing the row is what resets the count: the next failure finds none and starts again at 1
// with a new first date.
QCoro::Task<void> StateDB::clearPhotoAssetFailure(QString clientId, QString localIdentifier) {
    co_await pool_->write([&](db::Connection& db) {
        db.execute("DELETE FROM photos_failed_assets WHERE clientId = ? AND localIdentifier = ?", clientId,
                   localIdentifier);
    });
}

// The threshold is inclusive: 3 returns assets with three or more failed passes. The kind tested
// is that of the latest failure, since each record overwrites it, so an asset with a high count
// drops out when its last failure was of another kind.
QCoro::Task<QList<PhotoFailedAsset>> StateDB::escalatedPhotoFailures(QString clientId, qint64 threshold) {
    co_return co_await pool_->read([&](db::Connection& db) {
        return failureRows(db,
                           "SELECT * FROM photos_failed_assets WHERE clientId = ? "
                           "AND kind IN ('readFailed', 'uploadFailed') AND consecutivePasses >= ? "
                           "ORDER BY lastFailedAt DESC",
                           clientId, threshold);
    });
}

// Unlike escalatedPhotoFailures this takes every kind and count; the null threshold makes
// failureRows bind the client alone.
QCoro::Task<QList<PhotoFailedAsset>> StateDB::failedPhotoAssets(QString clientId) {
    co_return co_await pool_->read([&](db::Connection& db) {
        return failureRows(db, "SELECT * FROM photos_failed_assets WHERE clientId = ? ORDER BY lastFailedAt DESC",
                           clientId, std::nullopt);
    });
}

}  // namespace quillborn
