#pragma once

// The Photos loads of this module's screens: one that appears loads the
// settings and then the status; the card loads the status again when a
// Photos pass ends done, so counts and "Senast" follow the finished pass.

#include "app/activity_state.h"
#include "app/commands.h"
#include "app/photos_state.h"

#include <QObject>
#include <QPointer>

namespace quillborn::ui {

// Starts the two loads one after the other; returns at once. The client
// that takes the commands may go while the first waits (the application
// quits): the second goes only while its `slice` lives.
void startPhotosLoads(app::PhotosCommands& photos, app::PhotosState& slice);

// Loads the status once per change of the pass's phase to done; the phase
// seen when it is made does not count.
class PhotosPassFollower : public QObject {
    Q_OBJECT
public:
    PhotosPassFollower(app::ActivityState& activity, app::PhotosCommands& photos, QObject* parent = nullptr);

private:
    void follow();

    app::ActivityState& activity_;
    app::PhotosCommands& photos_;
    app::PhotosBackupRun::Phase seen_;
};

}  // namespace quillborn::ui
