#include "app/testing/scripted_update_framework.h"

namespace quillborn::app {

void ScriptedUpdateFramework::findUpdate() {
    auto install = [this] { ++installs; };
    if (m_delegate && m_delegate->postponeRelaunch(install)) {
        ++handedToDelegate;
        return;
    }
    install();
}

}  // namespace quillborn::app
