// Sign-in, registration and unregistration driven over the socket against
// the emulator, as the application drives them.

#include "core/testing/log_capture.h"
#include "service/testing/service_test_bed.h"

#include <gtest/gtest.h>

namespace quillborn::testing {
namespace {

using namespace std::chrono_literals;

// Runs on the bed's own clock, which moves only through advance(), so the 5 s and 30 s retries
// take no real time. Each retry is checked in two steps: the pending wait has the expected length,
// then the clock moves by exactly that much.
TEST(SignInAndRegistrationTest, SignInRegisterWithRetriesAndUnregisterOverTheSocket) {
    log::LogCapture logs;
    ServiceTestBed bed;
    bed.start();
    ASSERT_TRUE(bed.subscribe());
    // Only the registration's retry waits on the clock from here on.
    bed.services->networkMonitor().stop();

    // The answer carries only the URL to open. The signed-in state comes later as an event, once
    // browse() has followed that URL.
    const EngineResponse opened = bed.send(command::StartSignIn{});
    ASSERT_TRUE(opened.is<response::OpenAuthURL>());
    bed.signIn->browse(QUrl(opened.as<response::OpenAuthURL>().url));
    ASSERT_TRUE(bed.spinUntil([&] {
        // lastEvent gives null until an event of that type has arrived, so the pointer is tested
        // before its value is read.
        const auto* state = lastEvent<event::AuthStateChanged>(bed.events);
        return state && state->value.kind == AuthStateDTO::Kind::signedIn;
    }));
    const EngineResponse auth = bed.send(command::GetAuthState{});
    ASSERT_TRUE(auth.is<response::AuthState>());
    EXPECT_EQ(auth.as<response::AuthState>().value.sub, QString::fromStdString(bed.emu.sub()));

    // The first two listings fail: the registration errs, retries after 5 s,
    // errs again, retries after 30 s and succeeds.
    bed.emu.queueStatuses("GET", "/backup/clients", {400, 400});
    // The answer already holds the outcome of the first attempt, an error, while the retry stays
    // scheduled behind it.
    const EngineResponse first = bed.send(command::StartRegistration{});
    ASSERT_TRUE(first.is<response::RegistrationState>());
    EXPECT_EQ(first.as<response::RegistrationState>().value.kind, RegistrationStateDTO::Kind::error);
    EXPECT_TRUE(logs.contains(QStringLiteral("Registration in error — automatic retry #1 in 5s")));
    // Asserting the wait before advancing proves that the retry is already asleep on the clock.
    // Moving the clock earlier could leave the retry sleeping from the later time.
    ASSERT_EQ(bed.nextWait(), std::optional<std::chrono::nanoseconds>(5s));
    bed.clock.advance(5s);
    ASSERT_TRUE(bed.spinUntil([&] { return logs.contains(QStringLiteral("automatic retry #2 in 30s")); }));
    // One listing per attempt so far: the first and retry #1. Both queued 400s are now used up, so
    // retry #2 meets an emulator that answers normally.
    EXPECT_EQ(bed.emu.requests("GET", "/backup/clients").size(), 2u);
    ASSERT_EQ(bed.nextWait(), std::optional<std::chrono::nanoseconds>(30s));
    bed.clock.advance(30s);
    ASSERT_TRUE(bed.spinUntil([&] {
        const auto* state = lastEvent<event::RegistrationStateChanged>(bed.events);
        return state && state->value.kind == RegistrationStateDTO::Kind::ready;
    }));
    // A copy: later events may move the list's storage.
    const std::optional<event::RegistrationStateChanged> ready =
        *lastEvent<event::RegistrationStateChanged>(bed.events);
    // Must be an ASSERT, since the lines below dereference activeClient.
    ASSERT_TRUE(ready->value.activeClient.has_value());
    EXPECT_EQ(ready->value.activeClient->name, QStringLiteral("Test Computer"));
    EXPECT_TRUE(ready->value.activeClient->folderId.has_value());
    // Three attempts, but a single POST: the two that failed at the listing never got as far as
    // creating a client.
    EXPECT_EQ(bed.emu.requests("POST", "/backup/clients").size(), 1u);
    EXPECT_FALSE(bed.nextWait().has_value());  // nothing more is scheduled

    // Asking for the state must give the same value as the last event, so an application that
    // missed the event can catch up by asking.
    const EngineResponse state = bed.send(command::GetRegistrationState{});
    EXPECT_EQ(state.as<response::RegistrationState>().value, ready->value);

    const EngineResponse unregistered = bed.send(command::UnregisterClient{});
    ASSERT_TRUE(unregistered.is<response::RegistrationState>());
    EXPECT_EQ(unregistered.as<response::RegistrationState>().value.kind, RegistrationStateDTO::Kind::idle);
    // The pattern matches a delete of whichever client, so the path is then searched for the id
    // that the ready event reported.
    const auto deletes = bed.emu.requests("DELETE", "/backup/clients/*");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].path.find(ready->value.activeClient->id.toStdString()), std::string::npos);
    EXPECT_EQ(lastEvent<event::RegistrationStateChanged>(bed.events)->value.kind, RegistrationStateDTO::Kind::idle);
}

// No session is stored and no sign-in is made, so both commands must answer with a Failure, each
// with its own text: registering lacks a session, unregistering lacks a registration.
TEST(SignInAndRegistrationTest, StartRegistrationSignedOutIsRefused) {
    ServiceTestBed bed;
    bed.start();
    const EngineResponse response = bed.send(command::StartRegistration{});
    ASSERT_TRUE(response.is<response::Failure>());
    EXPECT_EQ(response.as<response::Failure>().message, QStringLiteral("Not signed in — cannot register"));
    const EngineResponse unregister = bed.send(command::UnregisterClient{});
    EXPECT_EQ(unregister.as<response::Failure>().message, QStringLiteral("No active registration"));
}

TEST(SignInAndRegistrationTest, RefreshRejectedWithInvalidGrantSignsOutAndWipesTheKeyring) {
    log::LogCapture logs;
    ServiceTestBed bed;
    // Stored before start(), so that the service finds the session while it starts up and is
    // signed in without a browser.
    bed.storeSession(bed.emu.account());
    bed.start();
    ASSERT_TRUE(bed.subscribe());
    const QString sub = QString::fromStdString(bed.emu.sub());
    ASSERT_EQ(bed.send(command::GetAuthState{}).as<response::AuthState>().value.kind, AuthStateDTO::Kind::signedIn);

    // Both steps are needed. The expired access token forces a refresh on the next request, and
    // the revoked refresh token makes that refresh fail for good. With the first step alone the
    // refresh would succeed and the session would live on.
    bed.emu.server().expireAccessTokens(bed.emu.sub());
    bed.emu.server().revokeRefreshTokens(bed.emu.sub());
    const EngineResponse policy = bed.send(command::GetBackupPolicyInfo{});
    // Losing the session does not turn this answer into a Failure: the caller still gets policy
    // information, namely the fallback built without a value.
    EXPECT_EQ(policy.as<response::BackupPolicyInfo>().value, BackupPolicyInfoDTO::fallback(std::nullopt));

    const TokenKeys keys{sub};
    // The user name and API URL entries must go along with the two tokens, so that nothing of the
    // account stays behind in the store.
    for (const QString& key : {keys.accessToken(), keys.refreshToken(), keys.apiURL(), keys.username()}) {
        EXPECT_FALSE(bed.keychainHas(key)) << key.toStdString();
    }
    EXPECT_FALSE(bed.signIn->defaults->contains(AuthClient::activeSubKey));
    // The registration event is awaited first. The next line reads the auth event without a null
    // test, so it relies on that event having arrived by then.
    ASSERT_TRUE(bed.spinUntil([&] { return lastEvent<event::RegistrationStateChanged>(bed.events) != nullptr; }));
    EXPECT_EQ(lastEvent<event::AuthStateChanged>(bed.events)->value.kind, AuthStateDTO::Kind::signedOut);
    EXPECT_EQ(lastEvent<event::RegistrationStateChanged>(bed.events)->value.kind, RegistrationStateDTO::Kind::idle);
    EXPECT_TRUE(logs.contains(QStringLiteral("Refresh-token permanently rejected (HTTP 400) — clearing session: ")));
    EXPECT_EQ(bed.send(command::GetAuthState{}).as<response::AuthState>().value.kind, AuthStateDTO::Kind::signedOut);
}

}  // namespace
}  // namespace quillborn::testing
