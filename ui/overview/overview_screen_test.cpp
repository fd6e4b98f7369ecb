// The Overview offscreen: the tab in its main states, the history card with
// both kinds of rows, the item list sheet opened from a row's link, and
// the factory that hands the tab its view model. No QML warning may
// appear; every state leaves a screenshot.

#include "app/testing/app_test_bed.h"
#include "ui/components/screen_context.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/overview/overview_screens.h"
#include "ui/overview/overview_view_model.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QTest>

namespace quillborn::ui {
namespace overview_screen_test {

using app::AppTestBed;
using testing::OffscreenView;

// SetUp fills the bed with histories, answers and events and makes a view model over it; load()
// then shows that view model in a window. The tests change state by delivering events to the bed
// and read the result from the named QML items.
class OverviewScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The histories and the service's answers are in place before bed.subscribe(), so whatever
        // is read or asked for from then on finds them.
        bed.preferences->setBytes(app::HistoryKeys::backupHistory, *app::encodeHistory(fileRuns()));
        bed.preferences->setBytes(app::HistoryKeys::photosHistory, *app::encodeHistory(photoPasses()));
        bed.service.answerFor(EngineCommand::Kind::getPhotosSettings,
                              response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = true}});
        bed.service.answerFor(EngineCommand::Kind::getPhotosStatus,
                              response::PhotosStatus{.value = PhotosStatusDTO{.totalAssets = 2480}});
        bed.subscribe();
        // One selection exists on disk and one does not. A missing path counts as a folder, so the
        // folder count settles at 2, which load() and the factory test wait for.
        bed.deliver(event::SelectionsChanged{
            .value = {SelectionDTO{.localPath = bed.dir.path()}, SelectionDTO{.localPath = QStringLiteral("/gone")}}});
        RegistrationStateDTO ready;
        ready.kind = RegistrationStateDTO::Kind::ready;
        bed.deliver(event::RegistrationStateChanged{.value = ready});
        OverviewOptions options;
        // Time comes from the bed's clock, so ages and speeds change only when a test advances it.
        // The lambda reaches the bed through the fixture, which must therefore outlive the view
        // model.
        options.now = [this] { return bed.clock.now(); };
        options.photoAccessFile = bed.dir.filePath(QStringLiteral("photos-authorization"));
        app::DaemonManager& client = bed.manager();
        // This view model is put together from the client's separate parts, with the one client
        // filling all three command roles. The last two tests go through a ScreenContext instead.
        const OverviewState state{client.activity(), client.selections(), client.storage(),
                                  client.account(),  client.photos(),     client.histories()};
        overview =
            std::make_unique<OverviewViewModel>(state, OverviewCommands{client, client, client}, bed.workers, options);
    }

    // The four entries of both histories merge by age into fixed rows, which the numbered item
    // names rely on: B (5 minutes) is row 0, P (1 hour) row 1, Q (2 days) row 2 and R (3 days) row
    // 3.
    QList<app::HistoryEntry> fileRuns() {
        app::HistoryEntry backup;
        backup.id = QStringLiteral("B");
        backup.date = bed.clock.now().addSecs(-300);
        backup.kind = QStringLiteral("backup");
        backup.succeeded = 42;
        backup.failed = 2;
        backup.durationSeconds = 95;
        // The name holds markup on purpose, so it shows if a path is drawn as rich text. Two kept
        // paths and 40 dropped ones add up to the 42 succeeded files that the item list must
        // report.
        backup.succeededPaths = QStringList{"/home/u/Dokument/<b>rapport</b>.pdf", "/home/u/Dokument/budget.xlsx"};
        backup.succeededPathsTruncated = 40;
        backup.filtered = QList<app::FilteredEntry>{{"/home/u/Dokument/film.iso", "Filen är för stor"}};
        // The number of entries matches backup.failed, and keeping them is what makes the row's
        // failed count a link to click.
        backup.failures = QList<app::FailureEntry>{{"/home/u/Dokument/låst.txt", "Åtkomst nekad"},
                                                   {"/home/u/Dokument/trasig.doc", "Läsfel"}};
        backup.suspectedUploadLoopPaths = QStringList{"/home/u/Dokument/loop.db"};
        // The restore keeps no paths or failures, so its row has counts but no links.
        app::HistoryEntry restore;
        restore.id = QStringLiteral("R");
        restore.date = bed.clock.now().addSecs(-3 * 86400);
        restore.kind = QStringLiteral("restore");
        restore.succeeded = 7;
        restore.durationSeconds = 3720;
        return {backup, restore};
    }

    QList<app::PhotosHistoryEntry> photoPasses() {
        app::PhotosHistoryEntry pass;
        pass.id = QStringLiteral("P");
        pass.date = bed.clock.now().addSecs(-3600);
        pass.succeeded = true;
        pass.resourcesUploaded = 12;
        pass.failedAssets = 1;
        pass.skippedCloudOnly = 3;
        pass.durationSeconds = 30;
        // The kept failure makes row 1's failed count a link, which opens the failed photos and
        // not the item list.
        pass.failures =
            QList<app::PhotosFailureEntry>{app::PhotosFailureEntry{.filename = QStringLiteral("IMG_0042.JPG"),
                                                                   .kind = QStringLiteral("readFailed"),
                                                                   .error = QStringLiteral("Läsfel"),
                                                                   .localIdentifier = QStringLiteral("IMG_0042.JPG")}};
        // A pass that failed as a whole, with a message but no single failed photos.
        app::PhotosHistoryEntry failed;
        failed.id = QStringLiteral("Q");
        failed.date = bed.clock.now().addSecs(-2 * 86400);
        failed.succeeded = false;
        failed.errorMessage = QStringLiteral("Servern svarade inte");
        return {pass, failed};
    }

    // Shows the fixture's view model in the given view and returns the root item, or null if the
    // root is no visual item, so callers assert on it before they look up names.
    QQuickItem* load(OffscreenView& view) {
        // The root's required property must be given along with the source, or the object cannot
        // be created. The view sits 18 in from each side: 900 - 36 leaves it 864 wide.
        QObject* root = view.loadInline(
            "import QtQuick\nimport se.quillborn.backup.components\nimport se.quillborn.backup.overview\n"
            "Rectangle { required property OverviewViewModel overview; width: 900; height: 900\n"
            "  color: Theme.windowBackground\n"
            "  OverviewView { x: 18; y: 18; width: parent.width - 36; viewModel: overview } }",
            {{QStringLiteral("overview"), QVariant::fromValue(overview.get())}});
        // The photos answer and the folder count arrive after construction, so the event loop runs
        // until both have come. Without the wait a test could read or photograph a half-filled
        // tab.
        bed.pumpUntil([&] { return overview->showsPhotosTile() && overview->folderCount() == 2; });
        view.settle();
        return qobject_cast<QQuickItem*>(root);
    }

    AppTestBed bed;
    std::unique_ptr<OverviewViewModel> overview;
};

TEST_F(OverviewScreenTest, TheTabShowsRunningPausedDoneAndFailedStates) {
    OffscreenView view;
    ASSERT_NE(load(view), nullptr);
    // SetUp delivers no backup state, so the hero starts as ready.
    EXPECT_EQ(view.item(QStringLiteral("heroTitle"))->property("text").toString(), QStringLiteral("Redo"));

    BackupRunStateDTO working;
    working.kind = BackupRunStateDTO::Kind::working;
    working.totalEvents = 120;
    working.succeeded = 48;
    working.bytesProcessed = 12'500'000;
    working.recentlyCompletedPaths = QStringList{"/home/u/Dokument/a.txt", "/home/u/Dokument/<i>b</i>.txt"};
    bed.deliver(event::BackupStateChanged{.value = working});
    // The bytes grow by 7.5, 6 and 7 million at one-second steps of the bed's clock. That gives
    // several speeds in a row, and the chart draws nothing from fewer than two samples.
    for (qint64 bytes : {20'000'000, 26'000'000, 33'000'000}) {
        working.bytesProcessed = bytes;
        bed.clock.advance(std::chrono::seconds(1));
        bed.deliver(event::BackupStateChanged{.value = working});
    }
    // Lets the QML items catch up with the delivered events before their properties are read or
    // the window is photographed; the later states do the same.
    view.settle();
    // The title counts what is left: 120 files in all less the 48 succeeded is 72. The byte-only
    // events above do not change it.
    EXPECT_EQ(view.item(QStringLiteral("heroTitle"))->property("text").toString(),
              QStringLiteral("Säkerhetskopierar — 72 kvar"));
    EXPECT_TRUE(view.item(QStringLiteral("recentFilesCard"))->isVisible());
    EXPECT_FALSE(view.screenshot(QStringLiteral("overview_running")).isEmpty());

    BackupRunStateDTO paused;
    paused.kind = BackupRunStateDTO::Kind::paused;
    paused.pausedUntil = bed.clock.now().addSecs(1800);
    bed.deliver(event::BackupStateChanged{.value = paused});
    view.settle();
    EXPECT_TRUE(view.item(QStringLiteral("heroPauseButton"))->property("isPaused").toBool());
    EXPECT_FALSE(view.screenshot(QStringLiteral("overview_paused")).isEmpty());
    // On a paused run the same button resumes. The command reaches the service later than the
    // click, so the event loop runs until it is counted, and exactly one must be sent.
    view.click(QStringLiteral("heroPauseButton"));
    EXPECT_TRUE(bed.pumpUntil([&] { return bed.service.count(EngineCommand::Kind::resumeBackup) == 1; }));

    // The click above sent a command but the run's state still comes from events, so the test
    // itself delivers the next one.
    BackupRunStateDTO done;
    done.kind = BackupRunStateDTO::Kind::done;
    done.totalEvents = 120;
    done.succeeded = 120;
    done.durationSeconds = 754;
    bed.deliver(event::BackupStateChanged{.value = done});
    view.settle();
    EXPECT_EQ(view.item(QStringLiteral("heroTitle"))->property("text").toString(), QStringLiteral("Allt är säkrat"));
    EXPECT_TRUE(view.item(QStringLiteral("historyCard"))->isVisible());
    EXPECT_FALSE(view.screenshot(QStringLiteral("overview_done")).isEmpty());

    BackupRunStateDTO failed;
    failed.kind = BackupRunStateDTO::Kind::failed;
    failed.errorMessage = QStringLiteral("<b>Servern</b> svarade inte");
    bed.deliver(event::BackupStateChanged{.value = failed});
    view.settle();
    // The message must reach the text property with its tags as written, neither stripped nor
    // escaped.
    EXPECT_EQ(view.item(QStringLiteral("heroSubtitle"))->property("text").toString(),
              QStringLiteral("<b>Servern</b> svarade inte"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("overview_failed")).isEmpty());
}

TEST_F(OverviewScreenTest, HistoryLinksOpenTheItemListAndTheFailedPhotos) {
    OffscreenView view;
    ASSERT_NE(load(view), nullptr);
    ASSERT_TRUE(view.item(QStringLiteral("historyCard"))->isVisible());
    // Two file runs and two photos passes make four rows.
    EXPECT_EQ(overview->history()->rowCount(), 4);
    EXPECT_FALSE(view.screenshot(QStringLiteral("overview_history")).isEmpty());

    // The link decides the category the list opens on: from the failed count it starts with the 2
    // failures, before any tab is clicked.
    view.click(QStringLiteral("historyFailed0"));
    ASSERT_TRUE(overview->history()->itemListOpen());
    view.settle();
    EXPECT_EQ(view.item(QStringLiteral("itemListCount"))->property("text").toString(), QStringLiteral("2 objekt"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("overview_item_list_failed")).isEmpty());
    // Category 0 is the succeeded files. The count includes the dropped paths, 2 + 40, although
    // the list can show just the two it has.
    view.click(QStringLiteral("itemListCategory0"));
    EXPECT_EQ(view.item(QStringLiteral("itemListCount"))->property("text").toString(), QStringLiteral("42 objekt"));
    // Two kept paths, then the note of the 40 dropped ones.
    EXPECT_EQ(view.item(QStringLiteral("itemListRows"))->property("count").toInt(), 3);
    EXPECT_EQ(overview->history()->itemList()->truncationText(),
              QStringLiteral("+ 40 fler (avkortat för att hålla historiken kompakt)"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("overview_item_list_succeeded")).isEmpty());
    // Copying takes the kept paths alone: the truncation note is a row in the list but must not
    // end up in the clipboard, and the markup in the file name stays as it is.
    view.click(QStringLiteral("itemListCopyAll"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("/home/u/Dokument/<b>rapport</b>.pdf\n/home/u/Dokument/budget.xlsx"));
    view.click(QStringLiteral("itemListClose"));
    EXPECT_FALSE(overview->history()->itemListOpen());

    // Row 1 is the photos pass, whose link opens a different sheet from that of a file run.
    view.click(QStringLiteral("historyFailed1"));
    ASSERT_TRUE(overview->history()->photoFailuresOpen());
    view.settle();
    EXPECT_EQ(view.item(QStringLiteral("failedPhotosCount"))->property("text").toString(), QStringLiteral("1 bilder"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("overview_photo_failures")).isEmpty());
    // The key goes to the window and not to a named item, so it closes the sheet only if the sheet
    // has the keyboard focus.
    QTest::keyClick(view.window(), Qt::Key_Escape);
    view.settle();
    EXPECT_FALSE(overview->history()->photoFailuresOpen());

    // By keyboard: Return on the link opens the list, which takes the focus;
    // Escape closes it and the link has the focus again.
    view.pressKey(QStringLiteral("historyFailed0"), Qt::Key_Return);
    ASSERT_TRUE(overview->history()->itemListOpen());
    QQuickItem* sheet = view.item(QStringLiteral("itemListSheet"));
    ASSERT_NE(sheet, nullptr);
    // The focus may be on the sheet itself or on something inside it; what matters is that it has
    // left the link behind it.
    EXPECT_TRUE(sheet->isAncestorOf(view.window()->activeFocusItem()) || sheet->hasActiveFocus());
    QTest::keyClick(view.window(), Qt::Key_Escape);
    view.settle();
    EXPECT_FALSE(overview->history()->itemListOpen());
    // Closing must hand the focus back to the link that opened the list, so that a keyboard user
    // goes on from the same row.
    EXPECT_EQ(view.window()->activeFocusItem(), view.item(QStringLiteral("historyFailed0")));
}

TEST_F(OverviewScreenTest, TheProgramPlacesTheTabWithTheServiceClientAlone) {
    OffscreenView view;
    ScreenContext context(bed.manager().parts());
    // The context is passed as a plain QObject pointer, and QML has to accept it for a property
    // declared as ScreenContext.
    QObject* client = &context;
    ASSERT_NE(
        view.loadInline("import QtQuick\nimport se.quillborn.backup.components\nimport se.quillborn.backup.overview\n"
                        "Rectangle { required property ScreenContext client; width: 900; height: 700\n"
                        "  OverviewScreen { width: parent.width; context: client } }",
                        {{QStringLiteral("client"), QVariant::fromValue(client)}}),
        nullptr);
    // The title exists only once the screen has made its view model from the context, so finding
    // "Redo" shows the whole chain works without the fixture's view model being passed in.
    QQuickItem* title = view.item(QStringLiteral("heroTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Redo"));
    // A lower bound, since the fixture's own view model uses the same service and may have asked
    // as well.
    EXPECT_TRUE(bed.pumpUntil([&] { return bed.service.count(EngineCommand::Kind::getPhotosStatus) >= 1; }));
}

TEST_F(OverviewScreenTest, TheFactoryGivesTheModelToItsScreenAndMakesNoneWithoutAContext) {
    const OverviewScreens screens;
    ScreenContext context(bed.manager().parts());
    QPointer<OverviewViewModel> made;
    {
        // The inner scope ends the screen's life before the context's, so the check after it can
        // tell what the view model's lifetime is tied to.
        QObject screen;
        // Without a context there is nothing to read from, and the caller gets null rather than an
        // empty model.
        EXPECT_EQ(screens.overview(nullptr, &screen), nullptr);
        made = screens.overview(&context, &screen);
        ASSERT_FALSE(made.isNull());
        // The screen as QObject parent deletes the model with itself. C++ ownership keeps the QML
        // engine's garbage collector from deleting it earlier, so there is one owner.
        EXPECT_EQ(made->parent(), &screen);
        EXPECT_EQ(QQmlEngine::objectOwnership(made), QQmlEngine::CppOwnership);
        // It reads the context's slices: the folders delivered in SetUp.
        EXPECT_TRUE(bed.pumpUntil([&] { return made->folderCount() == 2; }));
    }
    EXPECT_TRUE(made.isNull());  // gone with its screen
}

}  // namespace overview_screen_test
}  // namespace quillborn::ui
