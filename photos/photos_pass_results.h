#pragma once

// What a Photos backup pass hands its caller: the summary with its counters
// and first failed assets, and the observation the reconcile gate reads.

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace quillborn {

struct PhotosAssetFailure {
    enum class Kind { readFailed, uploadFailed };

    QString localIdentifier;
    std::optional<QString> filename;
    Kind kind = Kind::readFailed;
    QString errorDescription;  // at most 500 user-perceived characters
    QDateTime date;

    friend bool operator==(const PhotosAssetFailure&, const PhotosAssetFailure&) = default;
};

QString rawValue(PhotosAssetFailure::Kind kind);
// Exactly "readFailed" or "uploadFailed" (never the store's "resourceFailed").
std::optional<PhotosAssetFailure::Kind> photosAssetFailureKindFromRaw(const QString& text);

struct PhotosBackupSummary {
    static constexpr qsizetype failureDetailCap = 50;

    qint64 assetsSeen = 0;
    qint64 assetsPersisted = 0;
    qint64 resourcesUploaded = 0;
    qint64 resourcesDeduped = 0;
    qint64 bytesUploaded = 0;
    qint64 albumsPersisted = 0;
    qint64 skippedNoPrimaryResource = 0;
    qint64 assetsReused = 0;
    qint64 failedAssets = 0;
    qint64 failedResources = 0;
    qint64 skippedCloudOnly = 0;  // assets and other resources alike
    qint64 droppedAlbumMembers = 0;
    QList<PhotosAssetFailure> failures;  // the first failureDetailCap, in order

    friend bool operator==(const PhotosBackupSummary&, const PhotosBackupSummary&) = default;
};

struct PhotosReconcileObservation {
    QSet<QString> presentAssetKeys;
    qint64 enumeratedCount = 0;
    qint64 unknownLocalIdCount = 0;
    bool enumerationCompleted = false;

    // unknownLocalIdCount / enumeratedCount; 0 for an empty enumeration.
    double localIdChurnRatio() const;

    friend bool operator==(const PhotosReconcileObservation&, const PhotosReconcileObservation&) = default;
};

}  // namespace quillborn
