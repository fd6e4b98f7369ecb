/*
 * Runs whole sign-ins through an AuthClient, from preparation and browser redirect to token
 * exchange, user info and storage. An emulator plays the identity service, the harness supplies
 * the browser and a fake clock, and secrets go to an in-memory store. Failures are queued in the
 * emulator before the sign-in starts; competing calls are slipped in through a write hook of the
 * store. After a failed sign-in the tests look at the store as well as the error, since no
 * half-finished account may stay behind.
 */
#include "auth/auth_client.h"
#include "auth/keychain_store.h"
#include "auth/testing/sign_in_harness.h"
#include "core/shared_task.h"
#include "core/testing/async_test.h"
#include "core/testing/log_capture.h"
#include "core/testing/paced_run.h"
#include "emulator/testing/emulator_fixture.h"
#include "platform/testing/in_memory_secret_store.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace quillborn {
namespace sign_in_flow_test {

using namespace std::chrono_literals;
using platform::testing::InMemorySecretStore;

const QString service = QStringLiteral("se.quillborn.QuillbornBackup.daemon");

class SignInFlowTest : public ::testing::Test {
protected:
    QString sub() const { return QString::fromStdString(emu.sub()); }
    std::optional<QString> item(const QString& suffix) const {
        const auto secret = backend->secret(service, sub() + suffix);
        return secret ? std::optional<QString>(QString::fromUtf8(*secret)) : std::nullopt;
    }

    // Pays out the fake clock's short pauses (the transient retry); the
    // loopback wait's 300 s is never reached.
    template <class T>
    T drive(QCoro::Task<T> task) {
        // The retry pause of 500 ms is under this limit and gets paid out; a wait of 300 s is over
        // it.
        PacedRun paced{.payUpTo = 1s};
        return runPaced(harness.clock, std::move(task), &paced);
    }

    emulator::EmulatorFixture emu;
    QTemporaryDir dir;
    std::shared_ptr<InMemorySecretStore> backend = std::make_shared<InMemorySecretStore>();
    testing::SignInHarness harness{QString::fromStdString(emu.baseUrl()),
                                   std::make_shared<KeychainStore>(service, std::nullopt, backend), dir.path()};
    std::shared_ptr<AuthClient> client = harness.makeClient();
};

TEST_F(SignInFlowTest, SignInStoresTheSessionAndTheBrowserSawTheListener) {
    // Has to exist before signIn, so that the search for the access token at the end covers every
    // line logged on the way.
    LogCapture log;
    const QDateTime before = harness.clock.now();
    const QuillbornSession session = runAsync(client->signIn());
    EXPECT_EQ(session.sub, sub());
    EXPECT_EQ(session.apiURL, QString::fromStdString(emu.apiUrl()));
    EXPECT_EQ(session.accessTokenExpiry, before.addSecs(3600));
    EXPECT_EQ(client->currentSession()->accessToken, session.accessToken);
    EXPECT_EQ(client->generation(), 1u);

    EXPECT_EQ(item(".access_token"), session.accessToken);
    EXPECT_TRUE(item(".refresh_token"));
    EXPECT_EQ(item(".api_url"), session.apiURL);
    EXPECT_EQ(item(".username"), QString::fromStdString(emu.account().username));
    EXPECT_EQ(harness.defaults->text(AuthClient::activeSubKey), sub());

    ASSERT_EQ(harness.opener.opened().size(), 1);
    const QUrlQuery query(harness.opener.opened().first());
    QStringList names;
    for (const auto& [name, value] : query.queryItems()) {
        names.append(name);
    }
    // Order matters in this comparison: the names must come in the order in which
    // buildAuthorizeURL lists them.
    EXPECT_EQ(names, (QStringList{"client_id", "redirect_uri", "response_type", "response_mode", "code_challenge",
                                  "code_challenge_method", "state", "nonce", "scope", "prompt"}));
    EXPECT_EQ(emu.requests("POST", "/identity/core/connect/token").size(), 1u);
    for (const auto& line : log.texts()) {
        EXPECT_FALSE(line.contains(session.accessToken)) << line.toStdString();
    }
}

TEST_F(SignInFlowTest, TransientFailureIsRetriedOnceAfterHalfASecond) {
    // The token endpoint spends the code even when the answer is lost, so the
    // repeat is shown on the userinfo request, which goes the same way.
    emu.queueFault({.method = "GET", .path = "/identity/core/connect/userinfo", .dropAfterBodyBytes = 0});
    const auto start = harness.clock.monotonic();
    const QuillbornSession session = drive(client->signIn());
    EXPECT_EQ(session.sub, sub());
    EXPECT_EQ(emu.requests("GET", "/identity/core/connect/userinfo").size(), 2u);
    // Measured on the fake clock, so the match is exact: one pause of 500 ms and no other time
    // spent.
    EXPECT_EQ(harness.clock.monotonic() - start, 500ms);
}

TEST_F(SignInFlowTest, SecondTransientFailureIsFinal) {
    // Three faults for two expected tries. A third try would fail as well, so it is the request
    // count, not the error, that rules it out.
    emu.queueFault({.method = "GET", .path = "/identity/core/connect/userinfo", .dropAfterBodyBytes = 0, .times = 3});
    EXPECT_THROW(drive(client->signIn()), HttpError);
    EXPECT_EQ(emu.requests("GET", "/identity/core/connect/userinfo").size(), 2u);
    EXPECT_EQ(backend->itemCount(), 0);
}

TEST_F(SignInFlowTest, RejectedCodeIsTokenExchangeFailedAndStoresNothing) {
    LogCapture log;
    // During a sign-in this reply is a tokenExchangeFailed; the same status and error code in
    // answer to a refresh mean sessionRevoked.
    emu.queueFault({.method = "POST",
                    .path = "/identity/core/connect/token",
                    .status = 400,
                    .body = R"({"error":"invalid_grant","error_description":"code-4711"})"});
    const AuthError error = thrownBy<AuthError>(client->signIn());
    EXPECT_EQ(error.kind(), AuthError::Case::tokenExchangeFailed);
    EXPECT_EQ(error.statusCode(), 400);
    // The caller can read the body in full, while the log line checked below shows only <private>
    // in its place.
    EXPECT_TRUE(error.body().contains("code-4711"));
    EXPECT_EQ(backend->itemCount(), 0);
    EXPECT_FALSE(client->currentSession());
    EXPECT_TRUE(log.containsLine("Token request rejected: status 400, body <private>"));
    EXPECT_FALSE(log.contains("code-4711"));
}

TEST_F(SignInFlowTest, RedirectToAnotherOriginIsNotFollowedWithTheToken) {
    // A real listener, so a followed redirect would leave a pending connection. Port 0 lets the
    // system choose a free one.
    QTcpServer elsewhere;
    ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost, 0));
    const std::string elsewhereUrl = "http://127.0.0.1:" + std::to_string(elsewhere.serverPort()) + "/userinfo";
    emu.queueFault({.method = "GET",
                    .path = "/identity/core/connect/userinfo",
                    .status = 302,
                    .headers = {{"Location", elsewhereUrl}}});
    const AuthError error = thrownBy<AuthError>(client->signIn());
    EXPECT_EQ(error.kind(), AuthError::Case::userInfoFailed);
    // The 302 itself becomes the error; the client does not treat it as a step on the way to an
    // answer.
    EXPECT_EQ(error.statusCode(), 302);
    EXPECT_FALSE(elsewhere.hasPendingConnections());
    EXPECT_EQ(backend->itemCount(), 0);
}

TEST_F(SignInFlowTest, SignOutDuringAccountInfoWithdrawsEverything) {
    // Declared outside the hook because it must hold the sign-out's task after the queued call has
    // returned.
    std::optional<QCoro::Task<SignOutOutcome>> signingOut;
    backend->setWriteHook([this, &signingOut](const QString& account) {
        if (account.endsWith(".api_url")) {
            // Queued, not called directly: the sign-out then runs from the event loop after this
            // write has returned, while the sign-in is still going on.
            QMetaObject::invokeMethod(
                client.get(), [this, &signingOut] { signingOut = client->signOut(); }, Qt::QueuedConnection);
        }
    });
    EXPECT_EQ(thrownBy<AuthError>(client->signIn()).kind(), AuthError::Case::sessionSuperseded);
    // Covers the items written before the sign-out came in as well as those that would have
    // followed.
    EXPECT_EQ(backend->itemCount(), 0);
    EXPECT_FALSE(harness.defaults->contains(AuthClient::activeSubKey));
    EXPECT_FALSE(client->currentSession());
}

TEST_F(SignInFlowTest, SupersedingRestoreOfTheSameAccountKeepsItsItems) {
    // The restore started in the hook finds its account through this key, so it is set before the
    // sign-in begins.
    harness.defaults->setText(AuthClient::activeSubKey, sub());
    std::optional<QCoro::Task<std::optional<QuillbornSession>>> restoring;
    backend->setWriteHook([this, &restoring](const QString& account) {
        if (account.endsWith(".api_url")) {
            // Queued for the same reason as the sign-out in the test above: the restore must start
            // in the middle of the sign-in, not inside the store's write.
            QMetaObject::invokeMethod(
                client.get(), [this, &restoring] { restoring = client->loadPersistedSession(); }, Qt::QueuedConnection);
        }
    });
    EXPECT_EQ(thrownBy<AuthError>(client->signIn()).kind(), AuthError::Case::sessionSuperseded);
    ASSERT_TRUE(client->currentSession());
    // The superseded sign-in must not clean up here as it does after a sign-out: the items now
    // belong to the restored session, and memory and store have to agree on the token.
    EXPECT_EQ(item(".access_token"), client->currentSession()->accessToken);
    EXPECT_TRUE(item(".refresh_token"));
    EXPECT_TRUE(item(".api_url"));
    EXPECT_EQ(harness.defaults->text(AuthClient::activeSubKey), sub());
}

TEST_F(SignInFlowTest, SecondPreparationCancelsTheFirstWait) {
    runAsync([this]() -> QCoro::Task<void> {
        SignInPreparation first = co_await client->prepareSignIn();
        SignInPreparation second = co_await client->prepareSignIn();
        try {
            co_await client->awaitSignInCallback(first);
            // ADD_FAILURE and not FAIL, because FAIL contains a plain return, which a coroutine
            // does not allow.
            ADD_FAILURE() << "the first wait completed";
        } catch (const AuthError& e) {
            EXPECT_EQ(e.kind(), AuthError::Case::userCancelled);
        }
        // Cancelling the first wait must leave the second preparation usable, so that one is
        // carried through to a session.
        harness.browse(second.authorizeURL);
        const QuillbornSession session = co_await client->awaitSignInCallback(second);
        EXPECT_EQ(session.sub, sub());
    }());
}

TEST_F(SignInFlowTest, SecureRandomFailureIsAnError) {
    // Built by hand instead of with harness.makeClient(), since the random source has to be
    // replaced.
    AuthClientContext context;
    context.config = harness.config;
    context.defaults = harness.defaults;
    context.clock = &harness.clock;
    context.random = [](unsigned char*, std::size_t) { return false; };
    const auto failing =
        std::make_shared<AuthClient>(harness.keychain, context, AuthClient::makeAuthSession(harness.sessionClock));
    // The error comes out of prepareSignIn as it was thrown in PkceValues::make, not turned into
    // an AuthError.
    EXPECT_THROW(runAsync(failing->prepareSignIn()), SignInPreparationError);
}

TEST_F(SignInFlowTest, AccessTokenIsNotSentToAPlainHttpApiElsewhere) {
    emu.server().setAnnouncedApiUrl(emu.sub(), "http://api.quillborn.invalid/api/");
    const QuillbornSession session = runAsync(client->signIn());
    // "/api/" becomes "/api/v4.3": the version is added without doubling the slash.
    EXPECT_EQ(session.apiURL, "http://api.quillborn.invalid/api/v4.3");
    EXPECT_FALSE(item(".username")) << "no account-information request, so no user name";
    // Leaving out the account request does not fail the sign-in; the tokens are stored and the
    // account becomes active.
    EXPECT_TRUE(item(".access_token"));
    EXPECT_EQ(harness.defaults->text(AuthClient::activeSubKey), sub());
}

}  // namespace sign_in_flow_test
}  // namespace quillborn
