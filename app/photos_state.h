#pragma once

// The Photos backup as the screens read it: its settings (shown at once when
// changed, put back when the service could not be told), the service's status
// of the Photos backup, what a Photos restore would bring back, and the
// photos that keep failing pass after pass. The Photos runs themselves are
// in ActivityState.

#include "app/history_records.h"
#include "app/record_list_model.h"
#include "contract/photos_records.h"

#include <QDateTime>
#include <QObject>
#include <optional>

namespace quillborn::app {

class DaemonManager;

class PhotosState : public QObject {
    Q_OBJECT
    // Settings; all off (and download) until the service's settings arrive.
    Q_PROPERTY(bool hasSettings READ hasSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY settingsChanged)
    Q_PROPERTY(bool includeHidden READ includeHidden NOTIFY settingsChanged)
    Q_PROPERTY(bool includeShared READ includeShared NOTIFY settingsChanged)
    Q_PROPERTY(ICloudMode icloudMode READ icloudMode NOTIFY settingsChanged)
    // Status; zero and invalid until the service's status arrives.
    Q_PROPERTY(bool hasStatus READ hasStatus NOTIFY statusChanged)
    Q_PROPERTY(qint64 totalAssets READ totalAssets NOTIFY statusChanged)
    Q_PROPERTY(qint64 footprintBytes READ footprintBytes NOTIFY statusChanged)
    Q_PROPERTY(QDateTime lastRunAt READ lastRunAt NOTIFY statusChanged)
    // Restore preview; kept once fetched.
    Q_PROPERTY(bool hasRestorePreview READ hasRestorePreview NOTIFY restorePreviewChanged)
    Q_PROPERTY(qint64 previewTotalAssets READ previewTotalAssets NOTIFY restorePreviewChanged)
    Q_PROPERTY(qint64 previewFootprintBytes READ previewFootprintBytes NOTIFY restorePreviewChanged)
    // Roles: title, count; in the service's order.
    Q_PROPERTY(RecordListModelBase* previewAlbums READ previewAlbumsModel CONSTANT)
    // Roles: localIdentifier, filename, kind ("readFailed" or "uploadFailed"), error,
    // consecutivePasses, firstFailedAt; in the service's order.
    Q_PROPERTY(RecordListModelBase* escalatedFailures READ escalatedFailuresModel CONSTANT)
public:
    explicit PhotosState(QObject* parent = nullptr);

    bool hasSettings() const { return settings_.has_value(); }
    bool enabled() const { return settings_ && settings_->enabled; }
    bool includeHidden() const { return settings_ && settings_->includeHidden; }
    bool includeShared() const { return settings_ && settings_->includeShared; }
    ICloudMode icloudMode() const;
    bool hasStatus() const { return status_.has_value(); }
    qint64 totalAssets() const { return status_ ? status_->totalAssets : 0; }
    qint64 footprintBytes() const { return status_ ? status_->footprintBytes : 0; }
    QDateTime lastRunAt() const;
    bool hasRestorePreview() const { return restorePreview_.has_value(); }
    qint64 previewTotalAssets() const { return restorePreview_ ? restorePreview_->totalAssets : 0; }
    qint64 previewFootprintBytes() const { return restorePreview_ ? restorePreview_->footprintBytes : 0; }
    const RecordListModel<PhotoAlbumSummaryDTO>& previewAlbums() const { return previewAlbums_; }
    RecordListModelBase* previewAlbumsModel() { return &previewAlbums_; }
    const RecordListModel<PhotosFailureEntry>& escalatedFailures() const { return escalatedFailures_; }
    RecordListModelBase* escalatedFailuresModel() { return &escalatedFailures_; }

    // The records as the service last reported them (the presenters' input).
    const std::optional<PhotosSettingsDTO>& settings() const { return settings_; }
    const std::optional<PhotosStatusDTO>& status() const { return status_; }
    const std::optional<PhotosRestorePreviewDTO>& restorePreview() const { return restorePreview_; }

signals:
    void settingsChanged();
    void statusChanged();
    void restorePreviewChanged();

private:
    friend class DaemonManager;

    void setSettings(std::optional<PhotosSettingsDTO> settings);
    void setStatus(std::optional<PhotosStatusDTO> status);
    void setRestorePreview(std::optional<PhotosRestorePreviewDTO> preview);
    void setEscalatedFailures(QList<PhotosFailureEntry> failures) { escalatedFailures_.replace(std::move(failures)); }

    std::optional<PhotosSettingsDTO> settings_;
    std::optional<PhotosStatusDTO> status_;
    std::optional<PhotosRestorePreviewDTO> restorePreview_;
    RecordListModel<PhotoAlbumSummaryDTO> previewAlbums_;
    RecordListModel<PhotosFailureEntry> escalatedFailures_;
};

}  // namespace quillborn::app
