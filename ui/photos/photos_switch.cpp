/*
 * Turns the Photos switch and single setting changes into detached coroutines that send commands
 * in order. Each task reads the current settings, applies its change and sends the whole record;
 * turning on goes through the access request first. The commands are held as a plain pointer, so
 * the guarded pointer to the state also tells whether they may still be used.
 */
#include "ui/photos/photos_switch.h"

#include "core/shared_task.h"
#include "ui/photos/photos_card.h"

namespace quillborn::ui {

namespace {

// Built on first use and shared by all the tasks here, so the settings screen's failures are
// logged under this name too.
const log::Logger& logger() {
    static const log::Logger instance{log::kLibrarySubsystem, QStringLiteral("PhotosBackupCard")};
    return instance;
}

QCoro::Task<void> sendOn(QPointer<app::PhotosState> photos, app::PhotosCommands* commands, bool startPass,
                         PhotoAccessStatus access) {
    PhotosSettingsDTO settings = currentPhotosSettings(photos->settings());
    settings.enabled = true;
    co_await commands->setPhotosSettings(settings);
    // The state may have gone during the await, so it is tested before commands is used again.
    // With startPass true and access denied, the settings are saved and no pass starts.
    if (photos && startPass && allowsReading(access)) {
        co_await commands->startPhotosBackup();
    }
}

QCoro::Task<void> sendOff(QPointer<app::PhotosState> photos, app::PhotosCommands* commands, bool cancelRunningPass) {
    if (cancelRunningPass) {
        co_await commands->cancelPhotosBackup();
        if (!photos) {
            co_return;
        }
    }
    // Read after the cancel, so settings that changed during the wait are kept.
    PhotosSettingsDTO settings = currentPhotosSettings(photos->settings());
    settings.enabled = false;
    co_await commands->setPhotosSettings(settings);
}

QCoro::Task<void> sendChange(QPointer<app::PhotosState> photos, app::PhotosCommands* commands,
                             std::function<void(PhotosSettingsDTO&)> change) {
    // A QCoro task runs at once up to its first co_await, so the pointer still holds here without
    // a test.
    PhotosSettingsDTO settings = currentPhotosSettings(photos->settings());
    change(settings);
    co_await commands->setPhotosSettings(settings);
}

}  // namespace

void switchPhotosOn(app::PhotosState& photos, app::PhotosCommands& commands, PhotoAccessRequest& access,
                    QPointer<QObject> owner, std::function<void(PhotoAccessStatus)> onAccess, bool startPass) {
    const QPointer<app::PhotosState> target(&photos);
    app::PhotosCommands* sender = &commands;
    access.request([owner, target, sender, onAccess = std::move(onAccess), startPass](PhotoAccessStatus status) {
        if (owner && onAccess) {
            onAccess(status);
        }
        // Tested apart from the owner: once the answer arrives, losing the screen alone doesn't
        // stop the send.
        if (target) {
            fireAndForget(sendOn(target, sender, startPass, status), logger(), QStringLiteral("Photos on"));
        }
    });
}

void switchPhotosOff(app::PhotosState& photos, app::PhotosCommands& commands, bool cancelRunningPass) {
    const QPointer<app::PhotosState> target(&photos);
    fireAndForget(sendOff(target, &commands, cancelRunningPass), logger(), QStringLiteral("Photos off"));
}

void changePhotosSettings(app::PhotosState& photos, app::PhotosCommands& commands,
                          std::function<void(PhotosSettingsDTO&)> change) {
    const QPointer<app::PhotosState> target(&photos);
    fireAndForget(sendChange(target, &commands, std::move(change)), logger(), QStringLiteral("Photos settings"));
}

}  // namespace quillborn::ui
