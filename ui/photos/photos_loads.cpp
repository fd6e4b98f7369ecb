/*
 * Runs the settings load and then the status load as one detached coroutine. A follower compares
 * the run's phase with the last one it saw, and a move to Done fetches the status again.
 */
#include "ui/photos/photos_loads.h"

#include "core/shared_task.h"

namespace quillborn::ui {

namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("PhotosBackupCard")};
    return instance;
}

QCoro::Task<void> loadBoth(app::PhotosCommands* photos, QPointer<app::PhotosState> client) {
    co_await photos->getPhotosSettings();
    // The commands pointer is raw, so the slice is tested after the wait and before that pointer
    // is used a second time.
    if (client) {
        co_await photos->getPhotosStatus();
    }
}

}  // namespace

void startPhotosLoads(app::PhotosCommands& photos, app::PhotosState& slice) {
    const QPointer<app::PhotosState> client(&slice);
    fireAndForget(loadBoth(&photos, client), logger(), QStringLiteral("Photos settings and status"));
}

PhotosPassFollower::PhotosPassFollower(app::ActivityState& activity, app::PhotosCommands& photos, QObject* parent)
    : QObject(parent), activity_(activity), photos_(photos), seen_(activity.photosBackupRun().phase) {
    connect(&activity_, &app::ActivityState::photosBackupRunChanged, this, &PhotosPassFollower::follow);
}

void PhotosPassFollower::follow() {
    const app::PhotosBackupRun::Phase phase = activity_.photosBackupRun().phase;
    if (phase == seen_) {
        return;
    }
    // Stored for each new phase, so a later pass that leaves Done and comes back to it loads
    // again.
    seen_ = phase;
    if (phase == app::PhotosBackupRun::Phase::Done) {
        fireAndForget(photos_.getPhotosStatus(), logger(), QStringLiteral("getPhotosStatus"));
    }
}

}  // namespace quillborn::ui
