#pragma once

// A VolumeMonitor the test drives: each call reports one change at once.

#include "platform/volume_monitor.h"

namespace quillborn::platform::testing {

class FakeVolumeMonitor final : public VolumeMonitor {
    Q_OBJECT

public:
    using VolumeMonitor::VolumeMonitor;

    void mount(const QString& mountPoint) { emit volumeMounted(mountPoint); }
    void unmount(const QString& mountPoint) { emit volumeUnmounted(mountPoint); }
};

}  // namespace quillborn::platform::testing
