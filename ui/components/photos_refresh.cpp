#include "ui/components/photos_refresh.h"

#include "core/shared_task.h"

#include <QPointer>

namespace quillborn::ui {

namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("PhotosBackupCard")};
    return instance;
}

std::optional<PhotosBackupStateDTO::Kind> kindOf(const std::optional<PhotosBackupStateDTO>& state) {
    return state ? std::optional(state->kind) : std::nullopt;
}

// The manager may go while a load waits (the application quits).
QCoro::Task<void> loadBoth(QPointer<app::DaemonManager> manager) {
    co_await manager->getPhotosSettings();
    if (manager) {
        co_await manager->getPhotosStatus();
    }
}

}  // namespace

void loadPhotosSettingsThenStatus(app::DaemonManager& manager) {
    const QPointer<app::DaemonManager> target(&manager);
    fireAndForget(loadBoth(target), logger(), QStringLiteral("Photos settings and status"));
}

PhotosStatusFollower::PhotosStatusFollower(app::DaemonManager& manager, QObject* parent)
    : QObject(parent), manager_(manager), seen_(kindOf(manager.daemonPhotosState())) {
    connect(&manager_.activity(), &app::ActivityState::photosBackupRunChanged, this, &PhotosStatusFollower::follow);
}

void PhotosStatusFollower::follow() {
    const std::optional<PhotosBackupStateDTO::Kind> kind = kindOf(manager_.daemonPhotosState());
    if (kind == seen_) {
        return;
    }
    seen_ = kind;
    if (kind == PhotosBackupStateDTO::Kind::done) {
        fireAndForget(manager_.getPhotosStatus(), logger(), QStringLiteral("getPhotosStatus"));
    }
}

}  // namespace quillborn::ui
