// The Photos backup and restore: start and cancel, what a restore would
// bring back, the library's figures, and the settings (shown at once, put
// back when the service could not be told).

#include "app/daemon_manager.h"

namespace quillborn::app {

QCoro::Task<std::optional<QString>> DaemonManager::startPhotosBackup() {
    const EngineCommand start = command::StartPhotosBackup{};
    std::optional<QString> refusal = co_await sendStart(start, "startPhotosBackup", "Photos backup started via daemon");
    co_return refusal;
}

QCoro::Task<void> DaemonManager::cancelPhotosBackup() {
    const EngineCommand request = command::CancelPhotosBackup{};
    const QString done = QStringLiteral("Photos backup cancelled via daemon");
    co_await sendAcknowledged(request, "cancelPhotosBackup failed: %1", done);
}

QCoro::Task<std::optional<QString>> DaemonManager::startPhotosRestore(QString destinationRoot) {
    const EngineCommand start = command::StartPhotosRestore{.destinationRoot = destinationRoot};
    std::optional<QString> refusal =
        co_await sendStart(start, "startPhotosRestore", "Photos restore started via daemon");
    co_return refusal;
}

QCoro::Task<void> DaemonManager::cancelPhotosRestore() {
    const EngineCommand request = command::CancelPhotosRestore{};
    const QString done = QStringLiteral("Photos restore cancelled via daemon");
    co_await sendAcknowledged(request, "cancelPhotosRestore failed: %1", done);
}

QCoro::Task<void> DaemonManager::getPhotosRestorePreview() {
    QPointer<DaemonManager> self(this);
    const EngineCommand query = command::GetPhotosRestorePreview{};
    const std::optional<EngineResponse> reply =
        co_await sendLogged(query, "getPhotosRestorePreview failed (preview left unchanged): %1");
    if (!self || !reply) {
        co_return;
    }
    if (const auto* preview = reply->getIf<response::PhotosRestorePreview>()) {
        photos_->setRestorePreview(preview->value);
    }
}

QCoro::Task<void> DaemonManager::getPhotosStatus() {
    QPointer<DaemonManager> self(this);
    const EngineCommand query = command::GetPhotosStatus{};
    const std::optional<EngineResponse> reply =
        co_await sendLogged(query, "getPhotosStatus failed (status left unchanged): %1");
    if (!self || !reply) {
        co_return;
    }
    if (const auto* status = reply->getIf<response::PhotosStatus>()) {
        photos_->setStatus(status->value);
    }
}

QCoro::Task<void> DaemonManager::getPhotosSettings() {
    QPointer<DaemonManager> self(this);
    const EngineCommand query = command::GetPhotosSettings{};
    const quint64 changesBefore = photosSettingsChanges_;
    const std::optional<EngineResponse> reply = co_await sendLogged(query, "getPhotosSettings failed: %1");
    if (!self || !reply || photosSettingsChanges_ != changesBefore) {
        co_return;
    }
    if (const auto* settings = reply->getIf<response::PhotosSettings>()) {
        ++photosSettingsWrites_;
        photos_->setSettings(settings->value);
    }
}

QCoro::Task<void> DaemonManager::setPhotosSettings(PhotosSettingsDTO settings) {
    QPointer<DaemonManager> self(this);
    const std::optional<PhotosSettingsDTO> previous = photos_->settings();
    const quint64 optimisticWrite = ++photosSettingsWrites_;
    ++photosSettingsChanges_;
    photos_->setSettings(settings);
    bool failed = false;
    try {
        const EngineCommand change = command::SetPhotosSettings{.enabled = settings.enabled,
                                                                .includeHidden = settings.includeHidden,
                                                                .includeShared = settings.includeShared,
                                                                .icloudMode = settings.icloudMode};
        co_await send(change);
    } catch (const DaemonClientError& error) {
        if (!self) {
            co_return;
        }
        failed = true;
        log_.error(QStringLiteral("setPhotosSettings failed — rolling back optimistic value: %1"),
                   {log::pub(error.description())});
        // A newer write (another change, or the service's own answer) has
        // replaced this call's value; putting the old one back would undo it.
        if (photosSettingsWrites_ == optimisticWrite) {
            ++photosSettingsWrites_;
            photos_->setSettings(previous);
        }
    }
    // A failed change may still have reached the service (a reply lost on
    // the way back): what it holds now is the truth the switches show.
    if (failed) {
        co_await getPhotosSettings();
    }
}

}  // namespace quillborn::app
