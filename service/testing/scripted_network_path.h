#pragma once

#include "platform/network_path.h"

namespace quillborn::testing {

// A network path the test sets; set() reports like a platform notification.
class ScriptedNetworkPath final : public platform::NetworkPathSource {
    Q_OBJECT
public:
    bool isSatisfied() const override { return satisfied; }
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void set(bool value, bool notify = true) {
        satisfied = value;
        if (notify) {
            emit pathChanged(value);
        }
    }

    bool satisfied = true;
    int starts = 0;
    int stops = 0;
};

}  // namespace quillborn::testing
