#pragma once

// The reconcile after a Photos pass: the gate decides from a few facts about
// the pass whether its view of the library can be trusted; a trusted pass
// then updates each stored asset's presence record
// (StateDB::reconcilePhotos) and, with finalizing on, deletes the rows of
// assets missing in enough trusted passes for long enough, reporting the
// content hashes no resource of the client uses any more.
//
//   seen ──not seen──▶ missing (count 1) ──not seen──▶ count + 1 ...
//     ▲                   │ count ≥ required and age ≥ grace: candidate
//     └──────seen─────────┘ finalize on: rows deleted, finalizedAt set

#include "persistence/connection.h"

#include <SQLiteCpp/Statement.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace quillborn {

enum class PhotosReconcileSkipReason {
    cancelled,
    enumerationIncomplete,
    notFullyAuthorized,
    hiddenExcluded,
    suspiciousCountDrop,
    localIdentifierChurn,
};

QString rawValue(PhotosReconcileSkipReason reason);
std::optional<PhotosReconcileSkipReason> photosReconcileSkipReasonFromRaw(const QString& text);

struct PhotosReconcileGateInput {
    bool cancelled = false;
    bool enumerationCompleted = false;
    bool fullyAuthorized = false;
    bool hiddenInclusive = false;
    qint64 enumeratedCount = 0;
    std::optional<qint64> lastTrustedCount;
    double localIdChurnRatio = 0;
    double maxDropFraction = 0;
    qint64 absoluteFloor = 0;
    double maxChurnRatio = 0;
};

struct PhotosReconcileGate {
    // The first reason that applies, in this order: cancelled, incomplete
    // enumeration, limited access, hidden assets left out, churn at or above
    // the limit, a count fall beyond the limit (only from a baseline at or
    // above the floor). Nothing means trusted.
    static std::optional<PhotosReconcileSkipReason> evaluate(const PhotosReconcileGateInput& input);
};

// Server bytes no resource of the client uses any more.
struct PhotoOrphanByte {
    QString contentHash;
    QString serverPath;
    std::optional<QString> serverId;

    friend bool operator==(const PhotoOrphanByte&, const PhotoOrphanByte&) = default;
};

struct PhotosReconcileReport {
    std::optional<PhotosReconcileSkipReason> skipped;
    qint64 markedMissing = 0;
    qint64 reappearedCleared = 0;
    QList<QString> finalizeCandidates;
    QList<QString> finalized;
    QList<PhotoOrphanByte> orphanedServerBytes;
    std::optional<qint64> newBaselineCount;

    friend bool operator==(const PhotosReconcileReport&, const PhotosReconcileReport&) = default;
};

// The presence record of one stored asset.
struct PhotoAssetPresence {
    static constexpr const char* databaseTableName = "photos_asset_presence";

    QString clientId;
    QString assetKey;
    std::optional<QDateTime> lastSeenAt;
    std::optional<QDateTime> firstMissingAt;
    std::optional<QDateTime> lastMissingAt;
    qint64 missingTrustedPassCount = 0;
    std::optional<QDateTime> finalizedAt;

    static PhotoAssetPresence fromRow(const SQLite::Statement& row);
    void insert(db::Connection& db) const;
    void save(db::Connection& db) const;

    friend bool operator==(const PhotoAssetPresence&, const PhotoAssetPresence&) = default;
};

namespace photos_reconcile {

inline const QString kLastTrustedCountKey = QStringLiteral("photos.lastTrustedCount");

// An optional "+" or "-" and one or more decimal digits, within 64 bits.
std::optional<qint64> trustedCountFromText(const QString& text);

}  // namespace photos_reconcile
}  // namespace quillborn
