/*
 * Checks what DaemonManager takes from stored preferences when it is built, and that reading them
 * neither writes to the store nor contacts the service. Each test seeds bed.preferences before its
 * first call to bed.manager(), because the values are expected to be read at that point. Later
 * steps drive the manager through the bed's fake service and compare the commands received or the
 * bytes stored.
 */
#include "app/testing/app_test_bed.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

namespace quillborn::app {
namespace {

using Kind = EngineCommand::Kind;

TEST(DaemonManagerConstructionTest, FreshInstallationReadsTheDefaultsAndSendsNothing) {
    AppTestBed bed;
    DaemonManager& manager = bed.manager();
    EXPECT_EQ(manager.settings().preferences(), AppPreferences{});
    EXPECT_EQ(manager.settings().preferences().maxConcurrentUploads, 1);
    // The same -1 that refreshBackupPolicyInfo falls back to when the policy has no automatic
    // deletion by default.
    EXPECT_EQ(manager.storage().keepDeletedFilesDays(), -1);
    EXPECT_EQ(manager.storage().availableDeleteOptions(), (QList<qint64>{1, 14, 30, 60}));
    EXPECT_EQ(manager.storage().policyMaxUploadBps(), 100000000);
    EXPECT_TRUE(manager.activity().isNetworkConnected());
    EXPECT_TRUE(manager.histories().backupHistory().items().isEmpty());
    // Lets pending work run first; otherwise a connection started by the constructor could escape
    // the checks below.
    bed.settle();
    EXPECT_FALSE(manager.connection().hasConnection());
    EXPECT_EQ(bed.service.connectionsAccepted, 0);
    // The defaults live in memory only: merely reading them must not create the preferences file.
    EXPECT_FALSE(QFileInfo::exists(bed.preferences->filePath()));
}

TEST(DaemonManagerConstructionTest, StoredValuesAreClampedAsReadAndTheFileIsLeftUntouched) {
    AppTestBed bed;
    namespace K = PreferenceKeys;
    // Each value is just outside what is accepted, except the speed limit, which is valid and must
    // survive. Hour 24 becomes the default 2, not the nearest valid hour 23.
    bed.preferences->setInteger(K::scheduleHour, 24);
    bed.preferences->setInteger(K::uploadSpeedLimitBps, 800000);
    bed.preferences->setInteger(K::scheduleWeekday, -3);
    bed.preferences->setInteger(K::maxConcurrentUploads, 0);
    bed.preferences->setText(K::scheduleMode, QStringLiteral("daily"));
    QFile file(bed.preferences->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    // Closed so that the second open reads from the start what is on disk after the manager was
    // built.
    file.close();

    DaemonManager& manager = bed.manager();
    EXPECT_EQ(manager.settings().preferences().scheduleHour, 2);
    EXPECT_EQ(manager.settings().preferences().scheduleWeekday, 1);
    EXPECT_EQ(manager.settings().preferences().maxConcurrentUploads, 1);
    EXPECT_EQ(manager.settings().preferences().scheduleMode, ScheduleMode::realtime);
    EXPECT_EQ(manager.settings().preferences().uploadSpeedLimitBps, 800000);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);

    // The push after sign-in carries bytes per second, and the fresh count 1.
    auto pushed = bed.startTask(manager.pushTransferSettings());
    ASSERT_TRUE(bed.pumpUntil([&] { return pushed->done; }));
    // ASSERT, because the indexing below needs all four entries. The order is part of the
    // expectation.
    ASSERT_EQ(bed.service.commands.size(), 4);
    EXPECT_EQ(bed.service.commands[0], EngineCommand(command::SetMaxConcurrentUploads{.count = 1}));
    // The preference is in bits per second: 800000 / 8 = 100000 bytes. The download limit was
    // never stored and goes out as 0.
    EXPECT_EQ(bed.service.commands[1], EngineCommand(command::SetUploadSpeedLimit{.bytesPerSecond = 100000}));
    EXPECT_EQ(bed.service.commands[2], EngineCommand(command::SetDownloadSpeedLimit{.bytesPerSecond = 0}));
    EXPECT_EQ(bed.service.commands[3], EngineCommand(command::SetBackupAutomationArmed{.armed = false}));
}

// Covers both ends of the range, 0 and 23, a value below it, a number stored as text, which is not
// converted, and no value at all. The last three give the default 2.
TEST(DaemonManagerConstructionTest, ScheduleHourReadsOnlyAStoredIntegerInRange) {
    struct Case {
        std::function<void(PreferencesStore&)> store;
        qint64 expected;
    };
    const QString key = PreferenceKeys::scheduleHour;
    const Case cases[] = {
        {[&](PreferencesStore& p) { p.setInteger(key, 23); }, 23},
        {[&](PreferencesStore& p) { p.setInteger(key, 0); }, 0},
        {[&](PreferencesStore& p) { p.setInteger(key, -1); }, 2},
        {[&](PreferencesStore& p) { p.setText(key, QStringLiteral("5")); }, 2},
        {[](PreferencesStore&) {}, 2},
    };
    for (const Case& c : cases) {
        // A new bed for each case, so that no stored value or already built manager carries over.
        AppTestBed bed;
        c.store(*bed.preferences);
        EXPECT_EQ(bed.manager().settings().preferences().scheduleHour, c.expected);
    }
}

// The second backup element lacks "kind". The intact first one is not salvaged, and the stored
// bytes stay as they were until a new run is recorded.
TEST(DaemonManagerConstructionTest, OneBadHistoryElementDropsTheWholeListButLeavesItStored) {
    AppTestBed bed;
    const QByteArray stored =
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":1.5,"kind":"backup","succeeded":1,"failed":0,"durationSeconds":2},)"
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E60","date":1.5,"succeeded":1,"failed":0,"durationSeconds":2}])";
    bed.preferences->setBytes(HistoryKeys::backupHistory, stored);
    bed.preferences->setBytes(HistoryKeys::photosHistory,
                              R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":0,"succeeded":1,)"
                              R"("assetsProcessed":0,"resourcesUploaded":0,"resourcesDeduped":0,"assetsReused":0,)"
                              R"("failedAssets":0,"skippedCloudOnly":0,"bytesUploaded":0,"durationSeconds":0}])");
    EXPECT_TRUE(bed.manager().histories().backupHistory().items().isEmpty());
    EXPECT_TRUE(bed.manager().histories().photosHistory().items().isEmpty());
    EXPECT_EQ(bed.preferences->bytes(HistoryKeys::backupHistory), stored);

    // The next finished run replaces the unreadable list with itself alone.
    bed.subscribe();
    BackupRunStateDTO done;
    done.kind = BackupRunStateDTO::Kind::done;
    done.totalEvents = 1;
    done.succeeded = 1;
    bed.deliver(event::BackupStateChanged{.value = done});
    // Decoded from the store rather than taken from the manager's list, which proves that the run
    // was written.
    const std::optional<QList<HistoryEntry>> kept =
        decodeHistory<HistoryEntry>(bed.preferences->bytes(HistoryKeys::backupHistory).value_or(QByteArray()));
    ASSERT_TRUE(kept);
    // Merging with the old list would give 3 entries, and salvaging its intact element would give
    // 2.
    EXPECT_EQ(kept->size(), 1);
}

// Missing "failures" reads as no value, and the unknown key "extra" is ignored instead of making
// the list unreadable.
TEST(DaemonManagerConstructionTest, HistoryEntryWithoutOptionalsAndWithUnknownKeysReadsBack) {
    AppTestBed bed;
    bed.preferences->setBytes(
        HistoryKeys::backupHistory,
        R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","date":10.25,"kind":"restore","succeeded":3,"failed":1,"durationSeconds":2.5,"extra":true}])");
    // ASSERT stops here on an empty list, where first() would not be allowed.
    ASSERT_EQ(bed.manager().histories().backupHistory().items().size(), 1);
    const HistoryEntry& entry = bed.manager().histories().backupHistory().items().first();
    EXPECT_EQ(entry.kind, QStringLiteral("restore"));
    EXPECT_EQ(entry.succeeded, 3);
    EXPECT_FALSE(entry.failures.has_value());
}

}  // namespace
}  // namespace quillborn::app
