/*
 * Drives a subscribed manager with service events and scripted command replies, and checks what
 * reaches the state slices, the preferences, the notifier and the browser. Each test pushes events
 * through deliver() or starts a command as a task, and pumps until that task or the expected
 * traffic is there. The fake service replies with whatever bed.service.answer returns, so a test
 * replaces that function to change how the service behaves. An empty answer holds the call open
 * until the test replies by hand.
 */
#include "app/testing/app_test_bed.h"
#include "core/json.h"
#include "core/testing/log_capture.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;
using Kind = EngineCommand::Kind;

// A subscribed manager; events go through the real socket.
class DaemonEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // In place before subscribe(), so commands sent from then on already find an answer.
        // Storage requests need real figures because a finished backup triggers them; a plain Ok
        // is enough for the rest.
        bed.service.answer = [](const EngineCommand& c) -> std::optional<EngineResponse> {
            if (c.kind() == Kind::getStorageInfo) {
                return response::StorageInfo{.value = {.used = 1, .usedBackup = 1, .total = 10, .available = 9}};
            }
            return response::Ok{};
        };
        bed.subscribe();
    }

    // The tests read state right after this returns, without pumping, so they rely on the event
    // having been applied by then. Only the follow-up work an event starts has to be waited for.
    void deliver(const EngineEvent& event) { bed.deliver(event); }

    // GoogleTest builds a new fixture for each test, so histories, counters and posted
    // notifications start fresh every time.
    AppTestBed bed;
};

// Only the total varies. The succeeded count stays 5 even for a total of 0, so a test that passes
// 0 shows that the total decides whether the run counts as work done.
BackupRunStateDTO backupDone(qint64 totalEvents) {
    BackupRunStateDTO state;
    state.kind = BackupRunStateDTO::Kind::done;
    state.totalEvents = totalEvents;
    state.succeeded = 5;
    state.failed = 0;
    state.durationSeconds = 12.6;
    return state;
}

TEST_F(DaemonEventsTest, RepeatedBackupDoneAddsOneEntryAndOneNotificationButRefreshesStorageTwice) {
    deliver(event::BackupStateChanged{.value = backupDone(5)});
    // The same report again is no new run: the entry and the notification must not repeat, while
    // the storage figures are still asked for a second time.
    deliver(event::BackupStateChanged{.value = backupDone(5)});
    // The refreshes run as tasks nobody awaits, so the test pumps until both requests have reached
    // the service.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::getStorageInfo) == 2; }));

    ASSERT_EQ(bed.manager().histories().backupHistory().items().size(), 1);
    const HistoryEntry& entry = bed.manager().histories().backupHistory().items().first();
    // The identifier is a UUID in upper case with hyphens and without braces, grouped 8-4-4-4-12.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(entry.id)
                    .hasMatch());
    // Stored with the 2001 epoch: the fake clock's 2026-01-01.
    const QJsonArray stored = json::parseArray(*bed.preferences->bytes(HistoryKeys::backupHistory));
    ASSERT_EQ(stored.size(), 1);
    // 978307200 is the number of seconds from 1970 to 2001. The 25 years from 2001 to 2026 hold
    // 9131 days, so the stored number must be 9131 * 86400 = 788918400.
    EXPECT_DOUBLE_EQ(stored.at(0).toObject().value(QStringLiteral("date")).toDouble(),
                     double(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - 978307200));
    // The stored record and the one in memory must carry the same identifier, or an entry would
    // change identity after a restart.
    EXPECT_EQ(stored.at(0).toObject().value(QStringLiteral("id")).toString(), entry.id);

    ASSERT_EQ(bed.notifier.posted.size(), 1);
    EXPECT_EQ(bed.notifier.posted[0].identifier, QStringLiteral("backup-done"));
    EXPECT_EQ(bed.notifier.posted[0].title, QStringLiteral("Säkerhetskopiering klar"));
    // The duration of 12.6 seconds is shown as 13s: it is rounded, not cut off.
    EXPECT_EQ(bed.notifier.posted[0].body, QStringLiteral("5 klara, 0 misslyckade på 13s"));
    EXPECT_FALSE(bed.notifier.posted[0].bannerInForeground);
    EXPECT_FALSE(bed.notifier.posted[0].sound);
    ASSERT_TRUE(bed.manager().storage().storageInfo().has_value());
}

TEST_F(DaemonEventsTest, BackupDoneWithNothingToDoLeavesNoTrace) {
    // A total of 0 means the run found nothing to do, so neither the history nor the user hears of
    // it, although the state itself is a done one.
    deliver(event::BackupStateChanged{.value = backupDone(0)});
    EXPECT_TRUE(bed.manager().histories().backupHistory().items().isEmpty());
    EXPECT_TRUE(bed.notifier.posted.isEmpty());
}

TEST_F(DaemonEventsTest, RestoreFailuresNotifyByTheirCode) {
    struct Case {
        EngineErrorCode code;
        QStringList identifiers;
        bool sound;
    };
    // A full account has an identifier of its own, a lost network falls under the general failure,
    // and a cancelled run posts nothing.
    const Case cases[] = {
        {EngineErrorCode::outOfRemoteSpace, {QStringLiteral("account-full")}, true},
        {EngineErrorCode::cancelled, {}, false},
        {EngineErrorCode::networkOffline, {QStringLiteral("restore-failed")}, true},
    };
    for (const Case& c : cases) {
        // The notifier collects everything posted, so it is emptied to let the comparison below
        // see this case alone.
        bed.notifier.posted.clear();
        RestoreRunStateDTO idle;
        // A default state goes between two failures, so that no failed report directly follows
        // another and each case counts as a fresh failure.
        deliver(event::RestoreStateChanged{.value = idle});
        RestoreRunStateDTO failed;
        failed.kind = RestoreRunStateDTO::Kind::failed;
        failed.errorCode = c.code;
        failed.errorMessage = QStringLiteral("service words");
        deliver(event::RestoreStateChanged{.value = failed});
        EXPECT_EQ(bed.notifier.identifiers(), c.identifiers) << rawValue(c.code).toStdString();
        // A case that expects no notification has no entry whose sound could be read.
        if (!c.identifiers.isEmpty()) {
            EXPECT_EQ(bed.notifier.posted[0].sound, c.sound);
        }
    }
}

TEST_F(DaemonEventsTest, EscalatedPhotoFailuresAreAnnouncedOncePerIdentifier) {
    // Builds a photos state whose escalated list is always set, even when empty. An enumerating
    // pass therefore reports an empty list rather than no list.
    auto pass = [](PhotosBackupStateDTO::Kind kind, QStringList ids) {
        PhotosBackupStateDTO state;
        state.kind = kind;
        QList<PhotosFailedAssetDTO> escalated;
        for (const QString& id : ids) {
            escalated.append({.localIdentifier = id,
                              .kind = QStringLiteral("readFailed"),
                              .errorDescription = QStringLiteral("unreadable"),
                              .date = QDateTime::fromSecsSinceEpoch(1, Qt::UTC)});
        }
        state.escalatedFailures = escalated;
        return state;
    };
    // The first report announces a and b in one notification. The next done pass repeats them and
    // stays silent. The last one adds c and announces again, which makes two notifications for
    // three done passes.
    deliver(event::PhotosBackupStateChanged{.value = pass(PhotosBackupStateDTO::Kind::done, {"a", "b"})});
    // Separates two done passes. Its empty list must not make the manager forget that a and b were
    // announced, or the next pass would announce them again.
    deliver(event::PhotosBackupStateChanged{.value = pass(PhotosBackupStateDTO::Kind::enumerating, {})});
    deliver(event::PhotosBackupStateChanged{.value = pass(PhotosBackupStateDTO::Kind::done, {"a", "b"})});
    deliver(event::PhotosBackupStateChanged{.value = pass(PhotosBackupStateDTO::Kind::enumerating, {})});
    deliver(event::PhotosBackupStateChanged{.value = pass(PhotosBackupStateDTO::Kind::done, {"a", "b", "c"})});
    const QStringList expected{QStringLiteral("photos-persistent-failures"),
                               QStringLiteral("photos-persistent-failures")};
    EXPECT_EQ(bed.notifier.identifiers(), expected);
    // The text counts every failing photo in the report, 3, and not just the one that is new.
    EXPECT_EQ(bed.notifier.posted[1].title, QStringLiteral("3 bilder kan inte säkerhetskopieras"));
    // The history follows the runs, not the notifications: each of the three done passes adds an
    // entry, including the silent one.
    EXPECT_EQ(bed.manager().histories().photosHistory().items().size(), 3);
}

TEST_F(DaemonEventsTest, UndecodableBytesAreLoggedPrivatelyAndLaterEventsStillApply) {
    LogCapture logs;
    bed.service.sendEventBytes(QByteArray(10000, 'x'));
    // Sent after the unreadable bytes on the same stream. Once it has taken effect, the bytes
    // before it have been dealt with and the log can be read.
    deliver(event::NetworkChanged{.connected = false});
    EXPECT_FALSE(bed.manager().activity().isNetworkConnected());
    int dropped = 0;
    for (const QString& line : logs.texts()) {
        if (line.startsWith(QStringLiteral("Dropping undecodable EngineEvent (10000 bytes): "))) {
            ++dropped;
            // The line may give the size of what was dropped, but the content itself must stay
            // masked.
            EXPECT_TRUE(line.endsWith(QStringLiteral(" — payload: <private>"))) << line.toStdString();
        }
    }
    EXPECT_EQ(dropped, 1);
}

TEST_F(DaemonEventsTest, StorageReplyThatArrivesAfterASignOutIsDropped) {
    // Returning no answer keeps the call open, so the test decides when the reply arrives.
    bed.service.answer = [](const EngineCommand&) { return std::optional<EngineResponse>(); };
    auto refresh = bed.startTask(bed.manager().requestStorageRefresh());
    // The request has to be on its way before the sign-out is delivered; otherwise the reply would
    // not be a late one.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.heldCalls.size() == 1; }));
    AuthStateDTO signedOut;
    signedOut.kind = AuthStateDTO::Kind::signedOut;
    // The sign-out moves the storage generation from 0 to 1 while the request still belongs to
    // generation 0. Its reply is then dropped, so the figures of the old account do not show up
    // again.
    deliver(event::AuthStateChanged{.value = signedOut});
    bed.service.reply(bed.service.heldCalls[0],
                      response::StorageInfo{.value = {.used = 1, .usedBackup = 1, .total = 2, .available = 1}});
    // The task must finish normally even though its result is thrown away.
    ASSERT_TRUE(bed.pumpUntil([&] { return refresh->done; }));
    EXPECT_FALSE(bed.manager().storage().storageInfo().has_value());
    EXPECT_EQ(bed.manager().storageGeneration(), 1);
}

TEST_F(DaemonEventsTest, UnregisteringClearsHistoriesAndFlagsOnlyWhenTheServiceSaysIdle) {
    deliver(event::BackupStateChanged{.value = backupDone(5)});
    bed.manager().setOnboardingFoldersConfirmed(true);
    bed.preferences->setBoolean(QStringLiteral("onboardingMigrated"), true);
    bed.settle();

    // First attempt: the service refuses, so the command returns false and both the shown and the
    // stored history must survive.
    bed.service.answer = [](const EngineCommand&) {
        return std::optional<EngineResponse>(EngineResponse::failure(QStringLiteral("server down")));
    };
    auto failed = bed.startTask(bed.manager().unregisterClientViaDaemon());
    ASSERT_TRUE(bed.pumpUntil([&] { return failed->done; }));
    EXPECT_FALSE(*failed->value);
    EXPECT_EQ(bed.manager().histories().backupHistory().items().size(), 1);
    EXPECT_TRUE(bed.preferences->contains(HistoryKeys::backupHistory));

    // Forgets the commands sent so far, so that the index used at the end counts from the second
    // attempt.
    bed.service.commands.clear();
    // Every command gets a default registration state, which is the idle one the manager waits for
    // before it clears anything.
    bed.service.answer = [](const EngineCommand&) -> std::optional<EngineResponse> {
        return response::RegistrationState{.value = RegistrationStateDTO{}};
    };
    auto done = bed.startTask(bed.manager().unregisterClientViaDaemon());
    // The task's end is not enough: the second command, which disarms the automation, is pushed in
    // the background and may arrive later.
    ASSERT_TRUE(bed.pumpUntil([&] { return done->done && bed.service.commands.size() == 2; }));
    EXPECT_TRUE(*done->value);
    // Settings are written on a separate thread, so the stored values can be compared only after
    // it has caught up.
    bed.manager().waitForSettingsWrites();
    EXPECT_TRUE(bed.manager().histories().backupHistory().items().isEmpty());
    for (const QString& key : {HistoryKeys::backupHistory, HistoryKeys::photosHistory,
                               HistoryKeys::photosEscalatedFailures, QStringLiteral("onboardingMigrated")}) {
        EXPECT_FALSE(bed.preferences->contains(key)) << key.toStdString();
    }
    // The keys above must be gone, while these flags must read false. The first was set to true at
    // the start, so it shows a real reset.
    EXPECT_EQ(bed.preferences->boolean(PreferenceKeys::onboardingFoldersConfirmed), false);
    EXPECT_EQ(bed.preferences->boolean(PreferenceKeys::onboardingConfigureSkipped), false);
    EXPECT_EQ(bed.preferences->boolean(PreferenceKeys::onboardingCompleteSeen), false);
    EXPECT_EQ(bed.service.commands[1], EngineCommand(command::SetBackupAutomationArmed{.armed = false}));
}

TEST_F(DaemonEventsTest, SignInOpensOnlyHttpsOnTheIdentityHost) {
    struct Case {
        QString url;
        bool opened;
    };
    // Both conditions must hold: the first address passes, the second fails on its scheme, the
    // third on its host and the last on both.
    const Case cases[] = {
        {QStringLiteral("https://identity.example.test/authorize?x=1"), true},
        {QStringLiteral("http://identity.example.test/authorize"), false},
        {QStringLiteral("https://elsewhere.example.test/authorize"), false},
        {QStringLiteral("file:///etc/passwd"), false},
    };
    for (const Case& c : cases) {
        // The browser keeps its list across the cases, so an opening shows as growth and not as a
        // fixed count.
        const qsizetype before = bed.browser.opened().size();
        bed.service.answer = [&](const EngineCommand&) -> std::optional<EngineResponse> {
            return response::OpenAuthURL{.url = c.url};
        };
        auto signIn = bed.startTask(bed.manager().signInViaDaemon());
        ASSERT_TRUE(bed.pumpUntil([&] { return signIn->done; }));
        EXPECT_EQ(bed.browser.opened().size() > before, c.opened) << c.url.toStdString();
        // A rejected address must not fail silently: the user gets an error text in place of the
        // browser.
        if (!c.opened) {
            EXPECT_EQ(bed.manager().account().signInError(),
                      QStringLiteral("Fick ett ogiltigt inloggningssvar från servern."));
        } else {
            EXPECT_TRUE(bed.manager().account().signInError().isEmpty());
        }
    }
}

TEST_F(DaemonEventsTest, StartRefusedWithoutACodeReturnsTheServiceMessage) {
    // Without an error code there is nothing to translate, so the service's own words are returned
    // unchanged.
    bed.service.answer = [](const EngineCommand&) {
        return std::optional<EngineResponse>(EngineResponse::failure(QStringLiteral("Restore already running")));
    };
    auto started = bed.startTask(
        bed.manager().startRestore(QStringLiteral("c"), QStringLiteral("f"), QStringLiteral("/tmp/x"), std::nullopt));
    ASSERT_TRUE(bed.pumpUntil([&] { return started->done; }));
    EXPECT_EQ(*started->value, QStringLiteral("Restore already running"));

    // With a known code the user gets the application's text for it, and the service's word "busy"
    // is not shown.
    bed.service.answer = [](const EngineCommand&) {
        return std::optional<EngineResponse>(
            EngineResponse::failure(QStringLiteral("busy"), EngineErrorCode::backupInProgress));
    };
    auto backup = bed.startTask(bed.manager().startBackup());
    ASSERT_TRUE(bed.pumpUntil([&] { return backup->done; }));
    EXPECT_EQ(*backup->value, QStringLiteral("En säkerhetskopiering pågår. Vänta tills den är klar och försök igen."));
}

TEST_F(DaemonEventsTest, WebPortalOpensOnlyWebAddresses) {
    EXPECT_TRUE(bed.manager().openWebPortal(QStringLiteral("https://portal.example.test/account")));
    EXPECT_FALSE(bed.manager().openWebPortal(QStringLiteral("file:///home")));
    EXPECT_FALSE(bed.manager().openWebPortal(QStringLiteral("/relative")));
    EXPECT_FALSE(bed.manager().openWebPortal(QString()));
    // Four calls but one opening: a refused address returns false and never reaches the browser.
    EXPECT_EQ(bed.browser.opened().size(), 1);
}

}  // namespace
}  // namespace quillborn::app
