// The Overview's view models against the scripted service end: service
// events move the status card, its buttons send their commands, a refused
// start shows the run-lock alert, the tab's appearance and the Photos and
// registration changes load what they should, the history's lists copy, and
// a run's figures reach the view at a paced rate.

#include "ui/overview/overview_view_model.h"

#include "app/testing/app_test_bed.h"
#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

namespace quillborn::ui {
namespace overview_view_model_test {

using namespace std::chrono_literals;
using app::AppTestBed;
using Kind = EngineCommand::Kind;

// The bundle binds references into the manager and copies no state, so events delivered later are
// seen through it.
OverviewState stateOf(app::DaemonManager& client) {
    return {client.activity(), client.selections(), client.storage(),
            client.account(),  client.photos(),     client.histories()};
}

// The manager serves as all three command interfaces, hence the same object three times.
OverviewCommands commandsOf(app::DaemonManager& client) {
    return {client, client, client};
}

BackupRunStateDTO backupState(BackupRunStateDTO::Kind kind) {
    BackupRunStateDTO state;
    state.kind = kind;
    return state;
}

class OverviewViewModelTest : public ::testing::Test {
protected:
    // Subscribes before the first event is delivered. The one selected path is what the folder
    // count in the tiles test waits for.
    void SetUp() override {
        bed.subscribe();
        bed.deliver(event::SelectionsChanged{.value = {SelectionDTO{.localPath = QStringLiteral("/home/u/Dokument")}}});
    }

    // Time comes from the bed's clock, so a test decides when an interval has passed, and the
    // access file lies in the bed's directory instead of the default path, away from the user's
    // own setting.
    OverviewOptions options() {
        OverviewOptions o;
        o.now = [this] { return bed.clock.now(); };
        o.photoAccessFile = bed.dir.filePath(QStringLiteral("photos-authorization"));
        return o;
    }

    AppTestBed bed;
};

// One run goes through four states in order, and the card's title, symbol and action are compared
// after each delivery. The working title follows from the figures set in the loop: 10 events less
// 3 succeeded leaves "7 kvar".
TEST_F(OverviewViewModelTest, AScriptedRunStepsTheCardAndItsButtonsSendTheirCommands) {
    OverviewViewModel overview(stateOf(bed.manager()), commandsOf(bed.manager()), bed.workers, options());
    StatusHeroViewModel& hero = *overview.hero();
    const struct {
        BackupRunStateDTO::Kind kind;
        QString title;
        QString symbol;
        StatusHeroViewModel::Action action;
    } steps[] = {
        {BackupRunStateDTO::Kind::idle, "Redo att säkerhetskopiera", "icloud.and.arrow.up",
         StatusHeroViewModel::Action::StartBackup},
        {BackupRunStateDTO::Kind::indexing, "Indexerar…", "arrow.triangle.2.circlepath",
         StatusHeroViewModel::Action::ControlBackup},
        {BackupRunStateDTO::Kind::working, "Säkerhetskopierar — 7 kvar", "arrow.triangle.2.circlepath",
         StatusHeroViewModel::Action::ControlBackup},
        {BackupRunStateDTO::Kind::done, "Allt är säkrat", "checkmark.icloud", StatusHeroViewModel::Action::StartBackup},
    };
    for (const auto& step : steps) {
        BackupRunStateDTO state = backupState(step.kind);
        state.totalEvents = 10;
        state.succeeded = 3;
        bed.deliver(event::BackupStateChanged{.value = state});
        EXPECT_EQ(hero.title(), step.title);
        EXPECT_EQ(hero.symbol(), step.symbol);
        EXPECT_EQ(hero.action(), step.action);
        // Pause and cancel are pressed while the run is working, the step in which the card is
        // expected to have progress to control.
        if (step.kind == BackupRunStateDTO::Kind::working) {
            EXPECT_TRUE(hero.hasProgress());
            hero.pause();
            hero.cancel();
        }
    }
    EXPECT_TRUE(hero.startEnabled());
    hero.startBackup();
    // Commands reach the service asynchronously. The start was sent last, so once it has arrived
    // the earlier pause and cancel are expected to be there as well.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::startBackup) == 1; }));
    EXPECT_TRUE(bed.service.count(Kind::pauseBackup) == 1 && bed.service.count(Kind::cancelBackup) == 1);
    const QList<Kind> kinds = bed.service.commandKinds();
    EXPECT_LT(kinds.indexOf(Kind::pauseBackup), kinds.indexOf(Kind::cancelBackup));
    // pause() called without an argument asks for 1800 seconds, which is half an hour.
    EXPECT_EQ(bed.service.commands[kinds.indexOf(Kind::pauseBackup)],
              EngineCommand(command::PauseBackup{.durationSeconds = 1800}));
    // The start was not refused, so no alert text may be left behind.
    EXPECT_TRUE(hero.runLockMessage().isEmpty());
}

// A refusal comes back as the answer to the start command, not as a state event, so the alert text
// has to be set from the failed response.
TEST_F(OverviewViewModelTest, ARefusedStartShowsTheRunLockAlertWithTheReason) {
    StatusHeroViewModel hero(bed.manager().activity(), bed.manager().selections(), bed.manager(), bed.manager(),
                             bed.manager(), [this] { return bed.clock.now(); });
    QSignalSpy alerts(&hero, &StatusHeroViewModel::runLockMessageChanged);
    // The failure is scripted before the button is pressed, so that the start command meets it.
    bed.service.answerFor(Kind::startBackup,
                          EngineResponse::failure(QStringLiteral("restore"), EngineErrorCode::restoreInProgress));
    hero.startBackup();
    ASSERT_TRUE(bed.pumpUntil([&] { return alerts.count() == 1; }));
    EXPECT_FALSE(hero.runLockMessage().isEmpty());
    hero.dismissRunLockMessage();
    EXPECT_TRUE(hero.runLockMessage().isEmpty());
}

// With a finished backup and a paused restore side by side, the title still speaks of the backup,
// while the symbol, the pause and the buttons belong to the restore.
TEST_F(OverviewViewModelTest, APausedRestoreIsControlledAndCancelledAsARestore) {
    StatusHeroViewModel hero(bed.manager().activity(), bed.manager().selections(), bed.manager(), bed.manager(),
                             bed.manager(), [this] { return bed.clock.now(); });
    bed.deliver(event::BackupStateChanged{.value = backupState(BackupRunStateDTO::Kind::done)});
    RestoreRunStateDTO paused;
    paused.kind = RestoreRunStateDTO::Kind::paused;
    paused.pausedUntil = bed.clock.now().addSecs(61);
    bed.deliver(event::RestoreStateChanged{.value = paused});
    EXPECT_EQ(hero.symbol(), QStringLiteral("arrow.triangle.2.circlepath"));
    EXPECT_EQ(hero.title(), QStringLiteral("Allt är säkrat"));
    EXPECT_TRUE(hero.paused());
    EXPECT_EQ(hero.pausedUntil(), paused.pausedUntil);
    // Both buttons must go to the restore. Waiting for the cancel, which is sent last, lets the
    // resume be counted exactly afterwards, and the zero for cancelBackup shows that the finished
    // backup was left alone.
    hero.resume();
    hero.cancel();
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::cancelRestore) == 1; }));
    EXPECT_EQ(bed.service.count(Kind::resumeRestore), 1);
    EXPECT_EQ(bed.service.count(Kind::cancelBackup), 0);
}

// Three status loads are expected in all: one from appear(), one from the Photos pass ending done,
// and one from the registration turning ready. The second done and the second ready repeat a known
// state and must add nothing.
TEST_F(OverviewViewModelTest, AppearingLoadsSettingsThenStatusAndChangesLoadTheStatusOnce) {
    OverviewViewModel overview(stateOf(bed.manager()), commandsOf(bed.manager()), bed.workers, options());
    overview.appear();
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::getPhotosStatus) == 1; }));
    const QList<Kind> kinds = bed.service.commandKinds();
    EXPECT_LT(kinds.indexOf(Kind::getPhotosSettings), kinds.indexOf(Kind::getPhotosStatus));

    // The pass is delivered as uploading first, so that done arrives as a change from a running
    // pass.
    PhotosBackupStateDTO pass;
    pass.kind = PhotosBackupStateDTO::Kind::uploading;
    bed.deliver(event::PhotosBackupStateChanged{.value = pass});
    pass.kind = PhotosBackupStateDTO::Kind::done;
    bed.deliver(event::PhotosBackupStateChanged{.value = pass});
    bed.deliver(event::PhotosBackupStateChanged{.value = pass});
    RegistrationStateDTO ready;
    ready.kind = RegistrationStateDTO::Kind::ready;
    bed.deliver(event::RegistrationStateChanged{.value = ready});
    bed.deliver(event::RegistrationStateChanged{.value = ready});
    bed.settle();
    // Waits for at least three loads and then settles again, so that a surplus fourth would have
    // had time to arrive before the exact count.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::getPhotosStatus) >= 3; }));
    bed.settle();
    EXPECT_EQ(bed.service.count(Kind::getPhotosStatus), 3);
}

TEST_F(OverviewViewModelTest, TilesNoticeAndCardsFollowTheState) {
    // Written before the view model is made, because its constructor already reads the access. A
    // restricted access counts as refused, so the notice expected below is Denied.
    ASSERT_TRUE(platform::PhotoAuthorizationFile(options().photoAccessFile)
                    .write(platform::PhotoAuthorizationStatus::restricted));
    bed.service.answerFor(Kind::getPhotosSettings,
                          response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = true}});
    bed.service.answerFor(Kind::getPhotosStatus, response::PhotosStatus{.value = PhotosStatusDTO{.totalAssets = 1234}});
    OverviewViewModel overview(stateOf(bed.manager()), commandsOf(bed.manager()), bed.workers, options());
    EXPECT_FALSE(overview.hasStorage());
    EXPECT_EQ(overview.unknownStorage()->title(), QStringLiteral("Lagring"));
    // The count is made on a worker and its result comes back later, so it has to be waited for.
    ASSERT_TRUE(bed.pumpUntil([&] { return overview.folderCount() == 1; }));
    overview.appear();
    // The value is grouped with a no-break space (U+00A0), so 1234 reads as "1 234" and an
    // ordinary space would not match.
    ASSERT_TRUE(bed.pumpUntil([&] { return overview.photosTileModel()->value() == QStringLiteral("1\u00a0234"); }));
    EXPECT_TRUE(overview.showsPhotosTile());
    ASSERT_EQ(overview.notices()->notices().size(), 1);
    EXPECT_EQ(overview.notices()->notices()[0].kind, PhotosNoticeKind::Denied);
    // No transfer is active and the history has no rows yet, so neither card applies.
    EXPECT_EQ(overview.activityCard(), OverviewViewModel::ActivityCard::None);

    BackupRunStateDTO working = backupState(BackupRunStateDTO::Kind::working);
    // The paths are listed in the order they finished, and the card shows the last one first:
    // b.txt comes before a.txt.
    working.recentlyCompletedPaths = QStringList{"/home/u/Dokument/a.txt", "/home/u/Dokument/b.txt"};
    bed.deliver(event::BackupStateChanged{.value = working});
    EXPECT_EQ(overview.activityCard(), OverviewViewModel::ActivityCard::RecentFiles);
    EXPECT_EQ(overview.recentFiles()->card().rows.first().name, QStringLiteral("b.txt"));
    EXPECT_EQ(overview.lastBackup()->value(), QStringLiteral("Pågår…"));

    // The end of the run takes the files card away, and the run's new history entry brings up the
    // history card. The wait covers the time until that entry exists.
    BackupRunStateDTO done = backupState(BackupRunStateDTO::Kind::done);
    done.totalEvents = 2;
    done.succeeded = 2;
    done.durationSeconds = 4;
    bed.deliver(event::BackupStateChanged{.value = done});
    ASSERT_TRUE(bed.pumpUntil([&] { return overview.activityCard() == OverviewViewModel::ActivityCard::History; }));
    EXPECT_EQ(overview.history()->rowCount(), 1);
}

// The history is stored as encoded bytes and read back through the view model, so the test covers
// the way from a saved entry to the text on the clipboard.
TEST(OverviewHistoryTest, CopyingAFilteredListPutsTabSeparatedLinesOnTheClipboard) {
    AppTestBed bed;
    app::HistoryEntry run;
    run.id = QStringLiteral("A");
    run.date = bed.clock.now().addSecs(-120);
    run.kind = QStringLiteral("backup");
    run.succeeded = 1;
    run.filtered = QList<app::FilteredEntry>{{"/home/u/a.iso", "För stor"}, {"/home/u/.cache", "Dold"}};
    bed.preferences->setBytes(app::HistoryKeys::backupHistory, *app::encodeHistory(QList<app::HistoryEntry>{run}));

    HistoryViewModel history(bed.manager().histories(), bed.manager().photos(), [&bed] { return bed.clock.now(); });
    ASSERT_EQ(history.rowCount(), 1);
    // Opens the list of row 0 at its filtered segment. Categories follow the order of the segment
    // titles, so 1 is "Filtrerade".
    history.openFiltered(0);
    ASSERT_TRUE(history.itemListOpen());
    ItemListViewModel& list = *history.itemList();
    EXPECT_EQ(list.category(), 1);
    EXPECT_EQ(list.rowCount(), 2);
    list.copyAll();
    // A tab separates path from reason and a newline separates the entries, with none after the
    // last.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/home/u/a.iso\tFör stor\n/home/u/.cache\tDold"));
    // The run has succeeded = 1 but no completed items listed. The segment counts the listed
    // items, so it reads "Klara (0)" and shows the empty text.
    list.setCategory(0);
    EXPECT_EQ(list.emptyText(), QStringLiteral("Inga klara objekt registrerade."));
    EXPECT_EQ(list.segmentTitles(), QStringList({"Klara (0)", "Filtrerade (2)", "Misslyckade (0)"}));
    history.closeItemList();
    EXPECT_FALSE(history.itemListOpen());
}

// The running backup after `finished` of 100 files.
void deliverProgress(AppTestBed& bed, int finished) {
    // Everything follows from `finished`, so two deliveries with different numbers differ in the
    // figures and in the file name. For 7 that is 28,000,000 bytes, 93 files left and klipp-7.mov
    // as the latest file.
    BackupRunStateDTO working;
    working.kind = BackupRunStateDTO::Kind::working;
    working.totalEvents = 100;
    working.succeeded = finished;
    working.bytesProcessed = qint64(finished) * 4'000'000;
    working.currentItem = QStringLiteral("/home/u/Film/klipp-%1.mov").arg(finished);
    working.recentlyCompletedPaths = QStringList{QStringLiteral("/home/u/Film/klipp-%1.mov").arg(finished)};
    bed.deliver(event::BackupStateChanged{.value = working});
}

// A running transfer's events move the Overview's figures many times a
// second: the view hears of them at most once per paced interval (of the
// model's clock), while the model's values stay current, and hears at once
// of a change of what it shows (a run pausing, a card appearing).
TEST_F(OverviewViewModelTest, FiguresAreToldOncePerIntervalAndStateChangesAtOnce) {
    OverviewViewModel overview(stateOf(bed.manager()), commandsOf(bed.manager()), bed.workers, options());
    StatusHeroViewModel& hero = *overview.hero();
    // The spies are attached after construction, so signals from the first updates are not
    // counted.
    QSignalSpy card(&hero, &StatusHeroViewModel::cardChanged);
    QSignalSpy throughput(&overview, &OverviewViewModel::throughputChanged);
    QSignalSpy files(overview.recentFiles(), &RecentFilesModel::cardChanged);

    deliverProgress(bed, 1);  // a run appears: told at once
    // The appearing run may signal more than once, so later checks are made relative to these
    // counts.
    const qsizetype cardsAtStart = card.count();
    const qsizetype filesAtStart = files.count();
    EXPECT_GE(cardsAtStart, 1);
    EXPECT_EQ(overview.activityCard(), OverviewViewModel::ActivityCard::RecentFiles);

    // Events within one interval: nothing more is told, the model is current.
    for (int finished = 2; finished <= 6; ++finished) {
        // Five events 10 ms apart put the clock 50 ms past the first telling, so this part relies
        // on kInterval being longer than that.
        bed.clock.advance(std::chrono::milliseconds(10));
        deliverProgress(bed, finished);
    }
    EXPECT_EQ(card.count(), cardsAtStart);
    EXPECT_EQ(files.count(), filesAtStart);
    // The first throughput request is told at once because nothing was told before it; later ones
    // in the interval are held, so at most one signal can have come.
    EXPECT_LE(throughput.count(), 1);
    // The title is current although no signal was sent: 100 files less 6 leaves 94.
    EXPECT_EQ(hero.title(), QStringLiteral("Säkerhetskopierar — 94 kvar"));

    // The interval over: the next event tells the latest figures.
    bed.clock.advance(PacedUpdate::kInterval);
    // The clock now stands 50 ms plus a full interval after the last telling, so this request goes
    // through directly, without waiting for the timer.
    deliverProgress(bed, 7);
    // One signal more, not six: the held events 2 to 6 are merged into this telling and are not
    // replayed.
    EXPECT_EQ(card.count(), cardsAtStart + 1);
    EXPECT_EQ(files.count(), filesAtStart + 1);
    EXPECT_EQ(overview.recentFiles()->card().rows.first().name, QStringLiteral("klipp-7.mov"));

    // A pause changes what the card shows: told at once, in the same instant.
    BackupRunStateDTO paused;
    paused.kind = BackupRunStateDTO::Kind::paused;
    paused.pausedUntil = bed.clock.now().addSecs(1800);
    // The clock has not moved since event 7, so a paced update would be held back here. The extra
    // signal shows that a pause does not wait for the interval.
    bed.deliver(event::BackupStateChanged{.value = paused});
    EXPECT_EQ(card.count(), cardsAtStart + 2);
    EXPECT_TRUE(hero.paused());
}

}  // namespace overview_view_model_test
}  // namespace quillborn::ui
