#pragma once

// The account's storage and the backup policy's limits as the screens read
// them: the storage figures (unknown until the service answered, and again
// after sign-out), how long deleted files stay on the server, the retention
// choices the policy allows, and the policy's speed caps.

#include <QList>
#include <QObject>
#include <optional>

namespace quillborn::app {

class DaemonManager;

// The account's storage, in bytes.
struct StorageInfo {
    qint64 used = 0;
    qint64 usedBackup = 0;
    qint64 total = 0;
    qint64 available = 0;
    friend bool operator==(const StorageInfo&, const StorageInfo&) = default;
};

class StorageState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasStorageInfo READ hasStorageInfo NOTIFY storageInfoChanged)
    Q_PROPERTY(qint64 storageUsed READ storageUsed NOTIFY storageInfoChanged)
    Q_PROPERTY(qint64 storageUsedBackup READ storageUsedBackup NOTIFY storageInfoChanged)
    Q_PROPERTY(qint64 storageTotal READ storageTotal NOTIFY storageInfoChanged)
    Q_PROPERTY(qint64 storageAvailable READ storageAvailable NOTIFY storageInfoChanged)
    // Days a file deleted here stays on the server; below 0: never removed.
    Q_PROPERTY(qint64 keepDeletedFilesDays READ keepDeletedFilesDays NOTIFY keepDeletedFilesDaysChanged)
    Q_PROPERTY(QList<qint64> availableDeleteOptions READ availableDeleteOptions NOTIFY availableDeleteOptionsChanged)
    Q_PROPERTY(bool autoDeleteDefaultEnabled READ autoDeleteDefaultEnabled NOTIFY autoDeleteDefaultEnabledChanged)
    Q_PROPERTY(bool autoDeleteUserCanChange READ autoDeleteUserCanChange NOTIFY autoDeleteUserCanChangeChanged)
    // The policy's caps, in bits per second.
    Q_PROPERTY(qint64 policyMaxUploadBps READ policyMaxUploadBps NOTIFY policyMaxUploadBpsChanged)
    Q_PROPERTY(qint64 policyMaxDownloadBps READ policyMaxDownloadBps NOTIFY policyMaxDownloadBpsChanged)
public:
    explicit StorageState(QObject* parent = nullptr);

    const std::optional<StorageInfo>& storageInfo() const { return storageInfo_; }
    bool hasStorageInfo() const { return storageInfo_.has_value(); }
    qint64 storageUsed() const { return storageInfo_ ? storageInfo_->used : 0; }
    qint64 storageUsedBackup() const { return storageInfo_ ? storageInfo_->usedBackup : 0; }
    qint64 storageTotal() const { return storageInfo_ ? storageInfo_->total : 0; }
    qint64 storageAvailable() const { return storageInfo_ ? storageInfo_->available : 0; }
    qint64 keepDeletedFilesDays() const { return keepDeletedFilesDays_; }
    const QList<qint64>& availableDeleteOptions() const { return availableDeleteOptions_; }
    bool autoDeleteDefaultEnabled() const { return autoDeleteDefaultEnabled_; }
    bool autoDeleteUserCanChange() const { return autoDeleteUserCanChange_; }
    qint64 policyMaxUploadBps() const { return policyMaxUploadBps_; }
    qint64 policyMaxDownloadBps() const { return policyMaxDownloadBps_; }

signals:
    void storageInfoChanged();
    void keepDeletedFilesDaysChanged();
    void availableDeleteOptionsChanged();
    void autoDeleteDefaultEnabledChanged();
    void autoDeleteUserCanChangeChanged();
    void policyMaxUploadBpsChanged();
    void policyMaxDownloadBpsChanged();

private:
    friend class DaemonManager;

    void setStorageInfo(std::optional<StorageInfo> info);
    // True when the value changed.
    bool setKeepDeletedFilesDays(qint64 days);
    void setAvailableDeleteOptions(QList<qint64> days);
    void setAutoDeleteDefaultEnabled(bool enabled);
    void setAutoDeleteUserCanChange(bool canChange);
    void setPolicyMaxUploadBps(qint64 bitsPerSecond);
    void setPolicyMaxDownloadBps(qint64 bitsPerSecond);

    std::optional<StorageInfo> storageInfo_;
    qint64 keepDeletedFilesDays_ = -1;
    QList<qint64> availableDeleteOptions_{1, 14, 30, 60};
    bool autoDeleteDefaultEnabled_ = false;
    bool autoDeleteUserCanChange_ = true;
    qint64 policyMaxUploadBps_ = 100000000;
    qint64 policyMaxDownloadBps_ = 100000000;
};

}  // namespace quillborn::app
