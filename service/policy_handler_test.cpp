// The policy through getBackupPolicyInfo, against the emulator: retries on
// the fake clock, one fetch a day per account, and no fallback to another
// account's policy.

#include "core/testing/log_capture.h"
#include "service/testing/service_test_bed.h"

#include <gtest/gtest.h>

namespace quillborn::testing {
namespace {

using namespace std::chrono_literals;

// Each test starts with the first account signed in and a policy of its own on the emulator, whose
// upload speed of 8000 serves as that account's mark.
class PolicyHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        bed.emu.server().setPolicy(bed.emu.sub(), R"({"MaxUploadSpeed":"8000","MaxDownloadSpeed":"16000"})");
        // Policy and session are stored before start(), so the service finds the account already
        // signed in when it boots.
        bed.storeSession(bed.emu.account());
        bed.start();
        ASSERT_TRUE(bed.spinUntil([&] { return bed.services->isBootstrapped(); }));
    }

    std::size_t policyRequests() const { return bed.emu.requests("GET", "/backup/policy").size(); }

    BackupPolicyInfoDTO policyInfo() {
        const EngineResponse response = bed.send(command::GetBackupPolicyInfo{});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(response.is<response::BackupPolicyInfo>());
        return response.as<response::BackupPolicyInfo>().value;
    }

    // Signs account `account` in as an adopted sign-in would.
    void switchTo(const emulator::EmulatorServer::Account& account) {
        AuthHandler& auth = bed.services->authHandler();
        // The session is replaced first, so that the state announced to the services below
        // describes the new account.
        auth.setCurrentSession(QuillbornSession{QString::fromStdString(account.sub),
                                                QString::fromStdString(account.apiUrl),
                                                QString::fromStdString(account.accessToken), std::nullopt});
        const AuthStateDTO state = QCoro::waitFor(auth.makeStateDTO());
        bed.services->onAuthStateChanged(state);
    }

    ServiceTestBed bed;
};

TEST_F(PolicyHandlerTest, ServerErrorsAreRetriedAfterOneTwoAndFourSecondsThenDefaultsAreAnswered) {
    log::LogCapture logs;
    // Four errors cover the first attempt and its three retries, so no attempt succeeds.
    bed.emu.queueStatuses("GET", "/backup/policy", {503, 503, 503, 503});
    // Sent without waiting for the reply, which cannot come until the loop has moved the clock
    // through the pauses.
    const auto pending = bed.begin(command::GetBackupPolicyInfo{});
    const auto start = bed.clock.monotonic();
    std::vector<std::chrono::nanoseconds> requestTimes;
    for (std::size_t n = 1; n <= 4; ++n) {
        // The time is read only once request n has arrived, so it belongs to that request.
        ASSERT_TRUE(bed.spinUntil([&] { return policyRequests() == n; }));
        requestTimes.push_back(bed.clock.monotonic() - start);
        if (n < 4) {
            // The client's back-off is the earliest sleeper (the network poll waits 30 s).
            ASSERT_TRUE(bed.spinUntil([&] { return bed.nextWait() && *bed.nextWait() < 5s; }));
            bed.clock.advance(*bed.nextWait());
        }
    }
    // Pauses of 1, 2 and 4 seconds add up to requests at 0, 1, 3 and 7 seconds.
    EXPECT_EQ(requestTimes, (std::vector<std::chrono::nanoseconds>{0s, 1s, 3s, 7s}));
    const EngineResponse response = bed.take(pending);
    ASSERT_TRUE(response.is<response::BackupPolicyInfo>());
    // Nothing was cached before the failure, so there is no earlier policy to fall back on.
    EXPECT_EQ(response.as<response::BackupPolicyInfo>().value, BackupPolicyInfoDTO::fallback(std::nullopt));
    EXPECT_TRUE(logs.contains(QStringLiteral("Policy fetch failed: ")));
}

TEST_F(PolicyHandlerTest, PolicyIsFetchedOnceADayPerAccount) {
    EXPECT_EQ(policyInfo().maxUploadBps, 8000);
    // Answered from the cache: two calls so far, one request.
    EXPECT_EQ(policyInfo().maxDownloadBps, 16000);
    EXPECT_EQ(policyRequests(), 1u);

    // A changed wall clock does not age the cache; a day of monotonic time does.
    bed.clock.setNow(bed.clock.now().addDays(3));
    policyInfo();
    EXPECT_EQ(policyRequests(), 1u);
    // Exactly the cache lifetime; the age must be below it to count as fresh, so this already
    // forces a fetch.
    bed.clock.advance(24h);
    policyInfo();
    EXPECT_EQ(policyRequests(), 2u);

    const auto other = bed.emu.server().createAccount("other@quillborn.test");
    switchTo(other);
    EXPECT_EQ(policyInfo().maxUploadBps, 0);  // the other account's default policy
    const auto requests = bed.emu.requests("GET", "/backup/policy");
    ASSERT_EQ(requests.size(), 3u);
    // The new account's token shows that the third request was made on its behalf and not with the
    // earlier session.
    EXPECT_EQ(requests.back().header("Authorization"), "Bearer " + other.accessToken);
}

TEST_F(PolicyHandlerTest, FailedFetchNeverFallsBackToAnotherAccountsPolicy) {
    // Fills the cache with the first account's policy, the one that must not leak into the answers
    // below.
    EXPECT_EQ(policyInfo().maxUploadBps, 8000);
    const auto other = bed.emu.server().createAccount("other@quillborn.test");
    switchTo(other);
    // With this fetch failing, only the cache could supply a policy, and it belongs to the other
    // account.
    bed.emu.queueStatuses("GET", "/backup/policy", {400});
    EXPECT_EQ(policyInfo(), BackupPolicyInfoDTO::fallback(std::nullopt));

    // The first account's own policy is still its fallback.
    switchTo(bed.emu.account());
    bed.emu.queueStatuses("GET", "/backup/policy", {400});
    // The failed fetches left the cache untouched, so it still names the first account and its
    // 8000 is returned.
    EXPECT_EQ(policyInfo().maxUploadBps, 8000);
}

TEST_F(PolicyHandlerTest, SignedOutGetsTheDefaultsNotTheLastAccountsPolicy) {
    EXPECT_EQ(policyInfo().maxUploadBps, 8000);
    bed.send(command::SignOut{});
    // Without a session fetchPolicy() gives up before it looks at the cache, which still holds the
    // old policy.
    EXPECT_EQ(policyInfo(), BackupPolicyInfoDTO::fallback(std::nullopt));
}

}  // namespace
}  // namespace quillborn::testing
