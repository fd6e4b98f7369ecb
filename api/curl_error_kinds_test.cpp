// libcurl's results map onto the same failure kinds as the session-thread
// backend's, so callers retry the same failures whichever backend ran them.

#include "api/curl_exchange.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

// One row of the table: a libcurl result, the kind it must map to, and whether that kind counts as
// a connection-level failure.
struct KindCase {
    CURLcode code;
    HttpError::Kind kind;
    bool connectionLevel;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in KindCase's namespace. A
// failing row then shows libcurl's text instead of raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << curl_easy_strerror(c.code);
}

class CurlErrorKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(CurlErrorKinds, MapOntoTheSessionsFailureKinds) {
    const KindCase c = GetParam();
    EXPECT_EQ(httpErrorKindOf(c.code), c.kind);
    // The error is built from the mapped kind, not the expected one, so this follows the whole
    // path from libcurl code to connection-level answer.
    EXPECT_EQ(HttpError(httpErrorKindOf(c.code), QString()).isConnectionLevel(), c.connectionLevel);
}

using Kind = HttpError::Kind;
// Certificate and handshake failures are expected not to be connection-level, unlike a refused or
// dropped connection. The last two codes have no case of their own in httpErrorKindOf and check
// its default. An abort with a recorded reason such as a cancelled token never gets that far,
// since takeResponse throws for the reason first.
INSTANTIATE_TEST_SUITE_P(Table, CurlErrorKinds,
                         ::testing::Values(KindCase{CURLE_COULDNT_CONNECT, Kind::cannotConnectToHost, true},
                                           KindCase{CURLE_COULDNT_RESOLVE_PROXY, Kind::cannotConnectToHost, true},
                                           KindCase{CURLE_COULDNT_RESOLVE_HOST, Kind::cannotFindHost, true},
                                           KindCase{CURLE_RECV_ERROR, Kind::connectionLost, true},
                                           KindCase{CURLE_SEND_ERROR, Kind::connectionLost, true},
                                           KindCase{CURLE_PARTIAL_FILE, Kind::connectionLost, true},
                                           KindCase{CURLE_GOT_NOTHING, Kind::connectionLost, true},
                                           KindCase{CURLE_OPERATION_TIMEDOUT, Kind::timedOut, true},
                                           KindCase{CURLE_INTERFACE_FAILED, Kind::notConnected, true},
                                           KindCase{CURLE_SSL_CONNECT_ERROR, Kind::secureConnectionFailed, false},
                                           KindCase{CURLE_PEER_FAILED_VERIFICATION, Kind::secureConnectionFailed,
                                                    false},
                                           KindCase{CURLE_SSL_CACERT_BADFILE, Kind::secureConnectionFailed, false},
                                           KindCase{CURLE_WEIRD_SERVER_REPLY, Kind::other, false},
                                           KindCase{CURLE_ABORTED_BY_CALLBACK, Kind::other, false}));

}  // namespace
}  // namespace quillborn
