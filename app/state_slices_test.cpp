// The state slices the screens read: events and replies land in typed
// properties, each change wakes only the observers of what changed, and an
// equal write wakes nobody.

#include "app/testing/app_test_bed.h"

#include <gtest/gtest.h>

#include <QMetaEnum>
#include <QSignalSpy>

namespace quillborn::app {
namespace {

using namespace std::chrono_literals;
using Kind = EngineCommand::Kind;

// Counts every NOTIFY of the slices, by signal name, from the moment it is made.
class NotifyCounter {
public:
    // Puts one spy on each signal that the eight slices declare, found through the meta-object, so
    // a newly added signal is watched without a change here. Make the counter after the set-up
    // events, because whatever fires later is counted. The manager must outlive it in use, since
    // the spies watch the manager's own slices.
    explicit NotifyCounter(DaemonManager& manager) {
        const QList<QObject*> slices{&manager.account(),  &manager.selections(), &manager.activity(),
                                     &manager.storage(),  &manager.histories(),  &manager.photos(),
                                     &manager.settings(), &manager.service()};
        for (QObject* slice : slices) {
            const QMetaObject* meta = slice->metaObject();
            // Starting at methodOffset skips inherited methods, so QObject's own signals such as
            // destroyed stay out of the result.
            for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
                const QMetaMethod method = meta->method(i);
                if (method.methodType() == QMetaMethod::Signal) {
                    spies_.emplace_back(QString::fromLatin1(method.name()),
                                        std::make_unique<QSignalSpy>(slice, method));
                }
            }
        }
    }

    // The signals that fired, each with its count ("backupRunChanged×2").
    QStringList fired() const {
        // Silent signals are left out and the names are sorted, so the result does not depend on
        // the order of emission. Expected lists must therefore be written in sorted order. A name
        // carries no slice, so equal names from two slices would appear as two entries.
        QStringList names;
        for (const auto& [name, spy] : spies_) {
            if (spy->count() == 1) {
                names.append(name);
            } else if (spy->count() > 1) {
                names.append(name + QStringLiteral("×") + QString::number(spy->count()));
            }
        }
        names.sort();
        return names;
    }

    // Drops the recorded emissions but keeps the spies connected, so one counter can measure
    // several phases of a test.
    void clear() {
        for (auto& entry : spies_) {
            entry.second->clear();
        }
    }

private:
    // A QSignalSpy cannot be moved, so each sits on the heap and the vector can grow freely.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies_;
};

// The total and the current item are fixed, so two states differ just in the two arguments, and
// equal arguments give an equal state for the tests of repeated events.
BackupRunStateDTO backupWorking(qint64 succeeded, qint64 bytes) {
    BackupRunStateDTO state;
    state.kind = BackupRunStateDTO::Kind::working;
    state.totalEvents = 10;
    state.succeeded = succeeded;
    state.bytesProcessed = bytes;
    state.currentItem = QStringLiteral("/home/u/A/report.pdf");
    return state;
}

// An indexing event starts the run before the counter exists, so the start time and the active
// flag have already turned and stay out of the expected list. Three working events follow at 0, 1
// and 2 seconds on the test clock, which moves only when advanced and so makes the rates exact.
TEST(StateSlicesTest, AProgressEventWakesItsRunItsRateAndTheSparklineOnly) {
    AppTestBed bed;
    bed.subscribe();
    DaemonManager& manager = bed.manager();
    BackupRunStateDTO indexing;
    indexing.kind = BackupRunStateDTO::Kind::indexing;
    bed.deliver(event::BackupStateChanged{.value = indexing});
    EXPECT_EQ(manager.activity().backupStartTime(), bed.clock.now());
    EXPECT_TRUE(manager.activity().isBackupActive());

    NotifyCounter notified(manager);
    bed.deliver(event::BackupStateChanged{.value = backupWorking(1, 0)});
    bed.clock.advance(1s);
    bed.deliver(event::BackupStateChanged{.value = backupWorking(2, 1'000'000)});
    bed.clock.advance(1s);
    bed.deliver(event::BackupStateChanged{.value = backupWorking(3, 3'000'000)});

    const BackupRun run = manager.activity().backupRun();
    EXPECT_EQ(run.phase, BackupRun::Phase::Working);
    EXPECT_EQ(run.succeeded, 3);
    EXPECT_EQ(run.totalEvents, 10);
    EXPECT_TRUE(run.countsReported);
    EXPECT_EQ(run.currentItem, QStringLiteral("/home/u/A/report.pdf"));
    EXPECT_EQ(run.bytesProcessed, 3'000'000);
    // 3 000 000 bytes over the 2 s since the window's oldest sample.
    EXPECT_DOUBLE_EQ(manager.activity().backupBytesPerSecond(), 1'500'000);
    // The backup is the sole transfer in this test, so the total equals its rate.
    EXPECT_DOUBLE_EQ(manager.activity().totalBytesPerSecond(), 1'500'000);
    // Each sample holds the rate of its own event (the first has no span yet).
    EXPECT_EQ(manager.activity().throughputSamples(), (QList<double>{0, 1'000'000, 1'500'000}));
    // The run differs at each of the three events. The rate goes from 0 to 1 000 000 and then to 1
    // 500 000, which makes two changes, because the first event leaves it at 0.
    EXPECT_EQ(
        notified.fired(),
        (QStringList{QStringLiteral("backupBytesPerSecondChanged×2"), QStringLiteral("backupRunChanged×3"),
                     QStringLiteral("throughputSamplesChanged×3"), QStringLiteral("totalBytesPerSecondChanged×2")}));

    // The same state again is no news for the run; the sparkline still moves.
    notified.clear();
    // The clock is not advanced either, so the rate stays at 1 500 000 and neither rate signal
    // fires.
    bed.deliver(event::BackupStateChanged{.value = backupWorking(3, 3'000'000)});
    EXPECT_EQ(notified.fired(), QStringList{QStringLiteral("throughputSamplesChanged")});
}

// Fills the parts that belong to an account, signs out, and checks both the emptied values and the
// exact set of signals. Each signal is expected once, even where one event clears several values.
TEST(StateSlicesTest, SignOutEmptiesTheAccountsPartsOnceAndARepeatWakesNobody) {
    AppTestBed bed;
    // Replies by command kind, so the test need not know which commands the manager sends on
    // sign-in or in what order. Kinds not listed get a plain Ok.
    bed.service.answer = [](const EngineCommand& c) -> std::optional<EngineResponse> {
        SelectionDTO selection;
        selection.localPath = QStringLiteral("/home/u/A");
        switch (c.kind()) {
        case Kind::listSelections:
            return response::Selections{.value = {selection}};
        case Kind::getStorageInfo:
            return response::StorageInfo{.value = {.used = 1, .usedBackup = 1, .total = 10, .available = 9}};
        case Kind::getWebUrls:
            return response::WebUrls{.value = {.backupUrl = QStringLiteral("https://portal.example.test/b")}};
        case Kind::listBackupClients:
            return response::BackupClients{.value = {{.id = QStringLiteral("c1"), .name = QStringLiteral("Laptop")}}};
        default:
            return response::Ok{};
        }
    };
    bed.subscribe();
    DaemonManager& manager = bed.manager();
    AuthStateDTO signedIn;
    signedIn.kind = AuthStateDTO::Kind::signedIn;
    signedIn.username = QStringLiteral("anna");
    bed.deliver(event::AuthStateChanged{.value = signedIn});
    RegistrationStateDTO ready;
    ready.kind = RegistrationStateDTO::Kind::ready;
    bed.deliver(event::RegistrationStateChanged{.value = ready});
    bed.finish(manager.listBackupClients());
    // The storage figures and web addresses arrive asynchronously. Without this wait they could
    // land after the counter is made and add signals that sign-out did not cause.
    ASSERT_TRUE(
        bed.pumpUntil([&] { return manager.storage().hasStorageInfo() && !manager.account().backupUrl().isEmpty(); }));
    // Puts a run in progress, so that sign-out has one to end; otherwise backupRunChanged and
    // isBackupActiveChanged would have nothing to report.
    bed.deliver(event::BackupStateChanged{.value = backupWorking(1, 10)});
    ASSERT_EQ(manager.account().username(), QStringLiteral("anna"));
    ASSERT_EQ(manager.account().backupUrl(), QStringLiteral("https://portal.example.test/b"));
    ASSERT_EQ(manager.account().registrationKind(), AccountState::RegistrationKind::Ready);
    ASSERT_EQ(manager.selections().selections().count(), 1);
    ASSERT_EQ(manager.account().backupClients().count(), 1);
    // Finds the role number by its name, the way a QML delegate reaches it, so the test does not
    // depend on how roles are numbered.
    EXPECT_EQ(manager.account().backupClients().data(manager.account().backupClients().index(0),
                                                     manager.account().backupClients().roleNames().key("name")),
              QVariant(QStringLiteral("Laptop")));

    NotifyCounter notified(manager);
    AuthStateDTO signedOut;
    signedOut.kind = AuthStateDTO::Kind::signedOut;
    bed.deliver(event::AuthStateChanged{.value = signedOut});
    EXPECT_EQ(manager.account().signInKind(), AccountState::SignInKind::SignedOut);
    EXPECT_EQ(manager.account().registrationKind(), AccountState::RegistrationKind::Unknown);
    EXPECT_TRUE(manager.account().backupUrl().isEmpty());
    EXPECT_EQ(manager.account().backupClients().count(), 0);
    EXPECT_EQ(manager.selections().selections().count(), 0);
    // An empty list alone could also mean that the account has no selections; this flag must fall
    // too, so that the two cases stay apart.
    EXPECT_FALSE(manager.selections().selectionsHaveBeenFetched());
    EXPECT_FALSE(manager.storage().hasStorageInfo());
    EXPECT_EQ(manager.activity().backupRun().phase, BackupRun::Phase::None);
    EXPECT_FALSE(manager.activity().isBackupActive());
    EXPECT_EQ(manager.settings().onboardingStep(), OnboardingStep::RegisterComputer);
    // The guide's step moved once (back to registering), though two of its inputs went.
    EXPECT_EQ(
        notified.fired(),
        (QStringList{QStringLiteral("authStateChanged"), QStringLiteral("backupRunChanged"),
                     QStringLiteral("isBackupActiveChanged"), QStringLiteral("onboardingStepChanged"),
                     QStringLiteral("registrationStateChanged"), QStringLiteral("selectionsHaveBeenFetchedChanged"),
                     QStringLiteral("storageInfoChanged"), QStringLiteral("webUrlsChanged")}));

    // Everything is already empty, so the second sign-out writes equal values and the list must
    // come back empty.
    notified.clear();
    bed.deliver(event::AuthStateChanged{.value = signedOut});
    EXPECT_EQ(notified.fired(), QStringList());
}

// Sends one restore through its kinds and compares both flags and their signal counts after each
// event. The steps build on one another and cannot be reordered, because the flags carry over from
// the row before.
TEST(StateSlicesTest, RunFlagsNotifyOnlyWhenTheyTurn) {
    AppTestBed bed;
    bed.subscribe();
    ActivityState& activity = bed.manager().activity();
    QSignalSpy active(&activity, &ActivityState::isRestoreActiveChanged);
    QSignalSpy inProgress(&activity, &ActivityState::isRestoreInProgressChanged);
    // The change counts are running totals, since the spies are not cleared between rows. Pausing
    // leaves the run active but not in progress, so the second count goes from 1 to 2; resuming
    // makes it 3. Done turns both flags off, giving 2 and 4.
    const struct {
        RestoreRunStateDTO::Kind kind;
        bool active;
        bool inProgress;
        int activeChanges;
        int inProgressChanges;
    } steps[] = {
        {RestoreRunStateDTO::Kind::fetchingFileList, true, true, 1, 1},
        {RestoreRunStateDTO::Kind::downloading, true, true, 1, 1},
        {RestoreRunStateDTO::Kind::paused, true, false, 1, 2},
        {RestoreRunStateDTO::Kind::downloading, true, true, 1, 3},
        {RestoreRunStateDTO::Kind::done, false, false, 2, 4},
    };
    for (const auto& step : steps) {
        RestoreRunStateDTO state;
        state.kind = step.kind;
        bed.deliver(event::RestoreStateChanged{.value = state});
        // Appended to each failure message, so a failing row can be told from the others.
        const std::string kind = rawValue(step.kind).toStdString();
        EXPECT_EQ(activity.isRestoreActive(), step.active) << kind;
        EXPECT_EQ(activity.isRestoreInProgress(), step.inProgress) << kind;
        EXPECT_EQ(active.count(), step.activeChanges) << kind;
        EXPECT_EQ(inProgress.count(), step.inProgressChanges) << kind;
    }
}

TEST(StateSlicesTest, ListsAnnounceOnlyTheRowsThatChangedAndShowDisplayValues) {
    AppTestBed bed;
    bed.subscribe();
    // Bound by reference, because the spies must watch the very model that the slice updates.
    const RecordListModel<SelectionDTO>& model = bed.manager().selections().selections();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy rows(&model, &QAbstractItemModel::dataChanged);
    // Both rows keep their paths and names from call to call; the state of the second is the one
    // thing that varies.
    auto list = [](SelectionState second) {
        return QList<SelectionDTO>{
            {.localPath = QStringLiteral("/home/u/A"), .serverRootName = QStringLiteral("A")},
            {.localPath = QStringLiteral("/home/u/B"), .serverRootName = QStringLiteral("B"), .state = second},
        };
    };

    // Going from no rows to two is announced as a single reset, and the equal list after it must
    // add neither a reset nor a row change.
    bed.deliver(event::SelectionsChanged{.value = list(SelectionState::active)});
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(resets.count(), 1);
    bed.deliver(event::SelectionsChanged{.value = list(SelectionState::active)});
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(rows.count(), 0);

    // The same rows with one new state must not reset the model, since a reset makes a view drop
    // its position and rebuild its delegates.
    bed.deliver(event::SelectionsChanged{.value = list(SelectionState::paused)});
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(rows.count(), 1);
    // The first argument of dataChanged is the top-left index; row 1 is the second selection, the
    // one that was paused.
    EXPECT_EQ(rows.at(0).at(0).value<QModelIndex>().row(), 1);
    const int stateRole = model.roleNames().key("state");
    // The model hands out the slice's own Status enumerator and not the service's SelectionState,
    // so the value is unpacked as the former.
    EXPECT_EQ(model.data(model.index(1), stateRole).value<SelectionsState::Status>(), SelectionsState::Status::Paused);
    EXPECT_EQ(model.data(model.index(0), model.roleNames().key("serverRootName")), QVariant(QStringLiteral("A")));
}

TEST(StateSlicesTest, SettingsAlwaysStoreAndPushButNotifyOnlyOnChange) {
    AppTestBed bed;
    DaemonManager& manager = bed.manager();
    QSignalSpy hour(&manager.settings(), &SettingsState::scheduleHourChanged);
    QSignalSpy armed(&manager.settings(), &SettingsState::backupAutomationArmedChanged);
    // Both writes equal what the slice already holds. They must still reach the service and the
    // preferences, so a setter in the manager may not return early when the slice reports no
    // change.
    manager.setScheduleHour(2);  // the default
    manager.setBackupAutomationArmed(false);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.commands.size() == 2; }));
    // Storing runs apart from sending, so the commands may have arrived before the preferences are
    // written; wait before reading them back.
    manager.waitForSettingsWrites();
    EXPECT_EQ(hour.count(), 0);
    EXPECT_EQ(armed.count(), 0);
    EXPECT_EQ(bed.preferences->integer(PreferenceKeys::scheduleHour), 2);
    EXPECT_EQ(bed.preferences->boolean(PreferenceKeys::backupAutomationArmed), false);

    manager.setScheduleMode(ScheduleMode::weekly);
    manager.setScheduleHour(5);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.commands.size() == 4; }));
    manager.waitForSettingsWrites();
    EXPECT_EQ(hour.count(), 1);
    EXPECT_EQ(manager.settings().scheduleMode(), ScheduleMode::weekly);
    // The stored text and the text sent to the service are different spellings of one mode:
    // "Veckovis" in the preferences, "weekly" in the command.
    EXPECT_EQ(bed.preferences->text(PreferenceKeys::scheduleMode), QStringLiteral("Veckovis"));
    // Changing the hour sends the whole schedule, so this last command also carries the mode set
    // just before it and the untouched weekday 1.
    EXPECT_EQ(bed.service.commands.last(),
              EngineCommand(command::SetSchedule{.mode = QStringLiteral("weekly"), .hour = 5, .weekday = 1}));
}

// The service applies its own rule to each setting (it clamps the parallel
// transfers and keeps the rest): the application sends what the preferences
// hold, after only the read rules (an hour outside 0-23 reads as 2).
TEST(StateSlicesTest, StoredSettingsGoToTheServiceAsTheyAreRead) {
    // The odd values go in before manager() is first called, because SettingsState copies its
    // preferences when it is constructed.
    AppTestBed bed;
    bed.preferences->setInteger(PreferenceKeys::scheduleWeekday, 9);
    bed.preferences->setInteger(PreferenceKeys::scheduleHour, 24);
    bed.preferences->setInteger(PreferenceKeys::maxConcurrentUploads, 12);
    bed.preferences->setInteger(PreferenceKeys::uploadSpeedLimitBps, -800);
    DaemonManager& manager = bed.manager();
    // Finished before the schedule is pushed, which keeps the order of commands fixed for the
    // comparison below: four from this call, then the schedule, then the new download limit.
    bed.finish(manager.pushTransferSettings());
    manager.pushSchedule();
    manager.setDownloadSpeedLimitBps(-1600);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.commands.size() == 6; }));
    // Limits are divided by 8 on the way out, so -800 bits become -100 bytes and -1600 become
    // -200, with the sign kept. Hour 24 was read as 2, while weekday 9 and count 12 pass
    // unchanged. The first download limit is 0 because none was stored.
    EXPECT_EQ(
        bed.service.commands,
        (QList<EngineCommand>{
            command::SetMaxConcurrentUploads{.count = 12}, command::SetUploadSpeedLimit{.bytesPerSecond = -100},
            command::SetDownloadSpeedLimit{.bytesPerSecond = 0}, command::SetBackupAutomationArmed{.armed = false},
            command::SetSchedule{.mode = QStringLiteral("realtime"), .hour = 2, .weekday = 9},
            command::SetDownloadSpeedLimit{.bytesPerSecond = -200}}));
    EXPECT_EQ(manager.settings().maxConcurrentUploads(), 12);
    EXPECT_EQ(manager.settings().scheduleWeekday(), 9);
}

// Each run phase names the service's kind at the same place, after None.
template <class Phase, class ServiceKind>
void expectPhasesFollowKinds() {
    const QMetaEnum phases = QMetaEnum::fromType<Phase>();
    const auto kinds = allCases<ServiceKind>();
    // The extra key is None. A mismatch returns from this helper before the loop could index past
    // the shorter list, but the calling test goes on.
    ASSERT_EQ(phases.keyCount(), int(kinds.size()) + 1);
    EXPECT_STREQ(phases.key(0), "None");
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // Phase names start in upper case and service names in lower case, so "Working" is
        // compared as "working". The +1 steps over None.
        QString key = QString::fromLatin1(phases.key(int(i) + 1));
        key[0] = key[0].toLower();
        EXPECT_EQ(key, rawValue(kinds[i]));
    }
}

TEST(RunStatesTest, PhasesFollowTheServiceKindsAndFailuresShowTheCodeText) {
    expectPhasesFollowKinds<BackupRun::Phase, BackupRunStateDTO::Kind>();
    expectPhasesFollowKinds<RestoreRun::Phase, RestoreRunStateDTO::Kind>();
    expectPhasesFollowKinds<PhotosBackupRun::Phase, PhotosBackupStateDTO::Kind>();
    expectPhasesFollowKinds<PhotosRestoreRun::Phase, PhotosRestoreStateDTO::Kind>();

    // A message is shown as it came when the code is absent or unknown, and nothing is shown when
    // there is no message either. A known code wins over the message: "busy" gives way to the text
    // for backupInProgress.
    const struct {
        std::optional<EngineErrorCode> code;
        std::optional<QString> message;
        QString detail;
    } cases[] = {
        {std::nullopt, QStringLiteral("disk on fire"), QStringLiteral("disk on fire")},
        {EngineErrorCode::unknown, QStringLiteral("disk on fire"), QStringLiteral("disk on fire")},
        {EngineErrorCode::unknown, std::nullopt, QString()},
        {EngineErrorCode::backupInProgress, QStringLiteral("busy"),
         QStringLiteral("En säkerhetskopiering pågår. Vänta tills den är klar och försök igen.")},
    };
    for (const auto& c : cases) {
        BackupRunStateDTO state;
        state.kind = BackupRunStateDTO::Kind::failed;
        state.errorCode = c.code;
        state.errorMessage = c.message;
        EXPECT_EQ(BackupRun::from(state).errorDetail, c.detail) << c.message.value_or(QString()).toStdString();
    }

    BackupRunStateDTO onlyTotal;
    onlyTotal.totalEvents = 4;
    // A total of 4 without any other count does not make the counts reported.
    EXPECT_FALSE(BackupRun::from(onlyTotal).countsReported);
    // No state from the service gives the same run as a default-constructed one.
    EXPECT_EQ(BackupRun::from(std::nullopt), BackupRun());
}

}  // namespace
}  // namespace quillborn::app
