#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    // ctest runs every test case in its own process, so this gives each test
    // its own data, config, cache and runtime folders.
    QTemporaryDir home;
    if (!home.isValid()) {
        return 2;
    }
    const QString root = home.path();
    for (const char* sub : {"data", "config", "cache", "runtime", "home"}) {
        QDir(root).mkpath(QString::fromLatin1(sub));
    }
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_DATA_HOME", qPrintable(root + "/data"), 1);
    setenv("XDG_CONFIG_HOME", qPrintable(root + "/config"), 1);
    setenv("XDG_CACHE_HOME", qPrintable(root + "/cache"), 1);
    setenv("XDG_RUNTIME_DIR", qPrintable(root + "/runtime"), 1);
    setenv("HOME", qPrintable(root + "/home"), 1);

    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
