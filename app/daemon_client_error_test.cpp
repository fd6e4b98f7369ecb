/*
 * Checks one error of each kind against its exact text, its number and whether it is worth a
 * retry, so that a changed wording or a renumbering shows up here.
 */
#include "app/daemon_client_error.h"

#include <gtest/gtest.h>

namespace quillborn::app {
namespace {

TEST(DaemonClientErrorTest, DescriptionsAndCodes) {
    struct Case {
        DaemonClientError error;
        QString description;
        int code;
        bool retryable;
    };
    // The empty commandFailed message shows that the prefix stays, trailing space included. The
    // last row has code 0 and is still a failure, so 0 must not be read as success.
    const Case cases[] = {
        {DaemonClientError::transportError(QStringLiteral("XPC timeout after 30s")),
         QStringLiteral("XPC transport: XPC timeout after 30s"), 1, true},
        {DaemonClientError::encodeFailed(QStringLiteral("bad")), QStringLiteral("Encode failed: bad"), 2, false},
        {DaemonClientError::decodeFailed(QStringLiteral("bad")), QStringLiteral("Decode failed: bad"), 3, false},
        {DaemonClientError::commandFailed(QString()), QStringLiteral("Command failed: "), 4, false},
        {DaemonClientError::commandRejected(EngineErrorCode::backupInProgress, QStringLiteral("busy")),
         QStringLiteral("Command rejected [backupInProgress]: busy"), 5, false},
        {DaemonClientError::couldNotGetProxy(), QStringLiteral("Could not get remote XPC proxy"), 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.description(), c.description);
        EXPECT_EQ(c.error.errorCode(), c.code) << c.description.toStdString();
        EXPECT_EQ(c.error.isRetryable(), c.retryable) << c.description.toStdString();
        // what() is stored at construction while description() is built on each call; the two must
        // agree.
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.description);
    }
    EXPECT_EQ(DaemonClientError::errorDomain, QStringLiteral("QuillbornBackup.DaemonClientError"));
}

}  // namespace
}  // namespace quillborn::app
