// The entry point of the end-to-end tests on a real display. scripts/app
// --screenshots runs them inside its private session (private folders, the
// emulator, the real service, Xvfb with a tray host); the CTest
// shell_desktop_end_to_end does the same.

#include "ui/components/controls_style.h"
#include "ui/shell/desktop_integration.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("DISPLAY") || !std::getenv("QUILLBORN_SERVICE_PROGRAM")) {
        std::fputs("These tests run inside scripts/app --screenshots DIR (a display, the emulator and the service).\n",
                   stderr);
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    quillborn::ui::pinControlsStyle();
    // As the program's main() does.
    const quillborn::ui::DesktopIntegration desktop(app);
    return RUN_ALL_TESTS();
}
