// Backup run commands, the backup policy and the retention period, against a
// scripted service end on a real socket.

#include "app/testing/app_test_bed.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace quillborn::app {
namespace {

using Kind = EngineCommand::Kind;

TEST(BackupCommandsTest, RunControlsSendTheirCommandAndLogOnlyWhatHappened) {
    AppTestBed bed;
    LogCapture logs;
    bed.finish(bed.manager().pauseBackup(1800));
    bed.finish(bed.manager().resumeBackup());
    bed.finish(bed.manager().cancelBackup());
    // Comparing the whole list pins the order and the pause length, and shows that no other
    // command was sent.
    EXPECT_EQ(bed.service.commands, (QList<EngineCommand>{command::PauseBackup{.durationSeconds = 1800},
                                                          command::ResumeBackup{}, command::CancelBackup{}}));
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Backup pause requested (1800s)")));
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Backup resume requested")));
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Backup cancelled via daemon")));

    // A failure answer is not retried and is logged as the operation's failure.
    bed.service.answerFor(Kind::cancelBackup, EngineResponse::failure(QStringLiteral("nothing to cancel")));
    bed.finish(bed.manager().cancelBackup());
    // One cancel from the first round and one that failed make 2; a retry would have made it 3.
    EXPECT_EQ(bed.service.count(Kind::cancelBackup), 2);
    EXPECT_TRUE(logs.contains(QStringLiteral("cancelBackup failed: ")));
}

TEST(BackupCommandsTest, StartBackupGoesOutWithoutASubscriptionAndARefusalIsWordedFromTheCode) {
    AppTestBed bed;
    LogCapture logs;
    bed.service.acceptSubscriptions = false;
    bed.connection().setSuppressAutoResubscribe(true);  // only the command's own attempts
    // No value means no refusal: the command went through although the service turned the
    // subscriptions down.
    EXPECT_EQ(bed.finishAdvancing(bed.manager().startBackup(), std::chrono::milliseconds(500)), std::nullopt);
    // Three refused subscription attempts come with a single startBackup, so the attempts must not
    // multiply the command itself.
    EXPECT_EQ(bed.service.subscriptions, 3);
    EXPECT_EQ(bed.service.count(Kind::startBackup), 1);
    EXPECT_TRUE(logs.containsLine(QStringLiteral("Backup started via daemon")));

    bed.service.acceptSubscriptions = true;
    bed.service.answerFor(Kind::startBackup,
                          EngineResponse::failure(QStringLiteral("busy"), EngineErrorCode::backupInProgress));
    // The service's own text, `busy`, does not appear in the answer. The user's sentence follows
    // from the error code, and the log line below names that code.
    EXPECT_EQ(bed.finish(bed.manager().startBackup()),
              QStringLiteral("En säkerhetskopiering pågår. Vänta tills den är klar och försök igen."));
    EXPECT_TRUE(logs.containsLine(QStringLiteral("startBackup rejected by daemon: backupInProgress")));
}

// One policy answer and the retention it must lead to, where -1 means that deleted files are never
// removed. The name becomes part of the test's name, so it has to be unique and made of letters
// and digits.
struct PolicyCase {
    const char* name;
    BackupPolicyInfoDTO policy;
    qint64 keepDeletedFilesDays;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the case name instead of
// the raw bytes of the struct.
void PrintTo(const PolicyCase& c, std::ostream* out) {
    *out << c.name;
}

class BackupPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(BackupPolicyTest, RetentionFollowsThePolicyAndIsNeverSentBack) {
    AppTestBed bed;
    bed.service.answerFor(Kind::getBackupPolicyInfo, response::BackupPolicyInfo{.value = GetParam().policy});
    bed.finish(bed.manager().refreshBackupPolicyInfo());
    // Stands before the zero count at the end, so that a set command caused by the refresh has a
    // chance to arrive and be counted.
    bed.settle();
    EXPECT_EQ(bed.manager().storage().keepDeletedFilesDays(), GetParam().keepDeletedFilesDays);
    EXPECT_EQ(bed.manager().storage().availableDeleteOptions(), GetParam().policy.availableDeleteDays);
    EXPECT_EQ(bed.service.count(Kind::setKeepDeletedDays), 0);
}

// Sets only the retention fields; the speed caps keep the defaults of the type, and a test that
// needs them sets them afterwards. An empty `persisted` means the service holds no choice.
BackupPolicyInfoDTO policy(QList<qint64> days, bool defaultEnabled, bool userCanChange,
                           std::optional<qint64> persisted) {
    return {.availableDeleteDays = days,
            .autoDeleteDefaultEnabled = defaultEnabled,
            .autoDeleteUserCanChange = userCanChange,
            .persistedKeepDeletedDays = persisted};
}

// With options 1, 14 and 30 and 14 persisted, a user who may choose keeps 14. A locked policy
// ignores the 14 and takes the last option, 30, if deletion is on by default, and otherwise gives
// -1. Without a persisted choice the default is again the last option, 60 of 7 and 60; with no
// options at all it is -1.
INSTANTIATE_TEST_SUITE_P(
    Policies, BackupPolicyTest,
    ::testing::Values(PolicyCase{"UserMayChooseAndChose", policy({1, 14, 30}, true, true, 14), 14},
                      PolicyCase{"LockedWithDefaultTakesTheLastOption", policy({1, 14, 30}, true, false, 14), 30},
                      PolicyCase{"LockedWithoutDefaultNeverDeletes", policy({1, 14, 30}, false, false, 14), -1},
                      PolicyCase{"DefaultWithNoOptionsNeverDeletes", policy({}, true, true, std::nullopt), -1},
                      PolicyCase{"NothingPersistedTakesTheDefault", policy({7, 60}, true, true, std::nullopt), 60}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BackupCommandsTest, UserRetentionChangeIsSentOnlyWhenItChanges) {
    AppTestBed bed;
    // The spy must exist before the first change, or that signal would not be counted.
    QSignalSpy notified(&bed.manager().storage(), &StorageState::keepDeletedFilesDaysChanged);
    bed.manager().setKeepDeletedFilesDays(30);
    bed.manager().setKeepDeletedFilesDays(30);
    // The setter returns without waiting for the service, so the test runs events until the
    // command arrives. The settle after it gives a second, unwanted command time to show up before
    // the lists are compared.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.commands.size() == 1; }));
    bed.settle();
    EXPECT_EQ(bed.service.commands, QList<EngineCommand>{command::SetKeepDeletedDays{.days = 30}});
    EXPECT_EQ(notified.count(), 1);

    // The service reports the value it already holds: nothing moves.
    bed.service.answerFor(Kind::getBackupPolicyInfo,
                          response::BackupPolicyInfo{.value = policy({1, 14, 30}, false, true, 30)});
    bed.finish(bed.manager().refreshBackupPolicyInfo());
    bed.settle();
    // Still 1 from the user's own change: the reported 30 equals the shown 30, so there is neither
    // a signal nor a command going back.
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(bed.service.count(Kind::setKeepDeletedDays), 1);
}

TEST(BackupCommandsTest, ARetentionTheServiceRefusedIsReadBackFromIt) {
    AppTestBed bed;
    bed.service.answerFor(Kind::setKeepDeletedDays, EngineResponse::failure(QStringLiteral("disk I/O error")));
    bed.service.answerFor(Kind::getBackupPolicyInfo,
                          response::BackupPolicyInfo{.value = policy({1, 14, 30}, false, true, 14)});
    bed.manager().setKeepDeletedFilesDays(30);
    EXPECT_EQ(bed.manager().storage().keepDeletedFilesDays(), 30);  // shown at once
    // The refused 30 is replaced by the 14 that the policy answer carries. The command list below
    // shows that this read followed the refusal.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.manager().storage().keepDeletedFilesDays() == 14; }));
    EXPECT_EQ(bed.service.commandKinds(), (QList<Kind>{Kind::setKeepDeletedDays, Kind::getBackupPolicyInfo}));

    // Only the latest choice's failure reads back: an earlier one that fails
    // while a newer one is on its way leaves the newer on screen.
    bed.service.answerFor(Kind::setKeepDeletedDays, std::nullopt);
    bed.manager().setKeepDeletedFilesDays(1);
    bed.manager().setKeepDeletedFilesDays(30);
    // Both calls have to be waiting before either is answered, or the first would not fail while a
    // newer choice is pending. Index 0 is the choice of 1 day and index 1 the choice of 30.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.heldCalls.size() == 2; }));
    bed.service.reply(bed.service.heldCalls[0], EngineResponse::failure(QStringLiteral("disk I/O error")));
    bed.service.reply(bed.service.heldCalls[1], response::Ok{});
    bed.settle();
    // The one policy read is from the first half of the test; the failure of the outdated choice
    // has added none.
    EXPECT_EQ(bed.service.count(Kind::getBackupPolicyInfo), 1);
    EXPECT_EQ(bed.manager().storage().keepDeletedFilesDays(), 30);
}

TEST(BackupCommandsTest, PolicyCapsApplyOnlyWhenAboveZeroAndAFailureKeepsEverything) {
    AppTestBed bed;
    BackupPolicyInfoDTO capped = policy({1}, false, true, 1);
    capped.maxUploadBps = 0;
    capped.maxDownloadBps = 5'000'000;
    bed.service.answerFor(Kind::getBackupPolicyInfo, response::BackupPolicyInfo{.value = capped});
    bed.finish(bed.manager().refreshBackupPolicyInfo());
    // The zero upload cap was not taken over, so the value reads 100'000'000, while the download
    // cap of 5'000'000 was.
    EXPECT_EQ(bed.manager().storage().policyMaxUploadBps(), 100'000'000);
    EXPECT_EQ(bed.manager().storage().policyMaxDownloadBps(), 5'000'000);

    // An answer that succeeds but carries no policy. This and the failure after it must both leave
    // the retention, the options and the cap from the first refresh in place.
    bed.service.answerFor(Kind::getBackupPolicyInfo, response::Ok{});
    bed.finish(bed.manager().refreshBackupPolicyInfo());
    bed.service.answerFor(Kind::getBackupPolicyInfo, EngineResponse::failure(QStringLiteral("offline")));
    bed.finish(bed.manager().refreshBackupPolicyInfo());
    EXPECT_EQ(bed.manager().storage().keepDeletedFilesDays(), 1);
    EXPECT_EQ(bed.manager().storage().availableDeleteOptions(), QList<qint64>{1});
    EXPECT_EQ(bed.manager().storage().policyMaxDownloadBps(), 5'000'000);
}

}  // namespace
}  // namespace quillborn::app
