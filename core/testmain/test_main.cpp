#include "core/testmain/private_folders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    // ctest runs every test case in its own process, so this gives each test
    // its own data, config, cache and runtime folders.
    QTemporaryDir home;
    if (!quillborn::testing::usePrivateFolders(home)) {
        return 2;
    }

    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
