/*
 * Rebuilds the whole Photos card from the current slices whenever one of the watched signals
 * fires, and tells QML only if the result differs. Access is the one input kept here, so each new
 * reading passes through setAccess, which stores it and refreshes. The switch and the cancel
 * button only send commands; the card changes later, when the slices report back.
 */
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

// Members are built in the header's order, not this list's: options_ must stay ahead of access_,
// which takes its file path, and access_ ahead of accessStatus_, which reads it.
PhotosBackupCardViewModel::PhotosBackupCardViewModel(app::PhotosState& photos, app::ActivityState& activity,
                                                     app::PhotosCommands& commands, PhotosScreenOptions options,
                                                     QObject* parent)
    : QObject(parent),
      photos_(photos),
      activity_(activity),
      commands_(commands),
      options_(std::move(options)),
      access_(options_.photoAccessFile),
      accessStatus_(access_.status()),
      statusFollower_(activity, commands) {
    notices_.setAccess(&access_);
    connect(&access_, &PhotoAccessRequest::statusChanged, this, [this] { setAccess(access_.status()); });
    connect(&photos_, &app::PhotosState::settingsChanged, this, &PhotosBackupCardViewModel::refresh);
    connect(&photos_, &app::PhotosState::statusChanged, this, &PhotosBackupCardViewModel::refresh);
    app::RecordListModelBase* escalated = photos_.escalatedFailuresModel();
    connect(escalated, &QAbstractItemModel::modelReset, this, &PhotosBackupCardViewModel::refresh);
    connect(escalated, &QAbstractItemModel::dataChanged, this, &PhotosBackupCardViewModel::refresh);
    connect(&activity_, &app::ActivityState::photosBackupRunChanged, this, &PhotosBackupCardViewModel::refresh);
    connect(&activity_, &app::ActivityState::photosBytesPerSecondChanged, this, &PhotosBackupCardViewModel::refresh);
    // No signal has fired yet, so the first card is built by hand.
    refresh();
}

void PhotosBackupCardViewModel::refresh() {
    PhotosCardInputs in;
    in.settings = photos_.settings();
    in.state = activity_.photosState();
    in.status = photos_.status();
    in.escalatedFailures = photos_.escalatedFailures().items();
    in.photosBytesPerSecond = activity_.photosBytesPerSecond();
    in.access = accessStatus_;
    PhotosCard card = photosCard(in, options_.now().toLocalTime());
    // The notices have their own model and are handed over before the comparison, whether or not
    // the card changed.
    notices_.replace(card.notices);
    // Updates that alter nothing drawn, such as a rate that formats to the same text, end without
    // a signal.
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
    // Read again before the loads, so access changed since the last reading shows without waiting
    // for them.
    setAccess(access_.status());
    loadPhotosSettingsThenStatus(commands_, *this);
}

void PhotosBackupCardViewModel::setPhotosEnabled(bool enabled) {
    if (enabled) {
        switchPhotosOn(
            photos_, commands_, access_, this, [this](PhotoAccessStatus status) { setAccess(status); }, true);
    } else {
        // The running flag is taken at the moment of the switch; it decides whether a cancel goes
        // out before the settings.
        switchPhotosOff(photos_, commands_, activity_.photosBackupRun().isRunning());
    }
}

void PhotosBackupCardViewModel::cancelPass() {
    fireAndForget(commands_.cancelPhotosBackup(), logger(), QStringLiteral("cancelPhotosBackup"));
}

void PhotosBackupCardViewModel::showFailedPhotos() {
    // Filled before the open signal, so a listener finds the entries in place. Calling this with
    // the list already open refills it and emits nothing.
    failedPhotos_.open(options_.now(), photos_.escalatedFailures().items());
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
