// Selections, settings, schedule and volume reactions of the real service
// over its socket against the emulator.

#include "core/testing/async_test.h"
#include "core/testing/log_capture.h"
#include "platform/bookmark.h"
#include "service/testing/backup_service_fixture.h"

#include <gtest/gtest.h>

namespace quillborn::testing {
namespace backup_selections_and_settings_test {

using namespace std::chrono_literals;

// Each test gets a fresh fixture and checks the service from several sides: the replies to
// commands, the events received and the deferred deletions in the database.
class BackupSelectionsTest : public BackupServiceFixture {
protected:
    // A reply of another kind marks the test as failed but does not stop it, and an empty list
    // comes back. Callers that index the result therefore assert its size first; others call this
    // only to check that the command succeeded.
    QList<SelectionDTO> selectionsIn(const EngineResponse& response) {
        EXPECT_TRUE(response.is<response::Selections>()) << response.encodeJson().toStdString();
        return response.is<response::Selections>() ? response.as<response::Selections>().value : QList<SelectionDTO>{};
    }
    QList<SelectionDTO> inactive() { return selectionsIn(bed.send(command::ListInactiveSelections{})); }
    // Matches the root itself and whatever lies below it. The closing slash keeps similar names
    // apart: for "Kept", "/Kept/k.txt" matches and "/Kept2/k.txt" does not.
    QList<DeferredDeletion> deferredUnder(const QString& rootName) {
        QList<DeferredDeletion> under;
        for (const DeferredDeletion& row : deferredDeletions()) {
            if (row.serverPath == QLatin1Char('/') + rootName
                || row.serverPath.startsWith(QLatin1Char('/') + rootName + QLatin1Char('/'))) {
                under.append(row);
            }
        }
        return under;
    }
    // The condition never holds, so this spins for the whole time given. That is real time,
    // separate from the test clock, and it gives pending work a chance to run when there is no
    // result to wait for.
    void settle(std::chrono::milliseconds time = 50ms) {
        bed.spinUntil([] { return false; }, time);
    }
};

// Two different folders end in "Documents", so the second must get the suffix " (2)". The photos
// folder gets one too, although no other selection here bears its name.
TEST_F(BackupSelectionsTest, RootNamesAreUniqueAmongTheClientsSelectionsAndARepeatedAddKeepsOneRow) {
    startRegistered();
    const QString a = folder(QStringLiteral("a/Documents"));
    const QString b = folder(QStringLiteral("b/Documents"));
    const QString photos = folder(QStringLiteral("c/.quillborn-photos"));
    for (const QString& path : {a, b, photos}) {
        // The new selection comes last in the reply, which relies on the list keeping the order of
        // adding.
        ASSERT_EQ(selectionsIn(addSelection(path)).last().localPath, path);
    }
    // Adding the first path again must neither create a fourth row nor move or rename the first.
    const QList<SelectionDTO> again = selectionsIn(addSelection(a));
    ASSERT_EQ(again.size(), 3);
    EXPECT_EQ(again[0].serverRootName, QStringLiteral("Documents"));
    EXPECT_EQ(again[1].serverRootName, QStringLiteral("Documents (2)"));
    EXPECT_EQ(again[2].serverRootName, QStringLiteral(".quillborn-photos (2)"));
    const auto* changed = lastEvent<event::SelectionsChanged>(bed.events);
    ASSERT_NE(changed, nullptr);
    // The event, the reply to the change and a separate listing must all show the same rows.
    EXPECT_EQ(changed->value, again);
    EXPECT_EQ(selectionsIn(bed.send(command::ListSelections{})), again);
}

// Both folders are backed up alike and differ only in the retention in force when each is removed,
// so the different outcomes come from that setting.
TEST_F(BackupSelectionsTest, RemovalFollowsTheRetentionAndAReAddRestoresTheSelectionWithoutDeferredDeletions) {
    startRegistered();
    const QString gone = folder(QStringLiteral("Gone"));
    const QString kept = folder(QStringLiteral("Kept"));
    write(gone + QStringLiteral("/g.txt"), "g");
    write(kept + QStringLiteral("/k.txt"), "k");
    selectionsIn(addSelection(gone));
    selectionsIn(addSelection(kept));
    ASSERT_EQ(runBackup().kind, BackupRunStateDTO::Kind::done);
    // The next run's listing records what the first one uploaded.
    ASSERT_EQ(runBackup().kind, BackupRunStateDTO::Kind::done);

    // Never remove deleted files: the row goes, nothing is deferred.
    ASSERT_TRUE(bed.send(command::SetKeepDeletedDays{.days = -1}).is<response::Ok>());
    EXPECT_EQ(selectionsIn(bed.send(command::RemoveSelection{.localPath = gone})).size(), 1);
    EXPECT_TRUE(inactive().isEmpty());
    // The runs above have already recorded g.txt on the server, so an empty list means that the
    // removal deferred nothing, not that there was nothing to defer.
    EXPECT_TRUE(deferredDeletions().isEmpty());

    // Seven days: pending removal, its server items deferred.
    ASSERT_TRUE(bed.send(command::SetKeepDeletedDays{.days = 7}).is<response::Ok>());
    EXPECT_TRUE(selectionsIn(bed.send(command::RemoveSelection{.localPath = kept})).isEmpty());
    const QList<SelectionDTO> pending = inactive();
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending[0].state, SelectionState::removedPendingRetention);
    EXPECT_FALSE(deferredUnder(QStringLiteral("Kept")).isEmpty());

    // Adding the folder while its removal is pending revives the selection: it is active again
    // under "Kept", not "Kept (2)", and its deferred deletions are gone, so the retention can no
    // longer delete its files.
    const QList<SelectionDTO> back = selectionsIn(addSelection(kept));
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back[0].state, SelectionState::active);
    EXPECT_EQ(back[0].serverRootName, QStringLiteral("Kept"));
    EXPECT_TRUE(deferredUnder(QStringLiteral("Kept")).isEmpty());
}

TEST_F(BackupSelectionsTest, RequestsFromOutsideAreCheckedBeforeAnythingIsStored) {
    startRegistered();
    const QString docs = folder(QStringLiteral("Docs"));
    platform::Bookmark other{QStringLiteral("/somewhere/else"), {QStringLiteral("uuid"), 0}, 1};
    // Six bytes of a real encoding: a bookmark that starts correctly but breaks off.
    const QByteArray truncated = other.encoded().left(6);
    // The cases are a relative path, a path with a parent step, a truncated bookmark and an intact
    // bookmark that names a different folder. The last two use a valid path, so only the bookmark
    // can be the reason for the refusal.
    struct Case {
        QString path;
        std::optional<QByteArray> bookmark;
    };
    for (const Case& c :
         {Case{QStringLiteral("relative/Docs"), std::nullopt}, Case{docs + QStringLiteral("/../x"), std::nullopt},
          Case{docs, truncated}, Case{docs, other.encoded()}}) {
        const EngineResponse refused = addSelection(c.path, c.bookmark);
        ASSERT_TRUE(refused.is<response::Failure>()) << c.path.toStdString();
        EXPECT_TRUE(refused.as<response::Failure>().message.startsWith(QStringLiteral("addSelection failed: ")));
    }
    // The failure prefix is the same for a refused request and for a database error, so the empty
    // list is what shows that nothing was stored.
    EXPECT_TRUE(selectionsIn(bed.send(command::ListSelections{})).isEmpty());
}

// The removal sheet of a paused folder tells what the server holds of it:
// the files its backup stored, right after the run that uploaded them.
TEST_F(BackupSelectionsTest, APausedSelectionCountsTheFilesItsBackupStored) {
    startRegistered();
    const QString docs = folder(QStringLiteral("Docs"));
    const QString other = folder(QStringLiteral("Other"));
    for (int i = 0; i < 4; ++i) {
        // The sizes are 100, 101, 102 and 103 bytes, 406 in all. As they differ, a file missed or
        // counted twice changes the total as well as the count.
        write(docs + QStringLiteral("/sub/f%1.txt").arg(i), content(100 + i, char('a' + i)));
    }
    // Belongs to another root and must not show up in the stats of Docs.
    write(other + QStringLiteral("/o.txt"), "other");
    selectionsIn(addSelection(docs));
    selectionsIn(addSelection(other));
    ASSERT_EQ(runBackup().kind, BackupRunStateDTO::Kind::done);
    selectionsIn(bed.send(command::PauseSelection{.localPath = docs}));
    ASSERT_EQ(inactive().size(), 1);

    const EngineResponse stats = bed.send(command::SelectionServerStats{.localPath = docs});
    ASSERT_TRUE(stats.is<response::SelectionServerStats>()) << stats.encodeJson().toStdString();
    EXPECT_EQ(stats.as<response::SelectionServerStats>().value,
              (SelectionServerStatsDTO{.fileCount = 4, .totalBytes = 100 + 101 + 102 + 103}));
}

// The session is stored and the service started, but no registration takes place, so there is no
// client id to resolve.
TEST_F(BackupSelectionsTest, BeforeRegistrationTheCommandsSayNotRegistered) {
    bed.storeSession(bed.emu.account());
    bed.start();
    const EngineResponse listed = bed.send(command::ListSelections{});
    EXPECT_EQ(listed.as<response::Failure>().message, QStringLiteral("Not registered — cannot list selections"));
    // The path has to be a valid one: addSelection checks the request before the registration, and
    // a bad path would bring a different message.
    const EngineResponse added = addSelection(folder(QStringLiteral("Docs")));
    EXPECT_EQ(added.as<response::Failure>().message, QStringLiteral("Not registered — cannot add selection"));
    // This command is answered without a registration, with an empty state.
    const EngineResponse other = bed.send(command::GetOtherAccountsLocalState{});
    EXPECT_EQ(other.as<response::OtherAccountsState>().value, OtherAccountsStateDTO{});
}

TEST_F(BackupSelectionsTest, ASelectionOnAnAbsentDiskIsReportedAfterTheRunAndNothingOfItIsDeferred) {
    startRegistered();
    const QString disk = folder(QStringLiteral("Disk"));
    write(disk + QStringLiteral("/photo.jpg"), "jpeg");
    platform::Bookmarks bookmarks(std::make_shared<platform::SystemFileSystemLocator>());
    selectionsIn(addSelection(disk, bookmarks.create(disk)));
    ASSERT_EQ(runBackup().kind, BackupRunStateDTO::Kind::done);
    // With 0 days a deletion is due at once, so a file wrongly taken for deleted would have no
    // grace period to hide behind.
    ASSERT_TRUE(bed.send(command::SetKeepDeletedDays{.days = 0}).is<response::Ok>());

    // The disk goes away: its bookmark names a file system nobody has mounted,
    // and only the empty mount point stays behind.
    platform::Bookmark away = platform::Bookmark::decode(bookmarks.create(disk));
    // Only the file system changes. The path inside the bookmark still matches the folder, so
    // addSelection accepts it below.
    away.fileSystem.uuid = QStringLiteral("0badd15c-0000-4000-8000-000000000000");
    QDir(disk).removeRecursively();
    QDir().mkpath(disk);
    // A repeated add keeps the one row, and it is how the altered bookmark reaches the stored
    // selection.
    selectionsIn(addSelection(disk, away.encoded()));

    EXPECT_EQ(runBackup().kind, BackupRunStateDTO::Kind::done);
    const auto* reauthorization = lastEvent<event::SelectionsNeedReauthorization>(bed.events);
    ASSERT_NE(reauthorization, nullptr);
    EXPECT_EQ(reauthorization->localPaths, QStringList{disk});
    EXPECT_TRUE(reauthorization->replace);
    EXPECT_TRUE(deferredUnder(QStringLiteral("Disk")).isEmpty());
    const std::vector<std::string> names = serverNames();
    // The empty mount point must not be read as the user having deleted the photo, so the server
    // still has it.
    EXPECT_NE(std::find(names.begin(), names.end(), "photo.jpg"), names.end());
}

// Disk2 shares its leading letters with Disk but lies outside it. A plain prefix comparison would
// report Disk2/Work too; the expected list holds only the disk and the folder inside it.
TEST_F(BackupSelectionsTest, AnUnmountedVolumeReportsTheActiveSelectionsOnItWithoutReplacing) {
    startRegistered();
    const QString disk = folder(QStringLiteral("Disk"));
    const QString inside = folder(QStringLiteral("Disk/Photos"));
    const QString neighbour = folder(QStringLiteral("Disk2/Work"));
    for (const QString& path : {disk, inside, neighbour}) {
        selectionsIn(addSelection(path));
    }
    // Nothing is really unmounted: the signal alone drives the reaction, and the folders stay in
    // place.
    emit bed.volumes.volumeUnmounted(disk);
    ASSERT_TRUE(bed.spinUntil([&] { return lastEvent<event::SelectionsNeedReauthorization>(bed.events) != nullptr; }));
    const event::SelectionsNeedReauthorization reported = *lastEvent<event::SelectionsNeedReauthorization>(bed.events);
    EXPECT_EQ(reported.localPaths, (QStringList{disk, inside}));
    // After a run the same event carries true here, as the absent-disk test expects.
    EXPECT_FALSE(reported.replace);
}

TEST_F(BackupSelectionsTest, TheRetentionSurvivesARestartAndTheConcurrencyNeverExceedsFive) {
    startRegistered();
    ASSERT_TRUE(bed.send(command::SetKeepDeletedDays{.days = 30}).is<response::Ok>());
    // The command is answered without waiting for the database, so the write is awaited here.
    // Otherwise the restart could come before the value is stored.
    runAsync(handler().settings().lastKeepDeletedDaysWrite().result(CancellationToken::none()));
    restartRegistered();
    EXPECT_EQ(handler().cachedKeepDeletedDays(), std::optional<qint64>(30));

    const QString docs = folder(QStringLiteral("Many"));
    for (int i = 0; i < 12; ++i) {
        write(docs + QStringLiteral("/f%1.txt").arg(i), QByteArray(1000 + i, 'x'));
    }
    selectionsIn(addSelection(docs));
    ASSERT_TRUE(bed.send(command::SetMaxConcurrentUploads{.count = 12}).is<response::Ok>());
    // Each of the twelve uploads is held back for 100 ms, so that they overlap long enough to be
    // counted.
    emulator::Fault slow;
    slow.method = "PUT";
    slow.path = "/upload/resumable*";
    slow.delay = 100ms;
    slow.times = 12;
    bed.emu.queueFault(slow);
    startBackup();
    std::size_t mostInFlight = 0;
    // The condition doubles as a probe: every time it is polled it records the highest number of
    // active coordinators, and it ends the wait once the run task is gone.
    bed.spinUntil([&] {
        if (const std::shared_ptr<BackupEngine>& engine = handler().runs().engine()) {
            mostInFlight = std::max(mostInFlight, engine->activeCoordinators().size());
        }
        return !handler().runs().hasRunTask();
    });
    EXPECT_TRUE(awaitState(BackupRunStateDTO::Kind::done));
    EXPECT_LE(mostInFlight, 5u);
    // The upper bound would also hold if the files went up one by one, so at least two at once
    // proves that uploads did run in parallel.
    EXPECT_GE(mostInFlight, 2u);
}

// A weekday outside 1-7 (an older application's stored value) is taken as
// sent: the switch of mode it carries is not lost.
TEST_F(BackupSelectionsTest, AScheduleWithAWeekdayOutsideOneToSevenStillSwitchesTheMode) {
    startRegistered();
    selectionsIn(addSelection(folder(QStringLiteral("Docs"))));
    ASSERT_TRUE(bed.send(command::SetBackupAutomationArmed{.armed = true}).is<response::Ok>());
    ASSERT_TRUE(bed.send(command::SetSchedule{.mode = "weekly", .hour = 3, .weekday = 2}).is<response::Ok>());
    // The weekly mode works without a file watcher. Seeing it disappear first makes its return
    // below proof of the second switch.
    ASSERT_TRUE(bed.spinUntil([&] { return handler().triggers().fsWatcher() == nullptr; }));
    ASSERT_TRUE(bed.send(command::SetSchedule{.mode = "realtime", .hour = 2, .weekday = 9}).is<response::Ok>());
    EXPECT_TRUE(bed.spinUntil([&] { return handler().triggers().fsWatcher() != nullptr; }));
    EXPECT_TRUE(handler().triggers().isSchedulerRunning());
}

// The policy offers 7 and 30 days and the user asks for 0. As 0 is not among the options, the
// engine must get the longest, 30.
TEST_F(BackupSelectionsTest, ARetentionSentDuringARunIsClampedByThePolicyBeforeTheEngineSeesIt) {
    bed.emu.server().setPolicy(bed.emu.sub(), R"({"AutomaticDelete":{"AvailibleSettings":{"Days":["7","30"]},)"
                                              R"("IsEnabledDefaultValue":"1","UserCanChange":"0"}})");
    startRegistered();
    selectionsIn(addSelection(folder(QStringLiteral("Docs"))));
    // A run start is what hands the policy to the settings. Without this run the value would reach
    // the engine as sent.
    ASSERT_EQ(runBackup().kind, BackupRunStateDTO::Kind::done);
    ASSERT_TRUE(bed.send(command::SetKeepDeletedDays{.days = 0}).is<response::Ok>());
    ASSERT_NE(handler().runs().engine(), nullptr);
    EXPECT_EQ(handler().runs().engine()->keepDeletedFilesDays(), 30);
    // The clamp applies only to the engine; the user's own choice stays 0.
    EXPECT_EQ(handler().cachedKeepDeletedDays(), std::optional<qint64>(0));
}

TEST_F(BackupSelectionsTest, AfterARestartNothingRunsUntilArmedAndThenAChangedFileStartsARun) {
    log::LogCapture logs;
    startRegistered();
    const QString docs = folder(QStringLiteral("Docs"));
    write(docs + QStringLiteral("/a.txt"), "alpha");
    selectionsIn(addSelection(docs));
    restartRegistered();
    // Two days pass in steps of an hour, with a short spin after each so that timers that fall due
    // can act. A single jump would give them fewer chances.
    for (int hour = 0; hour < 48; ++hour) {
        bed.clock.advance(1h);
        settle(5ms);
    }
    EXPECT_FALSE(handler().runs().hasRunTask());
    EXPECT_EQ(lastState(), std::nullopt);

    ASSERT_TRUE(bed.send(command::SetBackupAutomationArmed{.armed = true}).is<response::Ok>());
    settle(300ms);  // arming reloads the watcher twice
    // The file may be written only once the watcher is active, or its event could be missed.
    ASSERT_TRUE(bed.spinUntil(
        [&] { return handler().triggers().fsWatcher() && handler().triggers().fsWatcher()->isWatching(); }));
    write(docs + QStringLiteral("/b.txt"), "beta");
    // The watcher settles 2 s after the last event; the periodic catch-up
    // would only come 10 s after arming.
    ASSERT_TRUE(bed.spinUntil([&] { return bed.nextWait() && *bed.nextWait() <= 2s; }));
    // Just enough for the watcher and too little for the catch-up, so the log lines below can tell
    // which of the two started the run.
    bed.clock.advance(2s);
    EXPECT_TRUE(bed.spinUntil([&] { return logs.contains(QStringLiteral("FSWatcher triggered backup")); }));
    EXPECT_FALSE(logs.contains(QStringLiteral("Periodic catchup backup triggered")));
    EXPECT_TRUE(awaitState(BackupRunStateDTO::Kind::done));
}

}  // namespace backup_selections_and_settings_test
}  // namespace quillborn::testing
