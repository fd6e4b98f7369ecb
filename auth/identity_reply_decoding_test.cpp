/*
 * Checks how identity replies are decoded, how the API address is derived, and which number and
 * text an AuthError has. Rejected token bodies and API address cases are tables run through
 * parameterized tests, so a new case is one more row. The inputs are literals, with no network or
 * keychain involved.
 */
#include "auth/auth_error.h"
#include "auth/identity_wire.h"
#include "core/json.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

// The null token_type reads as absent, just like a missing key, and the unknown key does no harm.
TEST(IdentityReplyDecoding, TokenReplyWithOnlyAccessTokenHasNoOtherFields) {
    const TokenResponse r = TokenResponse::decode(R"({"access_token":"A","unknown":1,"token_type":null})");
    EXPECT_EQ(r.accessToken, "A");
    EXPECT_FALSE(r.refreshToken);
    EXPECT_FALSE(r.expiresIn);
    EXPECT_FALSE(r.tokenType);
    EXPECT_FALSE(r.idToken);
}

// Fills each optional key, so a misspelt key name in the decoder would show up as an empty field.
TEST(IdentityReplyDecoding, TokenReplyReadsEveryField) {
    const TokenResponse r = TokenResponse::decode(
        R"({"access_token":"A","refresh_token":"R","expires_in":3600,"token_type":"Bearer","id_token":"I"})");
    EXPECT_EQ(r.refreshToken, "R");
    EXPECT_EQ(r.expiresIn, 3600);
    EXPECT_EQ(r.tokenType, "Bearer");
    EXPECT_EQ(r.idToken, "I");
}

struct BadBody {
    // Printed when the row fails, since the body alone may not show what is wrong with it.
    const char* what;
    const char* body;
};

class UndecodableTokenReply : public ::testing::TestWithParam<BadBody> {};

TEST_P(UndecodableTokenReply, Fails) {
    EXPECT_THROW(TokenResponse::decode(GetParam().body), json::DecodeError) << GetParam().what;
}

// The rows cover wrong types ("60" and 1.5 for expires_in), a required key missing or null, and
// input that is no JSON object. An optional field of the wrong type fails the whole reply instead
// of being dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, UndecodableTokenReply,
    ::testing::Values(BadBody{"expires_in as a string", R"({"access_token":"A","expires_in":"60"})"},
                      BadBody{"no access_token", R"({"refresh_token":"R"})"},
                      BadBody{"null access_token", R"({"access_token":null})"},
                      BadBody{"fractional expires_in", R"({"access_token":"A","expires_in":1.5})"},
                      BadBody{"an array", R"(["access_token"])"}, BadBody{"not JSON", "<html>"}, BadBody{"empty", ""}));

TEST(IdentityReplyDecoding, UserInfoNeedsSubAndIgnoresExtraKeys) {
    // Only sub is required; a name alone is not enough.
    EXPECT_THROW(UserInfoResponse::decode(R"({"name":"x"})"), json::DecodeError);
    const UserInfoResponse r = UserInfoResponse::decode(R"({"sub":"S","extra":[1,2],"preferred_username":"p"})");
    EXPECT_EQ(r.sub, "S");
    EXPECT_EQ(r.preferredUsername, "p");
    EXPECT_FALSE(r.webURLApi);
}

TEST(IdentityReplyDecoding, OAuthErrorNeedsError) {
    const OAuthErrorResponse r = OAuthErrorResponse::decode(R"({"error":"invalid_grant"})");
    EXPECT_EQ(r.error, "invalid_grant");
    EXPECT_FALSE(r.errorDescription);
    // isPermanentRejection relies on this throw to fall back to the status code.
    EXPECT_THROW(OAuthErrorResponse::decode(R"({"error_description":"x"})"), json::DecodeError);
}

struct ApiUrlCase {
    const char* body;
    const char* expected;
};

class ResolvedApiUrl : public ::testing::TestWithParam<ApiUrlCase> {};

TEST_P(ResolvedApiUrl, FollowsTheRule) {
    const UserInfoResponse r = UserInfoResponse::decode(GetParam().body);
    EXPECT_EQ(r.resolvedAPIURL(QStringLiteral("https://id.example")), QString::fromUtf8(GetParam().expected));
}

// Just one trailing slash is dropped, so the row ending in two keeps one before /v4.3 is added. An
// empty web_url_api counts as present and gives /v4.3 alone, while null or missing falls back to
// the base passed in by the test.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolvedApiUrl,
    ::testing::Values(ApiUrlCase{R"({"sub":"s","web_url_api":"https://a.example/api/"})", "https://a.example/api/v4.3"},
                      ApiUrlCase{R"({"sub":"s","web_url_api":"https://a.example/v4.3/"})", "https://a.example/v4.3"},
                      ApiUrlCase{R"({"sub":"s","web_url_api":"https://a.example/v4.3"})", "https://a.example/v4.3"},
                      ApiUrlCase{R"({"sub":"s","web_url_api":"https://a.example//"})", "https://a.example//v4.3"},
                      ApiUrlCase{R"({"sub":"s","web_url_api":""})", "/v4.3"},
                      ApiUrlCase{R"({"sub":"s","web_url_api":null})", "https://id.example/api/v4.3"},
                      ApiUrlCase{R"({"sub":"s"})", "https://id.example/api/v4.3"}));

TEST(AuthErrorForm, CodesAreTheCaseOrderAndDistinct) {
    // Listed in enumeration order, because the loop takes each position as the expected code.
    const QList<AuthError> all{AuthError::userCancelled(),          AuthError::missingCode(),
                               AuthError::stateMismatch(),          AuthError::tokenExchangeFailed(400, "b"),
                               AuthError::userInfoFailed(500, "b"), AuthError::decodingFailed("u"),
                               AuthError::noActiveSession(),        AuthError::keychain(KeychainError::itemNotFound()),
                               AuthError::sessionRevoked(400, "b"), AuthError::sessionSuperseded()};
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].errorCode(), i);
    }
    EXPECT_EQ(AuthError::errorDomain(), "QuillbornAuth.AuthError");
}

TEST(AuthErrorForm, DescriptionsNameTheCaseAndPayload) {
    EXPECT_EQ(AuthError::userCancelled().description(), "userCancelled");
    EXPECT_EQ(AuthError::tokenExchangeFailed(400, R"({"error":"x"})").description(),
              R"(tokenExchangeFailed(statusCode: 400, body: "{\"error\":\"x\"}"))");
    // The input holds a real line break; the raw literal expects a backslash and an n.
    EXPECT_EQ(AuthError::decodingFailed("bad\nline").description(), R"(decodingFailed(underlying: "bad\nline"))");
    EXPECT_EQ(AuthError::keychain(KeychainError::unhandledStatus(-25293)).description(),
              "keychain(KeychainError.unhandledStatus(-25293))");
    // The byte 0xff cannot occur in UTF-8, whereas c3 a5 below is one valid character.
    EXPECT_EQ(AuthError::bodyText(QByteArray("\xff\xfe", 2)), "<binary>");
    EXPECT_EQ(AuthError::bodyText("sv: \xc3\xa5"), QString::fromUtf8("sv: \xc3\xa5"));
}

}  // namespace
}  // namespace quillborn
