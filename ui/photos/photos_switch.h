#pragma once

// The Photos switch, as the Photos card and the Photos settings both turn
// it: on asks for access when nobody was asked yet and sends the settings
// whatever the answer (the card then starts a pass when the library may be
// read); off first cancels the running pass, when the card says one runs,
// and then sends the settings. The settings sent are those shown when the step
// runs (read from `photos`), with only the asked field changed. Each step
// goes on only while `photos` lives: it dies with the client that takes
// the commands (the application quits).

#include "app/commands.h"
#include "app/photos_state.h"
#include "ui/components/photo_access.h"

#include <QObject>
#include <QPointer>
#include <functional>

namespace quillborn::ui {

// `onAccess` gets the status acted on (before anything is sent), unless
// `owner` is gone by then.
void switchPhotosOn(app::PhotosState& photos, app::PhotosCommands& commands, PhotoAccessRequest& access,
                    QPointer<QObject> owner, std::function<void(PhotoAccessStatus)> onAccess, bool startPass);
void switchPhotosOff(app::PhotosState& photos, app::PhotosCommands& commands, bool cancelRunningPass);
// Sends the shown settings with one change.
void changePhotosSettings(app::PhotosState& photos, app::PhotosCommands& commands,
                          std::function<void(PhotosSettingsDTO&)> change);

}  // namespace quillborn::ui
