#include "ui/onboarding/photos_toggle_view_model.h"

#include "core/shared_task.h"

#include <QPointer>

namespace quillborn::ui {

namespace {

// The settings shown when the change is sent, with only `enabled` changed.
QCoro::Task<void> sendEnabled(QPointer<app::DaemonManager> manager, bool on) {
    if (!manager) {
        co_return;
    }
    PhotosSettingsDTO settings = manager->daemonPhotosSettings().value_or(PhotosSettingsDTO{});
    settings.enabled = on;
    co_await manager->setPhotosSettings(settings);
}

}  // namespace

PhotosToggleViewModel::PhotosToggleViewModel(app::DaemonManager& manager, QString accessFile, QObject* parent)
    : QObject(parent),
      manager_(manager),
      log_(log::kLibrarySubsystem, QStringLiteral("Onboarding")),
      access_(std::move(accessFile)),
      accessStatus_(access_.status()) {
    connect(&manager_.photos(), &app::PhotosState::settingsChanged, this, [this] {
        emit photosOnChanged();
        updateNotice();
    });
    showsNotice_ = showsAccessNotice();
}

PhotosToggleViewModel::PhotosToggleViewModel(app::DaemonManager& manager, QObject* parent)
    : PhotosToggleViewModel(manager, platform::PhotoAuthorizationFile::defaultPath(), parent) {}

bool PhotosToggleViewModel::showsAccessNotice() const {
    return photosOn() && isRefused(accessStatus_);
}

void PhotosToggleViewModel::setPhotosEnabled(bool on) {
    const QPointer<app::DaemonManager> manager(&manager_);
    if (!on) {
        fireAndForget(sendEnabled(manager, false), log_, QStringLiteral("Photos off"));
        return;
    }
    const QPointer<PhotosToggleViewModel> self(this);
    access_.request([self, manager, logger = log_](PhotoAccessStatus status) {
        if (self) {
            self->setAccessStatus(status);
        }
        fireAndForget(sendEnabled(manager, true), logger, QStringLiteral("Photos on"));
    });
}

void PhotosToggleViewModel::setAccessStatus(PhotoAccessStatus status) {
    accessStatus_ = status;
    updateNotice();
}

void PhotosToggleViewModel::updateNotice() {
    const bool shows = showsAccessNotice();
    if (shows != showsNotice_) {
        showsNotice_ = shows;
        emit showsAccessNoticeChanged();
    }
}

}  // namespace quillborn::ui
