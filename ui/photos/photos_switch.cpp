#include "ui/photos/photos_switch.h"

#include "core/shared_task.h"
#include "ui/photos/photos_card.h"

namespace quillborn::ui {

namespace {

const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("PhotosBackupCard")};
    return instance;
}

QCoro::Task<void> sendOn(app::DaemonManager* manager, bool startPass, PhotoAccessStatus access) {
    PhotosSettingsDTO settings = currentPhotosSettings(manager->daemonPhotosSettings());
    settings.enabled = true;
    co_await manager->setPhotosSettings(settings);
    if (startPass && allowsReading(access)) {
        co_await manager->startPhotosBackup();
    }
}

QCoro::Task<void> sendOff(app::DaemonManager* manager, bool cancelRunningPass) {
    if (cancelRunningPass && isPhotosPassRunning(manager->daemonPhotosState())) {
        co_await manager->cancelPhotosBackup();
    }
    PhotosSettingsDTO settings = currentPhotosSettings(manager->daemonPhotosSettings());
    settings.enabled = false;
    co_await manager->setPhotosSettings(settings);
}

QCoro::Task<void> sendChange(app::DaemonManager* manager, std::function<void(PhotosSettingsDTO&)> change) {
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
            fireAndForget(sendOn(target.data(), startPass, status), logger(), QStringLiteral("Photos on"));
        }
    });
}

void switchPhotosOff(app::DaemonManager& manager, bool cancelRunningPass) {
    fireAndForget(sendOff(&manager, cancelRunningPass), logger(), QStringLiteral("Photos off"));
}

void changePhotosSettings(app::DaemonManager& manager, std::function<void(PhotosSettingsDTO&)> change) {
    fireAndForget(sendChange(&manager, std::move(change)), logger(), QStringLiteral("Photos settings"));
}

}  // namespace quillborn::ui
