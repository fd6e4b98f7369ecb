// How APIClient turns a path into a request: URL, headers, body, and the
// requests it cannot build. Where the token may travel is the transport's
// rule (transport_https_rule_test.cpp).

#include "api/api_client.h"
#include "api/testing/qt_printers.h"
#include "core/testing/fake_clock.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace api_request_building_test {

QuillbornSession sessionAt(QString apiURL) {
    return QuillbornSession{"sub-1", std::move(apiURL), "token-1", std::nullopt};
}

// Calls buildRequest directly, so these tests need no transport or server, and errors arrive as
// plain exceptions.
HttpRequest build(const char* base, const char* method, const char* path, QList<QueryItem> query = {},
                  std::optional<QByteArray> body = std::nullopt) {
    const ApiCall call{method, QString::fromUtf8(path), std::move(query), std::move(body)};
    return APIClient::buildRequest(sessionAt(QString::fromUtf8(base)), call);
}

// expectedUrl chooses the branch of the test; errorStart is read only when it is null.
struct UrlCase {
    const char* base;
    const char* path;
    const char* expectedUrl;  // nullptr: refused with `encoding`
    const char* errorStart;
};

void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.base << " + " << c.path;
}

class RequestUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(RequestUrl, IsBaseFollowedByPathOrRefused) {
    const UrlCase c = GetParam();
    if (c.expectedUrl) {
        const HttpRequest request = build(c.base, "GET", c.path);
        // Compares the encoded form, the one that keeps percent escapes visible; a display form
        // could hide a difference.
        EXPECT_EQ(request.url.toEncoded(), QByteArray(c.expectedUrl));
    } else {
        try {
            build(c.base, "GET", c.path);
            ADD_FAILURE() << "built a request for " << c.base << c.path;
        } catch (const APIError& error) {
            EXPECT_EQ(error.kind(), APIError::Kind::encoding);
            // Only the start is compared, so a case may leave out the URL text that follows the
            // fixed words.
            EXPECT_TRUE(error.underlying().startsWith(QString::fromUtf8(c.errorStart)))
                << qPrintable(error.underlying());
        }
    }
}

// The cases pin down the joining as text: a missing slash is added, a doubled one is kept, and a
// query in the path survives when no items are given. The space in "/a b" must be refused, which
// depends on strict parsing, since QUrl's tolerant mode would encode it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestUrl,
    ::testing::Values(
        UrlCase{"https://api.example.com/v4.3", "/backup/clients", "https://api.example.com/v4.3/backup/clients", ""},
        UrlCase{"https://api.example.com/v4.3", "backup/clients", "https://api.example.com/v4.3/backup/clients", ""},
        UrlCase{"https://api.example.com/v4.3/", "/backup/policy", "https://api.example.com/v4.3//backup/policy", ""},
        UrlCase{"https://api.example.com/v4.3", "/files?x=1", "https://api.example.com/v4.3/files?x=1", ""},
        UrlCase{"http://127.0.0.1:8080/api/v4.3", "/files", "http://127.0.0.1:8080/api/v4.3/files", ""},
        UrlCase{"http://localhost:8080/api", "/files", "http://localhost:8080/api/files", ""},
        UrlCase{"http://[::1]:8080/api", "/files", "http://[::1]:8080/api/files", ""},
        UrlCase{"https://api.example.com/v4.3", "/a b", nullptr,
                "Could not build URL from https://api.example.com/v4.3/a b"},
        UrlCase{"not a url", "/files", nullptr, "Could not build URL from "}));

TEST(RequestBuilding, SetsTokenAndProductHeadersAndContentTypeOnlyWithABody) {
    const HttpRequest get = build("https://api.example.com/v4.3", "GET", "/backup/clients");
    // The body is present but empty, the case that separates "has a body" from "has bytes".
    const HttpRequest post = build("https://api.example.com/v4.3", "POST", "/files", {}, QByteArray());

    EXPECT_EQ(get.header("Authorization"), QByteArray("Bearer token-1"));
    EXPECT_EQ(get.header("Accept"), QByteArray("application/json"));
    EXPECT_TRUE(get.header("X-OEM").has_value());
    EXPECT_TRUE(get.header("User-Agent").has_value());
    EXPECT_FALSE(get.header("Content-Type").has_value());
    EXPECT_FALSE(get.body.has_value());
    EXPECT_EQ(post.header("Content-Type"), QByteArray("application/json"));
    // An optional without a value does not equal an empty QByteArray, so this also proves that the
    // body was set.
    EXPECT_EQ(post.body, QByteArray());
}

// "old=1" must vanish, because items replace the path's query instead of adding to it. Inside the
// value, "&" and "=" are encoded so that it stays one item, and flag, having no value, appears
// without "=".
TEST(RequestBuilding, QueryItemsReplaceAQueryInThePathAndAreEncoded) {
    const HttpRequest none = build("https://api.example.com/v4.3", "GET", "/account/storage");
    const HttpRequest some = build("https://api.example.com/v4.3", "GET", "/files?old=1",
                                   {{"q", QStringLiteral("a&b=c d")}, {"flag", std::nullopt}});

    EXPECT_EQ(none.url.toEncoded(), QByteArray("https://api.example.com/v4.3/account/storage"));
    EXPECT_EQ(some.url.toEncoded(), QByteArray("https://api.example.com/v4.3/files?q=a%26b%3Dc%20d&flag"));
}

// Two clocks are used so that a mix-up shows: the client's own clock paces the back-off waits,
// while both sessions must keep the one the ordinary session was made with. Comparing addresses
// tells the two FakeClock objects apart.
TEST(RequestBuilding, ResetSessionsKeepsEachSessionsTimeoutsAndClock) {
    FakeClock clock;
    FakeClock sessionClock;
    auto client = APIClient::create(AuthorizedTransport::create([] { return sessionAt("https://a.example"); }),
                                    APIClient::makeDefaultSession(sessionClock), clock);
    // Both sessions are new objects from here on, so the checks below read copied options, not
    // those of the originals.
    client->resetSessions();
    EXPECT_EQ(client->urlSession()->options().exchangeTimeout, std::chrono::seconds(30));
    // The two exchange limits differ, so a reset that rebuilt both sessions from the same options
    // would fail here or on the line before.
    EXPECT_EQ(client->bulkSession()->options().exchangeTimeout, std::chrono::seconds(3600));
    EXPECT_EQ(client->urlSession()->options().idleTimeout, std::chrono::seconds(15));
    EXPECT_EQ(client->bulkSession()->options().idleTimeout, std::chrono::seconds(15));
    EXPECT_EQ(&client->urlSession()->clock(), &sessionClock);
    EXPECT_EQ(&client->bulkSession()->clock(), &sessionClock);
}

}  // namespace api_request_building_test
}  // namespace quillborn
