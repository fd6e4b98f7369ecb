#include "ui/photos/photos_switch.h"

#include "core/shared_task.h"
#include "ui/photos/photos_card.h"

namespace quillborn::ui {

namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("PhotosBackupCard")};
    return instance;
}

// Each step checks that the manager is still there: it may go while a
// command waits (the application quits).
QCoro::Task<void> sendOn(QPointer<app::DaemonManager> manager, bool startPass, PhotoAccessStatus access) {
    PhotosSettingsDTO settings = currentPhotosSettings(manager->daemonPhotosSettings());
    settings.enabled = true;
    co_await manager->setPhotosSettings(settings);
    if (manager && startPass && allowsReading(access)) {
        co_await manager->startPhotosBackup();
    }
}

QCoro::Task<void> sendOff(QPointer<app::DaemonManager> manager, bool cancelRunningPass) {
    if (cancelRunningPass && isPhotosPassRunning(manager->daemonPhotosState())) {
        co_await manager->cancelPhotosBackup();
        if (!manager) {
            co_return;
        }
    }
    PhotosSettingsDTO settings = currentPhotosSettings(manager->daemonPhotosSettings());
    settings.enabled = false;
    co_await manager->setPhotosSettings(settings);
}

QCoro::Task<void> sendChange(QPointer<app::DaemonManager> manager, std::function<void(PhotosSettingsDTO&)> change) {
    PhotosSettingsDTO settings = currentPhotosSettings(manager->daemonPhotosSettings());
    change(settings);
    co_await manager->setPhotosSettings(settings);
}

}  // namespace

void switchPhotosOn(app::DaemonManager& manager, PhotoAccessRequest& access, QPointer<QObject> owner,
                    std::function<void(PhotoAccessStatus)> onAccess, bool startPass) {
    QPointer<app::DaemonManager> target(&manager);
    access.request([owner, target, onAccess = std::move(onAccess), startPass](PhotoAccessStatus status) {
        if (owner && onAccess) {
            onAccess(status);
        }
        if (target) {
            fireAndForget(sendOn(target, startPass, status), logger(), QStringLiteral("Photos on"));
        }
    });
}

void switchPhotosOff(app::DaemonManager& manager, bool cancelRunningPass) {
    const QPointer<app::DaemonManager> target(&manager);
    fireAndForget(sendOff(target, cancelRunningPass), logger(), QStringLiteral("Photos off"));
}

void changePhotosSettings(app::DaemonManager& manager, std::function<void(PhotosSettingsDTO&)> change) {
    const QPointer<app::DaemonManager> target(&manager);
    fireAndForget(sendChange(target, std::move(change)), logger(), QStringLiteral("Photos settings"));
}

}  // namespace quillborn::ui
