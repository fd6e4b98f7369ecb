#include "core/testmain/private_folders.h"
#include "ui/components/controls_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <cstdlib>

// The screen tests' entry point. Screens load on the offscreen platform and
// draw with the software renderer, so tests need no display or GPU and their
// screenshots look the same on every machine.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    QTemporaryDir home;
    if (!quillborn::testing::usePrivateFolders(home)) {
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // One screenshot folder for the whole build, whatever folder CTest runs
    // a test in (CTest passes a test only the first of its variables).
    setenv("QUILLBORN_SCREENSHOT_DIR", QUILLBORN_BUILD_SCREENSHOT_DIR, 0);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    quillborn::ui::pinControlsStyle();

    QApplication app(argc, argv);
    // The desktop's default font, which the Theme sizes its text from: the
    // size the design is drawn at, whatever the machine's fontconfig says.
    QFont desktopFont(QStringLiteral("DejaVu Sans"));
    desktopFont.setPixelSize(13);
    QApplication::setFont(desktopFont);
    return RUN_ALL_TESTS();
}
