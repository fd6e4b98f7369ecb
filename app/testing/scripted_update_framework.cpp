/*
 * Offers a found update's counting callback to the delegate, running it here when there is none or
 * it declines, and reports real changes of the check permission.
 */
#include "app/testing/scripted_update_framework.h"

namespace quillborn::app {

void ScriptedUpdateFramework::findUpdate() {
    auto install = [this] { ++installs; };
    if (delegate_ && delegate_->postponeRelaunch(install)) {
        ++handedToDelegate;
        return;
    }
    install();
}

void ScriptedUpdateFramework::setChecksAllowed(bool allowed) {
    if (checksAllowed_ == allowed) {
        return;
    }
    checksAllowed_ = allowed;
    if (observer_) {
        observer_();
    }
}

}  // namespace quillborn::app
