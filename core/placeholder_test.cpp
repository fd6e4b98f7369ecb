/*
 * Checks that the tests run with XDG_DATA_HOME set to a path containing "/data".
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

TEST(TestEnvironment, RunsUnderPrivateXdgFolders) {
    const char* data = std::getenv("XDG_DATA_HOME");
    ASSERT_NE(data, nullptr);
    EXPECT_NE(std::string(data).find("/data"), std::string::npos);
}
