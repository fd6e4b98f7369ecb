/*
 * Starts the Photos loads as detached tasks, so callers never wait for them. One function chains
 * settings and status for a screen; the follower listens to the activity state and loads the
 * status alone when a phase change ends in done.
 */
#include "ui/components/photos_refresh.h"

#include "core/shared_task.h"

#include <QPointer>

namespace quillborn::ui {

namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("PhotosBackupCard")};
    return instance;
}

// The commands live as long as the client, which outlives every screen:
// while the asker is there, so are they.
QCoro::Task<void> loadBoth(app::PhotosCommands& commands, QPointer<QObject> asker) {
    co_await commands.getPhotosSettings();
    // The QPointer turns null if the asker is destroyed during the wait above, so the test has to
    // come after it.
    if (asker) {
        co_await commands.getPhotosStatus();
    }
}

}  // namespace

void loadPhotosSettingsThenStatus(app::PhotosCommands& commands, QObject& asker) {
    fireAndForget(loadBoth(commands, QPointer<QObject>(&asker)), logger(),
                  QStringLiteral("Photos settings and status"));
}

PhotosStatusFollower::PhotosStatusFollower(app::ActivityState& activity, app::PhotosCommands& commands, QObject* parent)
    : QObject(parent), activity_(activity), commands_(commands), seen_(activity.photosBackupRun().phase) {
    connect(&activity_, &app::ActivityState::photosBackupRunChanged, this, &PhotosStatusFollower::follow);
}

void PhotosStatusFollower::follow() {
    const app::PhotosBackupRun::Phase phase = activity_.photosBackupRun().phase;
    if (phase == seen_) {
        return;
    }
    // Remembered for every change, not just done: done, failed, done loads again at the last step,
    // while done reported twice in a row loads once.
    seen_ = phase;
    if (phase == app::PhotosBackupRun::Phase::Done) {
        fireAndForget(commands_.getPhotosStatus(), logger(), QStringLiteral("getPhotosStatus"));
    }
}

}  // namespace quillborn::ui
