/*
 * Runs one table of URLs through both isOpenableWebUrl and RecordingUrlOpener, checking that they
 * agree and that refused URLs are not recorded.
 */
#include "platform/url_opener.h"

#include "platform/testing/recording_url_opener.h"

#include <gtest/gtest.h>

namespace quillborn::platform {
namespace {

struct UrlCase {
    const char* url;
    bool openable;
};

class OpenableUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(OpenableUrlTest, OnlyAbsoluteWebAddressesReachTheBrowser) {
    const UrlCase c = GetParam();
    EXPECT_EQ(isOpenableWebUrl(QUrl(QString::fromUtf8(c.url))), c.openable) << c.url;
    testing::RecordingUrlOpener opener;
    EXPECT_EQ(opener.open(QUrl(QString::fromUtf8(c.url))), c.openable);
    EXPECT_EQ(opener.opened().size(), c.openable ? 1 : 0);
}

// The refused cases fail at different checks: the file, javascript and host-less https URLs have
// no host, the bare path is relative, and the ftp URL has a host but the wrong scheme. The
// upper-case one shows that the scheme's case does not matter.
INSTANTIATE_TEST_SUITE_P(Cases, OpenableUrlTest,
                         ::testing::Values(UrlCase{"https://example.org/identity?x=1", true},
                                           UrlCase{"http://127.0.0.1:8080/callback", true},
                                           UrlCase{"HTTPS://Example.org/", true}, UrlCase{"file:///etc/passwd", false},
                                           UrlCase{"javascript:alert(1)", false}, UrlCase{"/relative/path", false},
                                           UrlCase{"ftp://example.org/", false}, UrlCase{"https:///no-host", false},
                                           UrlCase{"", false}));

}  // namespace
}  // namespace quillborn::platform
