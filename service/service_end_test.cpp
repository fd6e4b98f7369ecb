// The service's end with work in flight: nothing left running reads the
// services once they are gone. (Before, AddressSanitizer caught a cancelled
// upload reading the session snapshot after the services' end, and the
// sign-in handler's refresh after a 401 going on in a handler already freed.)

#include "auth/testing/sign_in_harness.h"
#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "service/auth_handler.h"
#include "service/testing/backup_service_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace quillborn::testing {
namespace service_end_test {

using namespace std::chrono_literals;

constexpr qint64 kMiB = 1024 * 1024;

class ServiceEndTest : public BackupServiceFixture {};

// A cancel's reply waits for the run only; the upload's cancel goes on to
// end its server session and drop its resume row, reading the session and
// the resume database as it does. The services' owner waits for that.
TEST_F(ServiceEndTest, ACancelledUploadHasEndedItsSessionAndRowWhenTheRunsAreStopped) {
    startRegistered();
    startSlowUpload(9 * kMiB);
    ASSERT_TRUE(bed.send(command::CancelBackup{}).is<response::Ok>());

    runAsync(bed.services->stopRuns());
    EXPECT_FALSE(bed.emu.requests("DELETE", "/upload/resumable").empty());
    const std::shared_ptr<ResumeDB> resume = bed.services->openSharedDatabases()->resume;
    EXPECT_TRUE(runAsync(resume->listUploads()).isEmpty());
    EXPECT_FALSE(bed.services->runArbiter().activeSide().has_value());
}

// A keychain whose access-token read waits for one second of its clock, so
// that a restore of the stored session is under way while the test acts.
class SlowKeychain final : public KeychainStoring {
public:
    explicit SlowKeychain(FakeClock& clock) : clock_(clock) {}

    QCoro::Task<void> save(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
    QCoro::Task<QString> load(QString key) override {
        if (key.endsWith(QStringLiteral(".access_token"))) {
            const std::chrono::nanoseconds wait = 1s;
            const CancellationToken none;
            co_await clock_.sleep(wait, none);
            co_return QStringLiteral("token");
        }
        co_return QStringLiteral("https://api.example.test");
    }

private:
    FakeClock& clock_;
};

TEST(AuthHandlerEnd, ARefreshAfterUnauthorizedWaitingOnTheStoredSessionEndsCancelledWhenTheHandlerGoes) {
    QTemporaryDir dir;
    FakeClock keychainClock;
    const auto keychain = std::make_shared<SlowKeychain>(keychainClock);
    SignInHarness harness(QStringLiteral("http://127.0.0.1:1"), keychain, dir.path());
    harness.defaults->setText(AuthClient::activeSubKey, QStringLiteral("sub-1"));
    auto handler = std::make_unique<AuthHandler>(harness.makeClient(), keychain);

    QCoro::Task<void> refresh = handler->refreshAfterUnauthorized(nullptr);
    handler.reset();
    keychainClock.advance(1s);
    EXPECT_THROW(runAsync(std::move(refresh)), CancelledError);
}

}  // namespace service_end_test
}  // namespace quillborn::testing
