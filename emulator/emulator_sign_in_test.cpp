/*
 * Walks the emulator's identity endpoints over HTTP: authorize redirects with a code, the code and
 * its PKCE verifier buy a token pair, and a refresh token buys the next pair. The fixture wraps
 * these steps, with exchange() and refresh() both posting their forms through token(). Several
 * tests then put the access token they got into the http helper and call an API endpoint, which
 * proves that the token works and not just that one came back. Expiry, revocation and token
 * lifetime are set straight on the server object, between the HTTP calls.
 */
#include "emulator/testing/emulator_http.h"
#include "emulator/wire_format.h"

#include <gtest/gtest.h>

namespace quillborn::emulator {
namespace {

constexpr const char* kRedirect = "http://localhost:8080/callback";
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";  // RFC 7636 appendix B

struct SignIn {
    httplib::Result authorize;
    std::string code;
};

// Decodes the query while parsing, so the caller compares plain text. A missing parameter gives an
// empty string.
std::string query(const std::string& location, const std::string& name) {
    const auto q = location.find('?');
    httplib::Params params;
    httplib::detail::parse_query_text(location.substr(q + 1), params);
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// Members are public because the lambdas in TokenExchangeRefusals reach them through a
// SignInTest&; protected access would not allow that from the derived class TEST_F makes.
class SignInTest : public ::testing::Test {
public:
    SignIn authorize(const std::string& redirect = kRedirect, const std::string& challenge = "") {
        const std::string c = challenge.empty() ? wire::s256Challenge(kVerifier) : challenge;
        // The state holds a space and a slash, so it survives the round trip only if the redirect
        // escapes it properly.
        httplib::Params params{{"client_id", "client"},
                               {"redirect_uri", redirect},
                               {"response_type", "code"},
                               {"response_mode", "query"},
                               {"code_challenge", c},
                               {"code_challenge_method", "S256"},
                               {"state", "st ate/1"},
                               {"nonce", "n"},
                               {"scope", "api4 openid offline_access"},
                               {"prompt", "login"}};
        auto r = http.client()->Get("/identity/core/connect/authorize", params, httplib::Headers{});
        SignIn s{std::move(r), {}};
        // A failed connection or a refusal leaves the code empty, so callers check the status
        // before they rely on it.
        if (s.authorize && s.authorize->status == 302)
            s.code = query(s.authorize->get_header_value("Location"), "code");
        return s;
    }
    httplib::Result token(const httplib::Params& form) {
        return http.client()->Post("/identity/core/connect/token", form);
    }
    // The redirect URI is fixed to kRedirect and must equal the one given to authorize(); a test
    // that needs another one builds its own form for token().
    httplib::Result exchange(const std::string& code, const std::string& verifier = kVerifier) {
        return token({{"grant_type", "authorization_code"},
                      {"code", code},
                      {"code_verifier", verifier},
                      {"client_id", "client"},
                      {"redirect_uri", kRedirect}});
    }
    httplib::Result refresh(const std::string& refreshToken) {
        return token({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", "client"}});
    }

    // Declared before http, which is constructed from it and destroyed first.
    EmulatorFixture emu;
    EmulatorHttp http{emu};
};

TEST_F(SignInTest, AuthorizeRedirectsWithCodeAndStateAndTheCodeBuysWorkingTokens) {
    const SignIn s = authorize();
    ASSERT_TRUE(s.authorize);
    ASSERT_EQ(s.authorize->status, 302);
    const std::string location = s.authorize->get_header_value("Location");
    EXPECT_EQ(location.rfind(std::string(kRedirect) + "?code=", 0), 0u) << location;
    EXPECT_EQ(query(location, "state"), "st ate/1");

    auto t = exchange(s.code);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->status, 200) << t->body;
    const auto body = EmulatorHttp::json(t);
    EXPECT_EQ(body["token_type"], "Bearer");
    EXPECT_TRUE(body["expires_in"].is_number_integer());
    EXPECT_TRUE(body["refresh_token"].is_string());

    http.setToken(body["access_token"]);
    auto info = http.client()->Get("/identity/core/connect/userinfo", http.auth());
    ASSERT_EQ(info->status, 200);
    const auto user = EmulatorHttp::json(info);
    EXPECT_EQ(user["sub"], emu.sub());  // the newest account signs in
    EXPECT_EQ(user["web_url_api"], emu.baseUrl() + "/api");
    auto account = http.get("/account/info");
    ASSERT_EQ(account->status, 200);
    EXPECT_EQ(EmulatorHttp::json(account)["username"], "tester@quillborn.test");
}

TEST_F(SignInTest, TokenExchangeRefusals) {
    struct Case {
        const char* name;
        std::function<httplib::Result(SignInTest&, const std::string& code)> send;
    };
    // Each case spoils one thing. The wrong verifier has 43 characters, the shortest length PKCE
    // permits, so it fails for its value and not its length; the other redirect URI differs only
    // in its port, 9999 instead of 8080.
    const Case cases[] = {
        {"wrong verifier",
         [](SignInTest& t, const std::string& code) { return t.exchange(code, std::string(43, 'a')); }},
        {"unknown code", [](SignInTest& t, const std::string&) { return t.exchange("ac_nonsense"); }},
        {"other redirect uri",
         [](SignInTest& t, const std::string& code) {
             return t.token({{"grant_type", "authorization_code"},
                             {"code", code},
                             {"code_verifier", kVerifier},
                             {"client_id", "client"},
                             {"redirect_uri", "http://localhost:9999/callback"}});
         }},
    };
    for (const Case& c : cases) {
        // A new code for each case, so that an earlier refused exchange cannot be the cause of a
        // later refusal.
        const SignIn s = authorize();
        auto r = c.send(*this, s.code);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, 400) << c.name;
        EXPECT_EQ(EmulatorHttp::json(r)["error"], "invalid_grant") << c.name;
    }
    auto unsupported = token({{"grant_type", "password"}});
    EXPECT_EQ(EmulatorHttp::json(unsupported)["error"], "unsupported_grant_type");
}

TEST_F(SignInTest, ACodeIsGoodForOneExchange) {
    const SignIn s = authorize();
    EXPECT_EQ(exchange(s.code)->status, 200);
    auto again = exchange(s.code);
    EXPECT_EQ(again->status, 400);
    EXPECT_EQ(EmulatorHttp::json(again)["error"], "invalid_grant");
}

TEST_F(SignInTest, AuthorizeNeverRedirectsOffThisComputer) {
    for (const char* target : {"https://evil.example/callback", "http://evil.example:8080/callback",
                               "http://localhost@evil.example/callback", "javascript:alert(1)"}) {
        const SignIn s = authorize(target);
        ASSERT_TRUE(s.authorize) << target;
        EXPECT_EQ(s.authorize->status, 400) << target;
        EXPECT_FALSE(s.authorize->has_header("Location")) << target;
    }
}

TEST_F(SignInTest, RefreshRotatesAndTheOldTokenIsRefused) {
    auto first = refresh(emu.refreshToken());
    ASSERT_EQ(first->status, 200) << first->body;
    const std::string rotated = EmulatorHttp::json(first)["refresh_token"];
    EXPECT_NE(rotated, emu.refreshToken());

    // Relies on emu.refreshToken() still returning the token from before the rotation.
    auto old = refresh(emu.refreshToken());
    EXPECT_EQ(old->status, 400);
    EXPECT_EQ(EmulatorHttp::json(old)["error"], "invalid_grant");

    auto second = refresh(rotated);
    ASSERT_EQ(second->status, 200);
    http.setToken(EmulatorHttp::json(second)["access_token"]);
    EXPECT_EQ(http.get("/account/storage")->status, 200);
}

TEST_F(SignInTest, RevokedRefreshTokensAreRefused) {
    emu.server().revokeRefreshTokens(emu.sub());
    auto r = refresh(emu.refreshToken());
    EXPECT_EQ(r->status, 400);
    EXPECT_EQ(EmulatorHttp::json(r)["error"], "invalid_grant");
}

TEST_F(SignInTest, ExpiredAndMissingAccessTokensGet401) {
    // Shows that the token works before it is expired, so the 401 below can only come from the
    // expiry.
    EXPECT_EQ(http.get("/backup/clients")->status, 200);
    emu.server().expireAccessTokens(emu.sub());
    auto expired = http.get("/backup/clients");
    EXPECT_EQ(expired->status, 401);
    EXPECT_TRUE(expired->has_header("WWW-Authenticate"));

    // The bare client adds neither the token nor the API base, hence the full path here.
    auto none = http.client()->Get("/api/v4.3/backup/clients");
    EXPECT_EQ(none->status, 401);

    // A refresh after expiry gives a working token again.
    auto r = refresh(emu.refreshToken());
    ASSERT_EQ(r->status, 200);
    http.setToken(EmulatorHttp::json(r)["access_token"]);
    EXPECT_EQ(http.get("/backup/clients")->status, 200);
}

TEST_F(SignInTest, ShortTokenLifetimeIsAnnounced) {
    // Must come before the refresh, since a lifetime applies only to tokens issued after it is
    // set.
    emu.server().setAccessTokenLifetime(std::chrono::seconds(5));
    auto r = refresh(emu.refreshToken());
    EXPECT_EQ(EmulatorHttp::json(r)["expires_in"], 5);
}

}  // namespace
}  // namespace quillborn::emulator
