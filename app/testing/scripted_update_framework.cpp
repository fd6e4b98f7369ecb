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

}  // namespace quillborn::app
