#pragma once

// The Photos loads the screens share: a screen that appears loads the
// Photos settings and then the status; the status is loaded again when a
// Photos pass ends done, so counts and "Senast" follow the finished pass.

#include "app/activity_state.h"
#include "app/commands.h"

#include <QObject>

namespace quillborn::ui {

// Starts the two loads, one after the other; returns at once. The status
// is not asked for when `asker` has gone by the time the settings came.
void loadPhotosSettingsThenStatus(app::PhotosCommands& commands, QObject& asker);

// Loads the status once per change of the pass's phase to done (no pass
// reported counts as a phase); the phase seen when it is made does not count.
class PhotosStatusFollower : public QObject {
    Q_OBJECT
public:
    PhotosStatusFollower(app::ActivityState& activity, app::PhotosCommands& commands, QObject* parent = nullptr);

private:
    void follow();

    app::ActivityState& activity_;
    app::PhotosCommands& commands_;
    app::PhotosBackupRun::Phase seen_;
};

}  // namespace quillborn::ui
