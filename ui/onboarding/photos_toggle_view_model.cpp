/*
 * Turns the Photos switch into settings sent to the service and keeps the refused-access notice in
 * step. A switch-on passes through the access request, whose answer first updates the stored
 * status and then sends the settings; a switch-off sends at once. The switch's value is read from
 * the shared photos state and not kept here. The notice combines that value with the last access
 * status, so a change in either one recomputes it.
 */
#include "ui/onboarding/photos_toggle_view_model.h"

#include "core/shared_task.h"

#include <QPointer>

namespace quillborn::ui {

namespace {

// The settings shown when the change is sent, with only `enabled` changed.
// The access question may be answered after the card went, so the slice is
// held by a guarded pointer: it goes with the client that carries
// `commands`, and then nothing is sent.
QCoro::Task<void> sendEnabled(QPointer<app::PhotosState> photos, app::PhotosCommands& commands, bool on) {
    if (!photos) {
        co_return;
    }
    PhotosSettingsDTO settings{.enabled = on,
                               .includeHidden = photos->includeHidden(),
                               .includeShared = photos->includeShared(),
                               .icloudMode = rawValue(photos->icloudMode())};
    co_await commands.setPhotosSettings(settings);
}

}  // namespace

// The initial status is read through access_, so access_ has to stay declared before accessStatus_
// in the class.
PhotosToggleViewModel::PhotosToggleViewModel(app::PhotosState& photos, app::PhotosCommands& commands,
                                             QString accessFile, QObject* parent)
    : QObject(parent),
      photos_(photos),
      commands_(commands),
      log_(log::kLibrarySubsystem, QStringLiteral("Onboarding")),
      access_(std::move(accessFile)),
      accessStatus_(access_.status()) {
    connect(&photos_, &app::PhotosState::settingsChanged, this, [this] {
        emit photosOnChanged();
        updateNotice();
    });
    // Sets the starting value without a signal, so that updateNotice() has something to compare
    // with and emits only on a real change.
    showsNotice_ = showsAccessNotice();
}

PhotosToggleViewModel::PhotosToggleViewModel(app::PhotosState& photos, app::PhotosCommands& commands, QObject* parent)
    : PhotosToggleViewModel(photos, commands, platform::PhotoAuthorizationFile::defaultPath(), parent) {}

bool PhotosToggleViewModel::showsAccessNotice() const {
    return photosOn() && isRefused(accessStatus_);
}

void PhotosToggleViewModel::setPhotosEnabled(bool on) {
    const QPointer<app::PhotosState> photos(&photos_);
    if (!on) {
        fireAndForget(sendEnabled(photos, commands_, false), log_, QStringLiteral("Photos off"));
        return;
    }
    // The answer can arrive after this view model has gone, so the callback captures a guarded
    // pointer and its own copies of what sending needs, and reaches no member through a bare this.
    const QPointer<PhotosToggleViewModel> self(this);
    access_.request([self, photos, commands = &commands_, logger = log_](PhotoAccessStatus status) {
        if (self) {
            self->setAccessStatus(status);
        }
        // Outside the check on self: the choice is still sent when the card has gone, and whatever
        // the status is.
        fireAndForget(sendEnabled(photos, *commands, true), logger, QStringLiteral("Photos on"));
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
