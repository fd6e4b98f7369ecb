/*
 * Holds the Photos records that the screens read and tells them when one has changed.
 * DaemonManager, a friend, hands each record to its private setter, which stores it and emits the
 * matching signal. The getters fall back to plain defaults while a record is absent. The preview's
 * albums are also copied into a list model, which has to be kept in step with the preview record.
 */
#include "app/photos_state.h"

#include "app/state_slice.h"

namespace quillborn::app {

namespace {

QList<RecordListModel<PhotoAlbumSummaryDTO>::Role> albumRoles() {
    return {
        {"title", [](const PhotoAlbumSummaryDTO& a) { return QVariant(a.title); }},
        {"count", [](const PhotoAlbumSummaryDTO& a) { return QVariant(a.count); }},
    };
}

QList<RecordListModel<PhotosFailureEntry>::Role> failureRoles() {
    using E = PhotosFailureEntry;
    // Optional fields become an empty string, 0 or an invalid date, so a view gets a value of the
    // same type in every row.
    return {
        {"localIdentifier", [](const E& e) { return QVariant(e.localIdentifier); }},
        {"filename", [](const E& e) { return QVariant(e.filename.value_or(QString())); }},
        {"kind", [](const E& e) { return QVariant(e.kind); }},
        {"error", [](const E& e) { return QVariant(e.error); }},
        {"consecutivePasses", [](const E& e) { return QVariant(e.consecutivePasses.value_or(0)); }},
        {"firstFailedAt", [](const E& e) { return QVariant(e.firstFailedAt.value_or(QDateTime())); }},
    };
}

}  // namespace

PhotosState::PhotosState(QObject* parent)
    : QObject(parent), previewAlbums_(albumRoles(), this), escalatedFailures_(failureRoles(), this) {}

// Before the settings arrive this answers download, the same mode the property comment promises.
ICloudMode PhotosState::icloudMode() const {
    return settings_ ? icloudModeFromText(settings_->icloudMode) : ICloudMode::download;
}

QDateTime PhotosState::lastRunAt() const {
    return status_ ? status_->lastRunAt.value_or(QDateTime()) : QDateTime();
}

void PhotosState::setSettings(std::optional<PhotosSettingsDTO> settings) {
    assignAndNotify(this, settings_, std::move(settings), &PhotosState::settingsChanged);
}

void PhotosState::setStatus(std::optional<PhotosStatusDTO> status) {
    assignAndNotify(this, status_, std::move(status), &PhotosState::statusChanged);
}

// An equal preview returns early, so the album model is not replaced and no signal is sent.
// nullopt empties the albums.
void PhotosState::setRestorePreview(std::optional<PhotosRestorePreviewDTO> preview) {
    if (preview == restorePreview_) {
        return;
    }
    restorePreview_ = std::move(preview);
    // The albums first: a reader told of the new preview finds its albums in place.
    previewAlbums_.replace(restorePreview_ ? restorePreview_->albums : QList<PhotoAlbumSummaryDTO>());
    emit restorePreviewChanged();
}

}  // namespace quillborn::app
