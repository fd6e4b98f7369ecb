#pragma once

// An update framework played by a test: it "finds" an update when told to,
// asks its delegate whether to postpone, and records when the installation
// ran. It reads no feed and installs nothing.

#include "app/update_framework.h"

namespace quillborn::app {

class ScriptedUpdateFramework final : public UpdateFramework {
public:
    void setDelegate(UpdateFrameworkDelegate* delegate) override { delegate_ = delegate; }
    bool canCheckForUpdates() const override { return checksAllowed_; }
    void setCanCheckObserver(std::function<void()> observer) override { observer_ = std::move(observer); }
    void checkForUpdates() override { ++checksRequested; }
    void setCheckFinishedObserver(std::function<void(const UpdateCheckOutcome&)> observer) override {
        finishedObserver_ = std::move(observer);
    }
    // The check the user asked for ends with `outcome`.
    void finishCheck(const UpdateCheckOutcome& outcome) {
        if (finishedObserver_) {
            finishedObserver_(outcome);
        }
    }

    // The framework starts or ends a time when checks may not start.
    void setChecksAllowed(bool allowed);

    // An update was found: the delegate decides when it installs. The
    // installation counts itself in `installs`.
    void findUpdate();

    int checksRequested = 0;
    int installs = 0;
    int handedToDelegate = 0;

private:
    UpdateFrameworkDelegate* delegate_ = nullptr;
    bool checksAllowed_ = true;
    std::function<void()> observer_;
    std::function<void(const UpdateCheckOutcome&)> finishedObserver_;
};

}  // namespace quillborn::app
