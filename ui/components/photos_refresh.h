#pragma once

// The Photos loads the screens share: a screen that appears loads the
// Photos settings and then the status; the status is loaded again when a
// Photos pass ends done, so counts and "Senast" follow the finished pass.

#include "app/daemon_manager.h"

#include <QObject>
#include <optional>

namespace quillborn::ui {

// Starts the two loads, one after the other; returns at once.
void loadPhotosSettingsThenStatus(app::DaemonManager& manager);

// Loads the status once per change of the pass's kind to done (absent
// counts as a kind); the kind seen when it is made does not count.
class PhotosStatusFollower : public QObject {
    Q_OBJECT
public:
    PhotosStatusFollower(app::DaemonManager& manager, QObject* parent = nullptr);

private:
    void follow();

    app::DaemonManager& manager_;
    std::optional<PhotosBackupStateDTO::Kind> seen_;
};

}  // namespace quillborn::ui
