#pragma once

// The Photos switch, as the Photos card and the Photos settings both turn
// it: on asks for access when nobody was asked yet and sends the settings
// whatever the answer (the card then starts a pass when the library may be
// read); off first cancels a running pass, when the card asks for that, and
// then sends the settings. The settings sent are those shown when the step
// runs, with only `enabled` changed.

#include "app/daemon_manager.h"
#include "ui/components/photo_access.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace quillborn::ui {

// `onAccess` gets the status acted on (before anything is sent), unless
// `owner` is gone by then.
void switchPhotosOn(app::DaemonManager& manager, PhotoAccessRequest& access, QPointer<QObject> owner,
                    std::function<void(PhotoAccessStatus)> onAccess, bool startPass);
void switchPhotosOff(app::DaemonManager& manager, bool cancelRunningPass);
// Sends the shown settings with one change.
void changePhotosSettings(app::DaemonManager& manager, std::function<void(PhotosSettingsDTO&)> change);

}  // namespace quillborn::ui
