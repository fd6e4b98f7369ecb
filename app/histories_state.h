#pragma once

// The run histories as the screens read them, newest first, at most
// kHistoryCap each: finished file backups and restores, and finished Photos
// passes. A row's own lists (failures, skipped items, paths) are read from
// the record with at().

#include "app/history_records.h"
#include "app/record_list_model.h"

#include <QObject>

namespace quillborn::app {

class DaemonManager;

class HistoriesState : public QObject {
    Q_OBJECT
    // Roles: entryId, date, kind ("backup" or "restore"), succeeded, failed, durationSeconds,
    // failureCount, filteredCount, succeededPathCount, succeededPathsTruncated,
    // suspectedUploadLoopPathCount.
    Q_PROPERTY(RecordListModelBase* backupHistory READ backupHistoryModel CONSTANT)
    // Roles: entryId, date, succeeded, assetsProcessed, resourcesUploaded, resourcesDeduped,
    // assetsReused, failedAssets, skippedCloudOnly, bytesUploaded, durationSeconds,
    // errorMessage, failureCount.
    Q_PROPERTY(RecordListModelBase* photosHistory READ photosHistoryModel CONSTANT)
public:
    explicit HistoriesState(QObject* parent = nullptr);

    const RecordListModel<HistoryEntry>& backupHistory() const { return backupHistory_; }
    const RecordListModel<PhotosHistoryEntry>& photosHistory() const { return photosHistory_; }
    RecordListModelBase* backupHistoryModel() { return &backupHistory_; }
    RecordListModelBase* photosHistoryModel() { return &photosHistory_; }

private:
    friend class DaemonManager;

    void setBackupHistory(QList<HistoryEntry> entries) { backupHistory_.replace(std::move(entries)); }
    void setPhotosHistory(QList<PhotosHistoryEntry> entries) { photosHistory_.replace(std::move(entries)); }

    RecordListModel<HistoryEntry> backupHistory_;
    RecordListModel<PhotosHistoryEntry> photosHistory_;
};

}  // namespace quillborn::app
