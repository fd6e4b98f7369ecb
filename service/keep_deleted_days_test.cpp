/*
 * Checks the retention setting against the fixture's state database: several values sent in a row,
 * a restart, a stored text that is not a number, a load overtaken by a set, and a missing table.
 * Each test builds its own setting object over the shared db and awaits lastWrite() before it
 * reads the row back, because set() only starts the write.
 */
#include "service/keep_deleted_days.h"

#include "core/testing/log_capture.h"
#include "persistence/testing/state_db_fixture.h"

#include <gtest/gtest.h>

namespace quillborn {
namespace {

class KeepDeletedDaysTest : public testing::StateDBFixture {
protected:
    std::unique_ptr<KeepDeletedDaysSetting> makeSetting() {
        return std::make_unique<KeepDeletedDaysSetting>(
            db, log::Logger(QString::fromLatin1(log::kDaemonSubsystem), QStringLiteral("BackupHandler")));
    }
    std::optional<QString> stored() { return await(db->userSetting("keepDeletedFilesDays")); }

    LogCapture logs;
};

TEST_F(KeepDeletedDaysTest, TheLastValueSentSurvivesARestart) {
    auto setting = makeSetting();
    setting->set(7);
    setting->set(30);
    setting->set(90);
    EXPECT_EQ(setting->value(), 90);
    // Awaiting this one write is enough, as it first waits for those of 7 and 30.
    await(setting->lastWrite().result(CancellationToken::none()));
    EXPECT_EQ(stored(), "90");

    setting->set(-1);
    await(setting->lastWrite().result(CancellationToken::none()));
    reopen();
    auto restarted = makeSetting();
    EXPECT_EQ(restarted->value(), std::nullopt);
    await(restarted->load());
    EXPECT_EQ(restarted->value(), -1);
    EXPECT_TRUE(logs.containsLine("Loaded persisted keepDeletedFilesDays=-1"));
}

TEST_F(KeepDeletedDaysTest, AStoredTextThatIsNoNumberLoadsNothingQuietly) {
    await(db->setUserSetting("keepDeletedFilesDays", "thirty"));
    auto setting = makeSetting();
    await(setting->load());
    EXPECT_EQ(setting->value(), std::nullopt);
    EXPECT_FALSE(logs.contains("Loaded persisted"));
}

TEST_F(KeepDeletedDaysTest, TheStartUpLoadNeverReplacesAValueSentMeanwhile) {
    await(db->setUserSetting("keepDeletedFilesDays", "30"));
    auto setting = makeSetting();
    QCoro::Task<void> loading = setting->load();
    ASSERT_FALSE(loading.isReady());  // suspended on the read
    // The load is already waiting for the stored 30, so the guard must hold when the read comes
    // back, not just when load() is called.
    setting->set(14);
    await(std::move(loading));
    EXPECT_EQ(setting->value(), 14);
    await(setting->lastWrite().result(CancellationToken::none()));
    EXPECT_EQ(stored(), "14");
}

TEST_F(KeepDeletedDaysTest, StoreFailuresAreLoggedAndTheCacheKeepsItsValue) {
    auto setting = makeSetting();
    // With the table gone both the write and the read fail. Awaiting them must still not throw, so
    // the log is where the failure shows.
    exec("DROP TABLE user_settings");
    setting->set(5);
    await(setting->lastWrite().result(CancellationToken::none()));
    EXPECT_EQ(setting->value(), 5);
    EXPECT_TRUE(logs.contains("Failed to persist keepDeletedDays=5: "));

    auto other = makeSetting();
    await(other->load());
    EXPECT_EQ(other->value(), std::nullopt);
    EXPECT_TRUE(logs.contains("Failed to load persisted user settings: "));
}

}  // namespace
}  // namespace quillborn
