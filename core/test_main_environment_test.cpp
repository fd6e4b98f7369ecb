#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QString>
#include <cstdlib>

namespace {

// Every test process must run under its own XDG folders, never the user's.
TEST(TestMainEnvironment, XdgFoldersArePrivateTemporaryFolders) {
    for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
        const char* value = std::getenv(variable);
        ASSERT_NE(value, nullptr) << variable;
        EXPECT_TRUE(
            QString::fromLocal8Bit(value).startsWith(QStandardPaths::writableLocation(QStandardPaths::TempLocation)))
            << variable << "=" << value;
    }
}

}  // namespace
