/*
 * Tests how an AuthClient restores, refreshes and ends a stored session, using an emulated
 * identity service and an in-memory secret store. SetUp writes an account and lets the client
 * restore it, so a test body starts signed in at generation 1. The tests then start refreshes,
 * sign-outs or further restores, some of them overlapping, and compare what the client returns
 * with the stored items and the requests the emulator saw. Faults are queued in the emulator or
 * set in the store before the call they are meant to hit.
 */
#include "api/api_client.h"
#include "api/backup_clients_api.h"
#include "auth/auth_client.h"
#include "auth/keychain_store.h"
#include "auth/testing/sign_in_harness.h"
#include "core/shared_task.h"
#include "core/testing/async_test.h"
#include "emulator/testing/emulator_fixture.h"
#include "platform/testing/in_memory_secret_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn {
namespace session_refresh_test {

using platform::testing::InMemorySecretStore;

// KeychainStore is built with this name and item() looks secrets up under it; if the two differed,
// item() would find nothing.
const QString service = QStringLiteral("se.quillborn.QuillbornBackup.daemon");

// A signed-in account stored as a previous run left it; each test restores it.
class SessionRefreshTest : public ::testing::Test {
protected:
    void SetUp() override {
        // All four items and the active sub have to be in place before loadPersistedSession. The
        // ASSERT at the end is fatal, so a failed restore skips the test body.
        const TokenKeys keys{sub()};
        runAsync(keychain->save(QString::fromStdString(emu.accessToken()), keys.accessToken()));
        runAsync(keychain->save(QString::fromStdString(emu.refreshToken()), keys.refreshToken()));
        runAsync(keychain->save(QString::fromStdString(emu.apiUrl()), keys.apiURL()));
        runAsync(keychain->save(QStringLiteral("tester"), keys.username()));
        harness.defaults->setText(AuthClient::activeSubKey, sub());
        ASSERT_TRUE(runAsync(client->loadPersistedSession()));
    }

    QString sub() const { return QString::fromStdString(emu.sub()); }
    // Reads the backend directly, past the client and KeychainStore, so a test sees what was
    // really stored; nullopt means there is no such item.
    std::optional<QString> item(const QString& suffix) const {
        const auto secret = backend->secret(service, sub() + suffix);
        return secret ? std::optional<QString>(QString::fromUtf8(*secret)) : std::nullopt;
    }
    std::size_t tokenRequests() const { return emu.requests("POST", "/identity/core/connect/token").size(); }

    // Members are built in this order and destroyed in reverse: the harness needs the emulator's
    // address, the keychain and the directory, and the client comes from the harness.
    emulator::EmulatorFixture emu;
    QTemporaryDir dir;
    std::shared_ptr<InMemorySecretStore> backend = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<KeychainStore> keychain = std::make_shared<KeychainStore>(service, std::nullopt, backend);
    testing::SignInHarness harness{QString::fromStdString(emu.baseUrl()), keychain, dir.path()};
    std::shared_ptr<AuthClient> client = harness.makeClient();
};

TEST_F(SessionRefreshTest, RestoredSessionHasNoExpiryAndStartsAGeneration) {
    const QuillbornSession& session = *client->currentSession();
    EXPECT_EQ(session.sub, sub());
    EXPECT_EQ(session.apiURL, QString::fromStdString(emu.apiUrl()));
    // No expiry is among the four stored items, so a restored session cannot know one.
    EXPECT_FALSE(session.accessTokenExpiry);
    EXPECT_EQ(client->generation(), 1u);

    // A second client on the same store begins at generation 0. An unreadable item makes the
    // restore return nothing instead of throwing, and no generation starts.
    auto fresh = harness.makeClient();
    backend->failAlways(InMemorySecretStore::Op::read, sub() + ".api_url", platform::secret_status::accessDenied);
    EXPECT_FALSE(runAsync(fresh->loadPersistedSession()));
    EXPECT_EQ(fresh->generation(), 0u);
    backend->clearFailures();
    // With the read failure cleared, the missing active sub is the only reason left for the
    // restore to find nothing.
    harness.defaults->remove(AuthClient::activeSubKey);
    EXPECT_FALSE(runAsync(fresh->loadPersistedSession()));
}

TEST_F(SessionRefreshTest, RefreshRotatesTheRefreshTokenAndKeepsTheAccount) {
    // Taken before the refresh, because the expiry is compared exactly: fake clock time plus 3600
    // s.
    const QDateTime before = harness.clock.now();
    const QuillbornSession refreshed = runAsync(client->refreshIfNeeded());
    EXPECT_EQ(refreshed.sub, sub());
    EXPECT_EQ(refreshed.apiURL, QString::fromStdString(emu.apiUrl()));
    EXPECT_NE(refreshed.accessToken, QString::fromStdString(emu.accessToken()));
    EXPECT_EQ(refreshed.accessTokenExpiry, before.addSecs(3600));
    EXPECT_EQ(item(".access_token"), refreshed.accessToken);
    EXPECT_NE(item(".refresh_token"), QString::fromStdString(emu.refreshToken()));
    EXPECT_EQ(client->currentSession()->accessToken, refreshed.accessToken);
    // A refresh goes on within the generation that the restore in SetUp started; it does not count
    // up.
    EXPECT_EQ(client->generation(), 1u);
    // The rotated token works for the next refresh.
    EXPECT_NO_THROW(runAsync(client->refreshIfNeeded()));
    // Two calls make two requests, although the token from the first one has not expired by the
    // fake clock.
    EXPECT_EQ(tokenRequests(), 2u);
}

TEST_F(SessionRefreshTest, TwoSimultaneousUnauthorizedRepliesShareOneRefresh) {
    // Only the server's view changes. The client still sends its old token, which is what brings
    // on the two unauthorised replies.
    emu.server().expireAccessTokens(emu.sub());
    AuthClient* auth = client.get();
    auto transport = AuthorizedTransport::create([auth] { return auth->currentSession(); });
    auto api = APIClient::create(transport, APIClient::makeDefaultSession(harness.sessionClock), harness.clock);
    // Hold the first unauthorised caller until the second one has started
    // its refresh, so the two really overlap whatever the scheduling.
    int arrivals = 0;
    // Used as a signal, not to abort work: cancelling it wakes the first caller from its sleep.
    CancellationSource bothArrived;
    FakeClock* clock = &harness.clock;
    transport->onUnauthorized = [auth, clock, &arrivals, &bothArrived]() -> QCoro::Task<void> {
        if (++arrivals == 1) {
            try {
                // Nothing here advances the fake clock, so the hour does not run out; the
                // CancelledError caught below is the normal way on.
                co_await clock->sleep(std::chrono::hours(1), bothArrived.token());
            } catch (const CancelledError&) {
            }
            co_await auth->refreshIfNeeded();
        } else {
            // QCoro tasks start running when they are called, so this refresh is under way before
            // the cancel on the next line lets the first caller ask for its own.
            SharedTask<QuillbornSession> refresh(auth->refreshIfNeeded());
            bothArrived.cancel();
            const CancellationToken uncancellable = CancellationToken::none();
            co_await refresh.result(uncancellable);
        }
    };
    BackupClientsAPI clients(api);
    // runAsync finishes within this one statement, so the temporary lambda and its capture outlive
    // the coroutine that uses them.
    runAsync([&clients]() -> QCoro::Task<void> {
        const CancellationToken noCancel = CancellationToken::none();
        SharedTask<BackupClientsResponse> first(clients.list(noCancel));
        SharedTask<BackupClientsResponse> second(clients.list(noCancel));
        co_await first.result(noCancel);
        co_await second.result(noCancel);
    }());
    EXPECT_EQ(tokenRequests(), 1u);
    const auto lists = emu.requests("GET", "/api/v4.3/backup/clients");
    // Two refused requests plus two repeats. Both callers wait for the refresh before repeating,
    // so the repeats are at indexes 2 and 3 and carry the new token.
    ASSERT_EQ(lists.size(), 4u);
    const std::string fresh = "Bearer " + client->currentSession()->accessToken.toStdString();
    EXPECT_EQ(lists[2].header("Authorization"), fresh);
    EXPECT_EQ(lists[3].header("Authorization"), fresh);
}

TEST_F(SessionRefreshTest, InvalidGrantErasesTheStoredSession) {
    emu.server().revokeRefreshTokens(emu.sub());
    const AuthError error = thrownBy<AuthError>(client->refreshIfNeeded());
    EXPECT_EQ(error.kind(), AuthError::Case::sessionRevoked);
    EXPECT_EQ(error.statusCode(), 400);
    EXPECT_TRUE(error.body().contains("invalid_grant"));
    EXPECT_EQ(backend->itemCount(), 0);
    EXPECT_FALSE(harness.defaults->contains(AuthClient::activeSubKey));
    EXPECT_FALSE(client->currentSession());
    // The restore made it 1; dropping the revoked session counts one further, as a sign-out does.
    EXPECT_EQ(client->generation(), 2u);
}

TEST_F(SessionRefreshTest, OtherRejectionsKeepTheSession) {
    struct Case {
        int status;
        std::string body;
    };
    // Each case misses a permanent rejection in its own way: another error code, a 403 without
    // JSON, and invalid_grant under a 5xx status.
    for (const Case& c : {Case{400, R"({"error":"invalid_client"})"}, Case{403, "<html>no</html>"},
                          Case{500, R"({"error":"invalid_grant"})"}}) {
        emu.queueFault({.method = "POST", .path = "/identity/core/connect/token", .status = c.status, .body = c.body});
        const AuthError error = thrownBy<AuthError>(client->refreshIfNeeded());
        EXPECT_EQ(error.kind(), AuthError::Case::tokenExchangeFailed) << c.status;
        EXPECT_EQ(error.statusCode(), c.status);
        EXPECT_EQ(backend->itemCount(), 4);
        EXPECT_TRUE(client->currentSession());
    }
}

TEST_F(SessionRefreshTest, SignOutDuringRefreshSupersedesItAndWritesNothing) {
    SharedTask<QuillbornSession> refresh(client->refreshIfNeeded());
    const SignOutOutcome outcome = runAsync(client->signOut());
    EXPECT_TRUE(outcome.isClean());
    // Counted after the sign-out and before the refresh is collected, so a late write by the
    // refresh would show as a difference.
    const int writes = backend->writeCount();
    EXPECT_EQ(thrownBy<AuthError>(refresh.result(CancellationToken::none())).kind(),
              AuthError::Case::sessionSuperseded);
    EXPECT_EQ(backend->writeCount(), writes);
    EXPECT_EQ(backend->itemCount(), 0);
    EXPECT_EQ(thrownBy<AuthError>(client->refreshIfNeeded()).kind(), AuthError::Case::noActiveSession);
}

TEST_F(SessionRefreshTest, RestoreCancelsARefreshInFlight) {
    SharedTask<QuillbornSession> refresh(client->refreshIfNeeded());
    ASSERT_TRUE(runAsync(client->loadPersistedSession()));
    EXPECT_EQ(thrownBy<AuthError>(refresh.result(CancellationToken::none())).kind(),
              AuthError::Case::sessionSuperseded);
    // Still the token SetUp stored: the superseded refresh did not write its rotated one over it.
    EXPECT_EQ(item(".refresh_token"), QString::fromStdString(emu.refreshToken()));
}

TEST_F(SessionRefreshTest, RefreshInFlightKeepsTheClientAliveUntilItEnds) {
    const std::weak_ptr<AuthClient> watch = client;
    SharedTask<QuillbornSession> refresh(client->refreshIfNeeded());
    // Gives up the fixture's only reference, so from here on just the running refresh can keep the
    // client alive.
    client.reset();
    EXPECT_FALSE(watch.expired()) << "the refresh holds the client";
    const QuillbornSession refreshed = runAsync(refresh.result(CancellationToken::none()));
    EXPECT_EQ(item(".access_token"), refreshed.accessToken);
    EXPECT_TRUE(watch.expired()) << "nothing holds the client once the refresh ended";
}

TEST_F(SessionRefreshTest, TransportFailureOfARefreshIsNotRepeated) {
    emu.queueFault({.method = "POST", .path = "/identity/core/connect/token", .dropAfterBodyBytes = 0});
    EXPECT_THROW(runAsync(client->refreshIfNeeded()), HttpError);
    // One request only. The userinfo request of a sign-in is repeated after the same fault, a
    // refresh is not.
    EXPECT_EQ(tokenRequests(), 1u);
    EXPECT_TRUE(client->currentSession());
}

TEST_F(SessionRefreshTest, MissingRefreshTokenFailsWithoutARequest) {
    // Removed from the store only; the session in memory stays, and the failed read ends the
    // refresh before anything is sent.
    runAsync(keychain->remove(sub() + ".refresh_token"));
    EXPECT_THROW(runAsync(client->refreshIfNeeded()), KeychainError);
    EXPECT_EQ(tokenRequests(), 0u);
    EXPECT_TRUE(client->currentSession());
}

TEST_F(SessionRefreshTest, SignOutListsFailedDeletionsAndStillEnds) {
    backend->failAlways(InMemorySecretStore::Op::remove, sub() + ".refresh_token", -25293);
    const SignOutOutcome outcome = runAsync(client->signOut());
    EXPECT_EQ(outcome.cleanupFailures, QStringList{sub() + ".refresh_token: KeychainError.unhandledStatus(-25293)"});
    EXPECT_FALSE(outcome.isClean());
    EXPECT_FALSE(harness.defaults->contains(AuthClient::activeSubKey));
    EXPECT_FALSE(client->currentSession());
    // The one item left is the one whose deletion failed. The other three are gone, so a failure
    // does not stop the remaining deletions.
    EXPECT_EQ(backend->itemCount(), 1);
}

TEST_F(SessionRefreshTest, SignOutWhileSignedOutOnlyEndsTheGeneration) {
    runAsync(client->signOut());
    // Planted after the first sign-out, so the second would be caught if it cleared a key that is
    // not its own.
    harness.defaults->setText(AuthClient::activeSubKey, QStringLiteral("someone"));
    const std::uint64_t generation = client->generation();
    EXPECT_TRUE(runAsync(client->signOut()).isClean());
    EXPECT_EQ(client->generation(), generation + 1);
    EXPECT_EQ(harness.defaults->text(AuthClient::activeSubKey), "someone");
}

}  // namespace session_refresh_test
}  // namespace quillborn
