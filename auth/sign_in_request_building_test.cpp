/*
 * Checks the parts of a sign-in that need no server: random values, form encoding, the
 * authorization URL, the token forms, reading the redirect and judging a rejected token request.
 * Most tests call one function and compare its text or error exactly. Rules with many edge cases
 * are written as tables, so a new case is one more row. Where a client is needed, TokenFormTest
 * builds one on an empty in-memory store and a fake clock.
 */
#include "auth/auth_client.h"
#include "auth/keychain_store.h"
#include "auth/oauth_form.h"
#include "auth/pkce.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "platform/testing/in_memory_secret_store.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace quillborn {
namespace {

// The anchors and the + make an empty string fail too, along with padding "=" and the "+" and "/"
// of plain Base64.
const QRegularExpression base64Url(QStringLiteral("^[A-Za-z0-9_-]+$"));

TEST(PkceValuesTest, LengthsAndAlphabet) {
    // Repeated because a wrong alphabet shows only for some bytes; a single draw could pass by
    // luck.
    for (int i = 0; i < 20; ++i) {
        const PkceValues v = PkceValues::make(systemRandomSource());
        EXPECT_EQ(v.verifier.size(), 43);
        EXPECT_EQ(v.challenge.size(), 43);
        EXPECT_EQ(v.state.size(), 22);
        EXPECT_EQ(v.nonce.size(), 22);
        for (const QString& s : {v.verifier, v.challenge, v.state, v.nonce}) {
            EXPECT_TRUE(base64Url.match(s).hasMatch()) << s.toStdString();
        }
        EXPECT_EQ(v.challenge, codeChallenge(v.verifier));
    }
}

TEST(PkceValuesTest, ChallengeOfTheKnownVerifier) {
    // The example pair of RFC 7636, so the expected value does not come from the code under test.
    EXPECT_EQ(codeChallenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(PkceValuesTest, FailingRandomSourceIsAnErrorNotGarbage) {
    int calls = 0;
    const SecureRandomSource failsSecond = [&calls](unsigned char* buffer, std::size_t length) {
        // The buffer is filled even when the call then reports failure, so only the return value
        // can tell make() to throw.
        std::fill(buffer, buffer + length, 0x41);
        // The first draw, for the verifier, succeeds (1 < 2) and the second, for the state, fails
        // (2 < 2 is false): an error halfway must not hand out the values already made.
        return ++calls < 2;
    };
    try {
        PkceValues::make(failsSecond);
        FAIL() << "no error";
    } catch (const SignInPreparationError& e) {
        EXPECT_EQ(e.kind(), SignInPreparationError::Case::randomSourceFailed);
    }
    // An empty source has to give the same error type, not std::bad_function_call.
    EXPECT_THROW(PkceValues::make(SecureRandomSource{}), SignInPreparationError);
}

TEST(AuthorizeUrlTest, TenParametersInOrderWithEncodedBlanks) {
    const QUrl url = buildAuthorizeURL(AuthorizeRequest{QStringLiteral("https://id.example"),
                                                        QStringLiteral("client_1"),
                                                        QStringLiteral("http://localhost:8080/callback"),
                                                        {QStringLiteral("api4"), QStringLiteral("api4.settings"),
                                                         QStringLiteral("openid"), QStringLiteral("offline_access")},
                                                        QStringLiteral("CH"),
                                                        QStringLiteral("ST"),
                                                        QStringLiteral("NO")});
    ASSERT_TRUE(url.isValid());
    // FullyEncoded keeps the %20 between the scopes; the default format of toString() would show
    // them as blanks.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              "https://id.example/identity/core/connect/authorize?client_id=client_1"
              "&redirect_uri=http://localhost:8080/callback&response_type=code&response_mode=query"
              "&code_challenge=CH&code_challenge_method=S256&state=ST&nonce=NO"
              "&scope=api4%20api4.settings%20openid%20offline_access&prompt=login");
}

TEST(AuthorizeUrlTest, UnbuildableBaseGivesNoUrl) {
    // In turn: no scheme at all, text with blanks and no scheme, a scheme other than http(s), and
    // no host.
    for (const char* base : {"", "not a url", "ftp://id.example", "https://"}) {
        const QUrl url = buildAuthorizeURL(AuthorizeRequest{QString::fromUtf8(base), "c", "r", {}, "C", "S", "N"});
        EXPECT_FALSE(url.isValid()) << base;
    }
}

struct FormCase {
    const char* in;
    const char* out;
};

class FormComponentEncoding : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormComponentEncoding, KeepsOnlyTheQuerySetWithoutPlusAmpersandEquals) {
    EXPECT_EQ(percentEncodeFormComponent(QString::fromUtf8(GetParam().in)), QString::fromUtf8(GetParam().out));
}

// "+" must be escaped because form decoders read it as a blank. "%" is escaped too, so text that
// is already encoded gets encoded a second time: "%20" would become "%2520".
INSTANTIATE_TEST_SUITE_P(
    Cases, FormComponentEncoding,
    ::testing::Values(FormCase{"a b", "a%20b"}, FormCase{"a+b", "a%2Bb"}, FormCase{"a&b=c", "a%26b%3Dc"},
                      FormCase{"http://localhost:8080/callback?x", "http://localhost:8080/callback?x"},
                      FormCase{"-._~!$'()*,;:@", "-._~!$'()*,;:@"}, FormCase{"\xc3\xa5%#", "%C3%A5%25%23"}));

class TokenFormTest : public ::testing::Test {
protected:
    std::shared_ptr<AuthClient> makeClient(const QString& secret) {
        AuthClientContext context;
        context.config.apiBase = QStringLiteral("https://id.example");
        // The blank is there on purpose: it shows in the expected forms that the client ID is
        // encoded like the other values.
        context.config.clientId = QStringLiteral("client id");
        context.config.clientSecret = secret;
        context.defaults = std::make_shared<PreferencesStore>(QStringLiteral("test.defaults"), dir.path());
        // Only the address is handed over, so the clock must outlive the client. It does: the
        // clock is a fixture member, the clients are locals of the test bodies.
        context.clock = &clock;
        auto keychain = std::make_shared<KeychainStore>(QStringLiteral("svc"), std::nullopt,
                                                        std::make_shared<platform::testing::InMemorySecretStore>());
        return std::make_shared<AuthClient>(keychain, context, AuthClient::makeAuthSession(clock));
    }
    QTemporaryDir dir;
    FakeClock clock;
};

TEST_F(TokenFormTest, SecretIsLastAndOnlyWhenNotEmpty) {
    const auto withSecret = makeClient(QStringLiteral("s3 cret"));
    EXPECT_EQ(formURLEncode(withSecret->authorizationCodeForm("the code", "V")),
              "grant_type=authorization_code&code=the%20code&code_verifier=V&client_id=client%20id"
              "&redirect_uri=http://localhost:8080/callback&client_secret=s3%20cret");
    EXPECT_EQ(formURLEncode(withSecret->refreshForm("R")),
              "grant_type=refresh_token&refresh_token=R&client_id=client%20id&client_secret=s3%20cret");
    const auto noSecret = makeClient(QString());
    // Five fields are grant_type, code, code_verifier, client_id and redirect_uri; the refresh
    // form has three. An empty secret leaves its field out instead of sending it blank.
    EXPECT_EQ(noSecret->authorizationCodeForm("c", "v").size(), 5);
    EXPECT_EQ(noSecret->refreshForm("R").size(), 3);
}

TEST_F(TokenFormTest, AwaitingAPreparationThatNeverStartedIsAnError) {
    const auto client = makeClient(QString());
    // A default-made preparation belongs to no started sign-in; the wait must end with an error
    // and not hang.
    EXPECT_EQ(thrownBy<AuthError>(client->awaitSignInCallback(SignInPreparation{})).kind(),
              AuthError::Case::userCancelled);
}

struct RedirectCase {
    const char* url;
    std::optional<AuthError::Case> error;  // none: yields code "C"
};

class RedirectCodeExtraction : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(RedirectCodeExtraction, StateIsCheckedBeforeCode) {
    const RedirectCase c = GetParam();
    const QUrl url(QString::fromUtf8(c.url));
    if (!c.error) {
        EXPECT_EQ(AuthClient::extractCode(url, QStringLiteral("ST")), "C");
        return;
    }
    try {
        AuthClient::extractCode(url, QStringLiteral("ST"));
        FAIL() << "no error for " << c.url;
    } catch (const AuthError& e) {
        EXPECT_EQ(e.kind(), *c.error) << c.url;
    }
}

// A code with a missing, empty or differently cased state is a stateMismatch, but an address with
// neither state nor code is a missingCode. An empty code counts as missing, and of two codes the
// first one is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedirectCodeExtraction,
    ::testing::Values(RedirectCase{"http://localhost/callback?code=C&state=ST", std::nullopt},
                      RedirectCase{"http://localhost/callback?state=ST&code=C&code=D", std::nullopt},
                      RedirectCase{"http://localhost/callback?code=C", AuthError::Case::stateMismatch},
                      RedirectCase{"http://localhost/callback?code=C&state=", AuthError::Case::stateMismatch},
                      RedirectCase{"http://localhost/callback?code=C&state=st", AuthError::Case::stateMismatch},
                      RedirectCase{"http://localhost/callback?state=ST&code=", AuthError::Case::missingCode},
                      RedirectCase{"http://localhost/callback?state=ST&error=access_denied",
                                   AuthError::Case::missingCode},
                      RedirectCase{"http://localhost/callback", AuthError::Case::missingCode}));

TEST(PermanentRejection, Table) {
    struct Case {
        int status;
        const char* body;
        bool permanent;
    };
    // The rows show two ways to be permanent: the exact error invalid_grant under a 4xx status
    // (400 and 499, not 500), or a 400 or 401 whose body is not JSON, even an empty one. A
    // readable body with another error, or a 403 page, is not permanent, and the refresh tests
    // show that the stored session then stays.
    const Case cases[] = {
        {400, R"({"error":"invalid_grant"})", true},
        {499, R"({"error":"invalid_grant"})", true},
        {400, R"({"error":"invalid_client"})", false},
        {401, "<html>nope</html>", true},
        {400, "", true},
        {403, "<html>nope</html>", false},
        {500, R"({"error":"invalid_grant"})", false},
        {401, R"({"error":"Invalid_Grant"})", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AuthClient::isPermanentRejection(c.status, c.body), c.permanent) << c.status << " " << c.body;
    }
}

}  // namespace
}  // namespace quillborn
