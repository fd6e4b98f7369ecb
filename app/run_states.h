#pragma once

// The service's four kinds of run as the screens read them: one value per
// kind, made from the last state the service reported, with display types
// (absent counts read 0, absent texts are empty, an absent date is invalid).
// Phase None: no state reported yet, or cleared at sign-out.
//
// errorDetail is the failure text the screens show: the user's text for the
// failure code, or the service's own message when the code is absent or
// unknown (empty when that is absent too; each screen words that case).

#include "contract/run_state_records.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace quillborn::app {

class BackupRun {
    Q_GADGET
    Q_PROPERTY(Phase phase MEMBER phase)
    Q_PROPERTY(QDateTime pausedUntil MEMBER pausedUntil)
    Q_PROPERTY(qint64 totalEvents MEMBER totalEvents)
    Q_PROPERTY(qint64 succeeded MEMBER succeeded)
    Q_PROPERTY(qint64 failed MEMBER failed)
    Q_PROPERTY(bool countsReported MEMBER countsReported)
    Q_PROPERTY(bool totalReported MEMBER totalReported)
    Q_PROPERTY(double durationSeconds MEMBER durationSeconds)
    Q_PROPERTY(QString errorDetail MEMBER errorDetail)
    Q_PROPERTY(QString currentItem MEMBER currentItem)
    Q_PROPERTY(qint64 bytesProcessed MEMBER bytesProcessed)
    Q_PROPERTY(QStringList recentlyCompletedPaths MEMBER recentlyCompletedPaths)
public:
    enum class Phase { None, Idle, Indexing, Working, Paused, Done, Failed };
    Q_ENUM(Phase)

    static BackupRun from(const std::optional<BackupRunStateDTO>& state);

    Phase phase = Phase::None;
    QDateTime pausedUntil;
    qint64 totalEvents = 0;
    qint64 succeeded = 0;
    qint64 failed = 0;
    bool countsReported = false;  // both totalEvents and succeeded were reported
    bool totalReported = false;   // totalEvents was reported (0 is then "nothing to do")
    double durationSeconds = 0;
    QString errorDetail;
    QString currentItem;
    qint64 bytesProcessed = 0;
    QStringList recentlyCompletedPaths;  // oldest first, at most 5

    // Indexing, working or paused.
    bool isRunning() const { return phase == Phase::Indexing || phase == Phase::Working || phase == Phase::Paused; }
    friend bool operator==(const BackupRun&, const BackupRun&) = default;
};

class RestoreRun {
    Q_GADGET
    Q_PROPERTY(Phase phase MEMBER phase)
    Q_PROPERTY(QDateTime pausedUntil MEMBER pausedUntil)
    Q_PROPERTY(QString destinationRoot MEMBER destinationRoot)
    Q_PROPERTY(qint64 totalFiles MEMBER totalFiles)
    Q_PROPERTY(qint64 downloaded MEMBER downloaded)
    Q_PROPERTY(qint64 skipped MEMBER skipped)
    Q_PROPERTY(qint64 failed MEMBER failed)
    Q_PROPERTY(double durationSeconds MEMBER durationSeconds)
    Q_PROPERTY(QString errorDetail MEMBER errorDetail)
    Q_PROPERTY(bool translationsIncomplete MEMBER translationsIncomplete)
    Q_PROPERTY(QString currentFile MEMBER currentFile)
    Q_PROPERTY(qint64 bytesDownloaded MEMBER bytesDownloaded)
    Q_PROPERTY(QStringList recentlyCompletedPaths MEMBER recentlyCompletedPaths)
public:
    enum class Phase { None, Idle, FetchingFileList, CreatingFolders, Downloading, Paused, Done, Failed };
    Q_ENUM(Phase)

    static RestoreRun from(const std::optional<RestoreRunStateDTO>& state);

    Phase phase = Phase::None;
    QDateTime pausedUntil;
    QString destinationRoot;
    qint64 totalFiles = 0;
    qint64 downloaded = 0;
    qint64 skipped = 0;
    qint64 failed = 0;
    double durationSeconds = 0;
    QString errorDetail;
    bool translationsIncomplete = false;
    QString currentFile;
    qint64 bytesDownloaded = 0;
    QStringList recentlyCompletedPaths;

    // Fetching its file list, creating folders or downloading (not paused).
    bool isMoving() const {
        return phase == Phase::FetchingFileList || phase == Phase::CreatingFolders || phase == Phase::Downloading;
    }
    friend bool operator==(const RestoreRun&, const RestoreRun&) = default;
};

class PhotosBackupRun {
    Q_GADGET
    Q_PROPERTY(Phase phase MEMBER phase)
    Q_PROPERTY(qint64 assetsTotal MEMBER assetsTotal)
    Q_PROPERTY(qint64 assetsProcessed MEMBER assetsProcessed)
    Q_PROPERTY(qint64 resourcesUploaded MEMBER resourcesUploaded)
    Q_PROPERTY(qint64 resourcesDeduped MEMBER resourcesDeduped)
    Q_PROPERTY(qint64 bytesUploaded MEMBER bytesUploaded)
    Q_PROPERTY(qint64 failedAssets MEMBER failedAssets)
    Q_PROPERTY(qint64 skippedCloudOnly MEMBER skippedCloudOnly)
    Q_PROPERTY(qint64 assetsReused MEMBER assetsReused)
    Q_PROPERTY(double durationSeconds MEMBER durationSeconds)
    Q_PROPERTY(QString errorDetail MEMBER errorDetail)
    Q_PROPERTY(bool isTransferring MEMBER isTransferring)
public:
    enum class Phase { None, Idle, Enumerating, Uploading, WritingManifest, Done, Failed };
    Q_ENUM(Phase)

    static PhotosBackupRun from(const std::optional<PhotosBackupStateDTO>& state);

    Phase phase = Phase::None;
    qint64 assetsTotal = 0;
    qint64 assetsProcessed = 0;
    qint64 resourcesUploaded = 0;
    qint64 resourcesDeduped = 0;
    qint64 bytesUploaded = 0;
    qint64 failedAssets = 0;
    qint64 skippedCloudOnly = 0;
    qint64 assetsReused = 0;
    double durationSeconds = 0;
    QString errorDetail;
    bool isTransferring = false;  // while uploading: sending bytes, not comparing with the server

    // Enumerating, uploading or writing its manifest.
    bool isRunning() const {
        return phase == Phase::Enumerating || phase == Phase::Uploading || phase == Phase::WritingManifest;
    }
    friend bool operator==(const PhotosBackupRun&, const PhotosBackupRun&) = default;
};

class PhotosRestoreRun {
    Q_GADGET
    Q_PROPERTY(Phase phase MEMBER phase)
    Q_PROPERTY(qint64 filesWritten MEMBER filesWritten)
    Q_PROPERTY(qint64 resourcesDownloaded MEMBER resourcesDownloaded)
    Q_PROPERTY(qint64 missingResources MEMBER missingResources)
    Q_PROPERTY(double durationSeconds MEMBER durationSeconds)
    Q_PROPERTY(QString errorMessage MEMBER errorMessage)
public:
    enum class Phase { None, Idle, FetchingManifest, Downloading, Done, Failed };
    Q_ENUM(Phase)

    static PhotosRestoreRun from(const std::optional<PhotosRestoreStateDTO>& state);

    Phase phase = Phase::None;
    qint64 filesWritten = 0;
    qint64 resourcesDownloaded = 0;
    qint64 missingResources = 0;
    double durationSeconds = 0;
    QString errorMessage;

    // Fetching its manifest or downloading.
    bool isMoving() const { return phase == Phase::FetchingManifest || phase == Phase::Downloading; }
    friend bool operator==(const PhotosRestoreRun&, const PhotosRestoreRun&) = default;
};

}  // namespace quillborn::app
