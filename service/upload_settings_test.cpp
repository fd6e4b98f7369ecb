/*
 * Checks the clamp on the upload count and the rate of the shared throttle at each stage of its
 * life, on a fake clock. A test sets up `policy`, builds its settings through the fixture and
 * takes the throttle, which starts a policy read that is still waiting. Advancing the clock by a
 * second ends that read, so a rate checked before the step is the starting one and a rate checked
 * after it is the effective one.
 */
#include "service/upload_settings.h"

#include "core/testing/async_test.h"
#include "core/testing/fake_clock.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quillborn {
namespace {

using namespace std::chrono_literals;

// The policy's cap is in bits and the throttle's rate in bytes, so 8'000'000 here is a cap of
// 1'000'000 bytes per second.
BackupPolicy cappedAt(qint64 bitsPerSecond) {
    BackupPolicy policy;
    policy.maxUploadSpeedBps = bitsPerSecond;
    return policy;
}

class UploadSettingsTest : public ::testing::Test {
protected:
    // The policy arrives one second after it is asked for.
    std::unique_ptr<UploadSettings> make() {
        return std::make_unique<UploadSettings>(
            clock,
            [this]() -> QCoro::Task<std::optional<BackupPolicy>> {
                // Counted before the wait, so a read that has only begun counts too.
                ++policyReads;
                const CancellationToken uncancellable = CancellationToken::none();
                co_await clock.sleep(1s, uncancellable);
                // Read after the wait: the caller gets the value `policy` has when the second is
                // over.
                co_return policy;
            },
            log::Logger(QString::fromLatin1(log::kDaemonSubsystem), QStringLiteral("BackupHandler")));
    }

    FakeClock clock;
    std::optional<BackupPolicy> policy = cappedAt(8'000'000);
    int policyReads = 0;
    LogCapture logs;
};

TEST_F(UploadSettingsTest, KeepsConcurrencyBetweenOneAndFive) {
    auto settings = make();
    EXPECT_EQ(settings->maxConcurrentUploads(), 5);
    EXPECT_EQ(settings->setMaxConcurrentUploads(0), 1);
    // 12 is above the range and is stored as 5, just as 0 was raised to 1.
    EXPECT_EQ(settings->setMaxConcurrentUploads(12), 5);
    EXPECT_EQ(settings->maxConcurrentUploads(), 5);
    EXPECT_TRUE(logs.containsLine("Max concurrent uploads set to 1"));
    EXPECT_TRUE(logs.containsLine("Max concurrent uploads set to 5"));
}

TEST_F(UploadSettingsTest, OneThrottleRunsUnlimitedUntilThePolicyIsRead) {
    auto settings = make();
    settings->setUploadSpeedLimit(2'000'000);
    const std::shared_ptr<BandwidthThrottle> throttle = settings->throttleForRun();
    EXPECT_EQ(throttle->bytesPerSecond(), 0);
    clock.advance(1s);
    // The lower of the user's 2'000'000 and the cap's 8'000'000 / 8 = 1'000'000.
    EXPECT_EQ(throttle->bytesPerSecond(), 1'000'000);  // the policy's cap is lower
    EXPECT_EQ(settings->throttleForRun(), throttle);
    EXPECT_EQ(policyReads, 1);
}

TEST_F(UploadSettingsTest, TheUserLimitTakesEffectAtOnceAndTheCapReturnsAtTheNextRun) {
    auto settings = make();
    settings->setUploadSpeedLimit(500'000);
    const std::shared_ptr<BandwidthThrottle> throttle = settings->throttleForRun();
    clock.advance(1s);
    EXPECT_EQ(throttle->bytesPerSecond(), 500'000);

    // Lifting the user's limit reaches the throttle as a plain 0, without the cap, until a run
    // start applies the policy again.
    settings->setUploadSpeedLimit(0);
    EXPECT_EQ(throttle->bytesPerSecond(), 0);
    EXPECT_TRUE(logs.containsLine("Upload speed limit cached at 0 B/s"));
    settings->applyEffectiveRate(cappedAt(8'000'000));
    EXPECT_EQ(throttle->bytesPerSecond(), 1'000'000);
}

TEST_F(UploadSettingsTest, WithoutAPolicyTheUserLimitIsTheRate) {
    policy.reset();
    auto settings = make();
    settings->setUploadSpeedLimit(4096);
    const std::shared_ptr<BandwidthThrottle> throttle = settings->throttleForRun();
    // The read ends with no policy, so nothing caps the 4096.
    clock.advance(1s);
    EXPECT_EQ(throttle->bytesPerSecond(), 4096);
}

TEST_F(UploadSettingsTest, ARefreshOutlivingItsSettingsChangesNothing) {
    auto settings = make();
    const std::shared_ptr<BandwidthThrottle> throttle = settings->throttleForRun();
    // The policy read is still waiting here, so the step below ends it after the settings are
    // gone.
    settings.reset();
    clock.advance(1s);
    EXPECT_EQ(throttle->bytesPerSecond(), 0);
}

}  // namespace
}  // namespace quillborn
