#include "core/testmain/private_folders.h"
#include "ui/components/controls_style.h"

#include <gtest/gtest.h>

#include <QApplication>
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
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    quillborn::ui::pinControlsStyle();

    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
