#include "ui/photos/photos_card_view_model.h"

#include "core/shared_task.h"
#include "ui/photos/photos_switch.h"

namespace quillborn::ui {

namespace {
const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("PhotosBackupCard")};
    return instance;
}
}  // namespace

PhotosBackupCardViewModel::PhotosBackupCardViewModel(app::DaemonManager& manager, PhotosScreenOptions options,
                                                     QObject* parent)
    : QObject(parent),
      manager_(manager),
      options_(std::move(options)),
      access_(options_.photoAccessFile),
      accessStatus_(access_.status()),
      statusFollower_(manager) {
    notices_.setAccess(&access_);
    connect(&access_, &PhotoAccessRequest::statusChanged, this, [this] { setAccess(access_.status()); });
    app::PhotosState& photos = manager_.photos();
    connect(&photos, &app::PhotosState::settingsChanged, this, &PhotosBackupCardViewModel::refresh);
    connect(&photos, &app::PhotosState::statusChanged, this, &PhotosBackupCardViewModel::refresh);
    app::RecordListModelBase* escalated = photos.escalatedFailuresModel();
    connect(escalated, &QAbstractItemModel::modelReset, this, &PhotosBackupCardViewModel::refresh);
    connect(escalated, &QAbstractItemModel::dataChanged, this, &PhotosBackupCardViewModel::refresh);
    connect(&manager_.activity(), &app::ActivityState::photosBackupRunChanged, this,
            &PhotosBackupCardViewModel::refresh);
    connect(&manager_.activity(), &app::ActivityState::photosBytesPerSecondChanged, this,
            &PhotosBackupCardViewModel::refresh);
    refresh();
}

void PhotosBackupCardViewModel::refresh() {
    PhotosCardInputs in;
    in.settings = manager_.daemonPhotosSettings();
    in.state = manager_.daemonPhotosState();
    in.status = manager_.daemonPhotosStatus();
    in.escalatedFailures = manager_.photosEscalatedFailures();
    in.photosBytesPerSecond = manager_.activity().photosBytesPerSecond();
    in.access = accessStatus_;
    PhotosCard card = photosCard(in, options_.now().toLocalTime());
    notices_.replace(card.notices);
    if (card == card_) {
        return;
    }
    card_ = std::move(card);
    emit cardChanged();
}

void PhotosBackupCardViewModel::setAccess(PhotoAccessStatus status) {
    accessStatus_ = status;
    refresh();
}

void PhotosBackupCardViewModel::appear() {
    setAccess(access_.status());
    loadPhotosSettingsThenStatus(manager_);
}

void PhotosBackupCardViewModel::setPhotosEnabled(bool enabled) {
    if (enabled) {
        switchPhotosOn(
            manager_, access_, this, [this](PhotoAccessStatus status) { setAccess(status); }, true);
    } else {
        switchPhotosOff(manager_, true);
    }
}

void PhotosBackupCardViewModel::cancelPass() {
    fireAndForget(manager_.cancelPhotosBackup(), logger(), QStringLiteral("cancelPhotosBackup"));
}

void PhotosBackupCardViewModel::showFailedPhotos() {
    failedPhotos_.open(options_.now(), manager_.photosEscalatedFailures());
    if (!failedPhotosOpen_) {
        failedPhotosOpen_ = true;
        emit failedPhotosOpenChanged();
    }
}

void PhotosBackupCardViewModel::closeFailedPhotos() {
    if (failedPhotosOpen_) {
        failedPhotosOpen_ = false;
        emit failedPhotosOpenChanged();
    }
}

}  // namespace quillborn::ui
