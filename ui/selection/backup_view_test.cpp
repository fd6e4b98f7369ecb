// The Backup tab end to end inside the application: its view model against a
// scripted service end, and its screen offscreen, driven by mouse clicks.

#include "app/testing/app_test_bed.h"
#include "ui/components/screen_context.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/selection/backup_tab_view_model.h"
#include "ui/selection/testing/local_tree_fixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickWindow>
#include <QTest>

namespace quillborn::ui {
namespace backup_view_test {

using app::AppTestBed;
using testing::LocalTreeFixture;
using testing::OffscreenView;
using testing::selectionsOf;
using Kind = EngineCommand::Kind;

// Searches depth first and returns the first match, or nullptr when there is none. The scope item
// itself isn't tested, only what lies below it.
QQuickItem* findIn(QQuickItem* scope, const std::function<bool(QQuickItem*)>& match) {
    for (QQuickItem* child : scope->childItems()) {
        if (match(child)) {
            return child;
        }
        if (QQuickItem* found = findIn(child, match)) {
            return found;
        }
    }
    return nullptr;
}

// Puts a real view model and a real screen between a scripted service and a folder tree on disk. A
// test scripts the answers, shows the tab, acts by mouse or by delivered events, and then checks
// the commands sent and the items on screen.
class BackupViewTest : public ::testing::Test {
protected:
    // The service starts with nothing selected; tests that need a held folder script the answers
    // again and refresh before showing the tab.
    void SetUp() override {
        documents = files.make("Documents/");
        files.make("Documents/letter.pdf", 1200);
        files.make("Pictures/");
        files.make(".cache/");
        files.make("notes.txt", 42);
        bed.subscribe();
        serviceAnswers(QStringList{});
    }

    // Sets what the service holds from now on. The answers are fixed and don't follow the
    // commands: an add returns `held` whatever folder was added. A test that confirms a change
    // therefore has to script the outcome before it clicks. Inactive folders are reset to none as
    // well.
    void serviceAnswers(const QStringList& held) {
        const QList<SelectionDTO> list = selectionsOf(held);
        bed.service.answerFor(Kind::listSelections, response::Selections{.value = list});
        bed.service.answerFor(Kind::addSelection, response::Selections{.value = list});
        bed.service.answerFor(Kind::removeSelection, response::Selections{.value = list});
        bed.service.answerFor(Kind::listInactiveSelections, response::Selections{});
    }

    // Loads the tab, as the window shows it, and waits for the home folder.
    QQuickItem* showTab(OffscreenView& view) {
        QObject* root = view.loadInline(R"(
import QtQuick
import se.quillborn.backup.selection

BackupView { width: 820; height: 620 }
)",
                                        {{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)},
                                         {QStringLiteral("context"), QVariant::fromValue<QObject*>(&context)}});
        // ASSERT_NE can't be used in a function that returns a value, so the callers assert on the
        // returned item.
        EXPECT_NE(root, nullptr);
        // The order follows the data: first the tree and staging finish their background work,
        // then the application handles what came of it, and last the screen catches up.
        files.waitIdle(*viewModel.treeModel(), *viewModel.staging());
        bed.settle();
        view.settle();
        return qobject_cast<QQuickItem*>(root);
    }

    // The check mark of the row named `name`.
    void clickCheckOf(OffscreenView& view, const QString& name) {
        // Rows share their object names, so the row is picked out by its visible text.
        QQuickItem* label = findIn(view.window()->contentItem(), [&](QQuickItem* item) {
            return item->objectName() == QLatin1String("treeRowName") && item->property("text").toString() == name;
        });
        // An ASSERT in a helper leaves the helper only; the calling test goes on and fails at its
        // next check.
        ASSERT_NE(label, nullptr) << name.toStdString();
        // Searched from the label's parent, so that the check mark found belongs to the same row
        // and not to the first row of the tree.
        QQuickItem* check = findIn(
            label->parentItem(), [](QQuickItem* item) { return item->objectName() == QLatin1String("treeRowCheck"); });
        ASSERT_NE(check, nullptr);
        // The click is given in window coordinates, while the item knows its own size and position
        // relative to its parent, hence the mapping of its centre to the scene.
        const QPointF centre = check->mapToScene(QPointF(check->width() / 2, check->height() / 2));
        QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        view.settle();
    }

    // An item that doesn't exist counts as not shown, so a check for absence passes whether the
    // screen hides the item or doesn't create it.
    bool isShown(OffscreenView& view, const QString& objectName) {
        QQuickItem* item = view.item(objectName);
        return item && item->isVisible();
    }

    // The order of these members matters: context and viewModel are built from bed and files, so
    // those must come first and are destroyed last. Each test's OffscreenView is a local, so the
    // screen goes before the view model it shows.
    AppTestBed bed;
    LocalTreeFixture files;
    ScreenContext context{bed.manager().parts()};
    // The manager is passed twice because it serves as both the selection commands and the run
    // commands.
    BackupTabViewModel viewModel{bed.manager().selections(),
                                 bed.manager().activity(),
                                 bed.manager().photos(),
                                 bed.manager(),
                                 bed.manager(),
                                 files.options()};
    QString documents;
};

// Follows one tick from the click to the service and back: staged at first, then sent on Confirm,
// then shown as part of the selection.
TEST_F(BackupViewTest, ATickConfirmedReachesTheServiceAndTheBarGoes) {
    OffscreenView view;
    ASSERT_NE(showTab(view), nullptr);
    EXPECT_EQ(view.item(QStringLiteral("selectionCount"))->property("text").toString(),
              QStringLiteral("0 objekt valda"));
    // Without folders or Photos there is nothing to start.
    EXPECT_FALSE(view.item(QStringLiteral("startBackup"))->isEnabled());
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_backup_tab_empty")).isEmpty());

    clickCheckOf(view, QStringLiteral("Documents"));
    files.waitIdle(*viewModel.treeModel(), *viewModel.staging());
    view.settle();
    // The tick is held back until it is confirmed, so the bar counts it while the service's
    // selection is still empty.
    EXPECT_EQ(view.item(QStringLiteral("stagedCount"))->property("text").toString(),
              QStringLiteral("1 ändring(ar) ej sparade"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_backup_tab_staged")).isEmpty());

    // Scripted before the click, because the commit takes its result from these answers; with the
    // old ones the service would still report an empty selection.
    serviceAnswers({documents});
    // Showing the tab may have sent commands already; the mark leaves them out of the comparison.
    const qsizetype before = bed.service.commands.size();
    view.click(QStringLiteral("confirmButton"));
    bed.pumpUntil([&] { return !viewModel.staging()->isCommitting(); });
    bed.settle();
    view.settle();
    const QList<EngineCommand> sent = bed.service.commands.mid(before);
    // Guards the two index reads below. It asks for at least 2, so further commands after these
    // don't fail the test.
    ASSERT_GE(sent.size(), 2);
    // The folder is added first and the selection fetched after that, so the list that comes back
    // includes the new folder.
    EXPECT_EQ(sent[0], EngineCommand(command::AddSelection{.localPath = documents,
                                                           .bookmarkData = LocalTreeFixture::bookmarkOf(documents)}));
    EXPECT_EQ(sent[1], EngineCommand(command::ListSelections{}));
    // The new selection equals the ticks, so nothing is pending and the bar goes.
    EXPECT_FALSE(isShown(view, QStringLiteral("stagedCount")));
    EXPECT_EQ(view.item(QStringLiteral("selectionCount"))->property("text").toString(),
              QStringLiteral("1 objekt valda"));
    EXPECT_TRUE(view.item(QStringLiteral("startBackup"))->isEnabled());
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_backup_tab_confirmed")).isEmpty());
}

// Covers both alerts in one session: a refused start, then a refused folder.
TEST_F(BackupViewTest, RefusalsOpenTheirAlertsWithTheServicesWords) {
    serviceAnswers({documents});
    // A folder must be held before the tab opens, or the start button would be disabled and the
    // click would do nothing.
    bed.finish(bed.manager().refreshSelections());
    OffscreenView view;
    ASSERT_NE(showTab(view), nullptr);

    // The message "busy" must not reach the user: the text expected below is the app's own wording
    // for the error code.
    bed.service.answerFor(Kind::startBackup,
                          EngineResponse::failure(QStringLiteral("busy"), EngineErrorCode::restoreInProgress));
    view.click(QStringLiteral("startBackup"));
    bed.pumpUntil([&] { return !viewModel.blockedMessage().isEmpty(); });
    view.settle();
    EXPECT_EQ(view.item(QStringLiteral("runLockMessage"))->property("text").toString(),
              QStringLiteral("En återställning pågår. Vänta tills den är klar och försök igen."));
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_backup_tab_refused_start")).isEmpty());
    QTest::keyClick(view.window(), Qt::Key_Escape);  // as OK does
    view.settle();
    // Closing the alert has to clear the message in the view model too, not just hide the dialog.
    EXPECT_TRUE(viewModel.blockedMessage().isEmpty());

    // A refused folder is unticked after the commit and explained.
    bed.service.answerFor(Kind::addSelection,
                          EngineResponse::failure(QStringLiteral("busy"), EngineErrorCode::restoreInProgress));
    clickCheckOf(view, QStringLiteral("Pictures"));
    files.waitIdle(*viewModel.treeModel(), *viewModel.staging());
    view.click(QStringLiteral("confirmButton"));
    // Waits for both the end of the commit and the error, so the checks below don't depend on
    // which of them comes first.
    bed.pumpUntil([&] { return !viewModel.staging()->isCommitting() && !viewModel.selectionError().isEmpty(); });
    view.settle();
    EXPECT_EQ(viewModel.selectionError(),
              QStringLiteral("En återställning pågår. Vänta tills den är klar och försök igen."));
    // The refused tick is taken back and not left staged, so the tab shows what the service holds
    // and no change is pending.
    EXPECT_FALSE(viewModel.staging()->selectedPaths().contains(files.pathOf("Pictures")));
    EXPECT_EQ(viewModel.staging()->pendingChangeCount(), 0);
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_backup_tab_refused_folder")).isEmpty());
}

// Takes a backup from work in progress to its end while a restore starts, and checks which
// controls each state offers.
TEST_F(BackupViewTest, ARunningBackupShowsItsProgressPauseAndCancel) {
    serviceAnswers({documents});
    bed.finish(bed.manager().refreshSelections());
    OffscreenView view;
    ASSERT_NE(showTab(view), nullptr);

    BackupRunStateDTO working;
    working.kind = BackupRunStateDTO::Kind::working;
    working.totalEvents = 40;
    working.succeeded = 12;
    working.failed = 1;
    // Delivered as an event from the service, the way a run's progress reaches the application,
    // and not set on the view model.
    bed.deliver(event::BackupStateChanged{.value = working});
    view.settle();
    EXPECT_TRUE(isShown(view, QStringLiteral("backupPause")));
    EXPECT_TRUE(isShown(view, QStringLiteral("backupCancel")));
    EXPECT_FALSE(view.item(QStringLiteral("startBackup"))->isEnabled());
    // 40 in total less 12 done and 1 failed leaves 27.
    EXPECT_EQ(view.item(QStringLiteral("runStatusCounts"))->property("text").toString(),
              QStringLiteral("27 kvar · 12 klara · 1 misslyckade"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_backup_tab_working")).isEmpty());

    view.click(QStringLiteral("backupPause"));
    bed.pumpUntil([&] { return bed.service.count(Kind::pauseBackup) == 1; });
    // kPauseSeconds is 30 * 60, so 1800 seconds go out with the command.
    EXPECT_EQ(bed.service.commands.last(), EngineCommand(command::PauseBackup{.durationSeconds = 1800}));
    view.click(QStringLiteral("backupCancel"));
    bed.pumpUntil([&] { return bed.service.count(Kind::cancelBackup) == 1; });

    // The backup is finished and a folder is held, so the restore is the one thing left that can
    // disable the start button below.
    RestoreRunStateDTO restoring;
    restoring.kind = RestoreRunStateDTO::Kind::downloading;
    BackupRunStateDTO done;
    done.kind = BackupRunStateDTO::Kind::done;
    done.totalEvents = 12;
    done.succeeded = 12;
    done.durationSeconds = 3.4;
    bed.deliver(event::BackupStateChanged{.value = done});
    bed.deliver(event::RestoreStateChanged{.value = restoring});
    view.settle();
    EXPECT_TRUE(isShown(view, QStringLiteral("restoreNotice")));
    EXPECT_FALSE(view.item(QStringLiteral("startBackup"))->isEnabled());
    // The outcome of the backup stays on screen next to the restore notice; a restore doesn't
    // replace it.
    EXPECT_EQ(view.item(QStringLiteral("statusText"))->property("text").toString(),
              QStringLiteral("Klar — 12 objekt på 3.4s"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_backup_tab_done_while_restoring")).isEmpty());
}

// One of the two unreachable folders is in the service's selection and the other is not; the
// banner is expected to count both.
TEST_F(BackupViewTest, TheBannerListsUnreachableFoldersUntilHidden) {
    serviceAnswers({documents, "/media/anna/Disk/Photos"});
    bed.finish(bed.manager().refreshSelections());
    bed.deliver(event::SelectionsNeedReauthorization{
        .localPaths = {QStringLiteral("/media/anna/Disk/Photos"), QStringLiteral("/mnt/share/Projects")},
        .replace = true});
    OffscreenView view;
    ASSERT_NE(showTab(view), nullptr);
    EXPECT_TRUE(isShown(view, QStringLiteral("reauthorizationBanner")));
    EXPECT_EQ(view.item(QStringLiteral("reauthorizationHeader"))->property("text").toString(),
              QStringLiteral("2 backup-mappar kunde inte nås"));
    // The banner's box holds its rows (the tree under it must not show through).
    QQuickItem* banner = view.item(QStringLiteral("reauthorizationBanner"));
    QList<QQuickItem*> paths;
    // The callback returns false for every item, so the search doesn't stop at the first path but
    // goes on through the banner while the matches are collected. The contains check keeps an item
    // met twice from being counted twice.
    testing::findItemWhere(banner, [&](QQuickItem* item) {
        if (item->objectName() == QLatin1String("reauthorizationPath") && !paths.contains(item)) {
            paths.append(item);
        }
        return false;
    });
    ASSERT_EQ(paths.size(), 2);
    for (QQuickItem* path : paths) {
        // The rows lie deeper in the banner, so their rectangles are mapped to its coordinates
        // before the comparison. A row whose bottom edge lies past the banner's height would be
        // drawn over the tree.
        const QRectF inBanner = path->mapRectToItem(banner, path->boundingRect());
        EXPECT_LE(inBanner.bottom(), banner->height()) << path->property("text").toString().toStdString();
    }
    EXPECT_FALSE(view.screenshot(QStringLiteral("selection_backup_tab_banner")).isEmpty());

    // Granting access again with the folder chosen: it is added with a bookmark.
    viewModel.reauthorization()->reauthorize(QUrl::fromLocalFile(QStringLiteral("/mnt/share/Projects")));
    bed.pumpUntil([&] { return bed.service.count(Kind::addSelection) == 1; });
    // The new bookmark goes out with an ordinary add for the same path; there is no separate
    // command for granting access again.
    EXPECT_EQ(bed.service.commands.last(),
              EngineCommand(command::AddSelection{
                  .localPath = QStringLiteral("/mnt/share/Projects"),
                  .bookmarkData = LocalTreeFixture::bookmarkOf(QStringLiteral("/mnt/share/Projects"))}));

    // Hiding is a click in the screen: the service is not asked, and the banner goes although a
    // folder is still unreachable.
    view.click(QStringLiteral("reauthorizationHide"));
    EXPECT_FALSE(isShown(view, QStringLiteral("reauthorizationBanner")));
}

// The sheet needs the context handed on by the screen that opens it, so the test compares the
// pointer itself and not just that one is set.
TEST_F(BackupViewTest, TheSheetOfPausedAndRemovedFoldersGetsTheScreensContext) {
    // Replaces the empty answer from SetUp. It stays scripted, so if the tab asks again when
    // shown, it gets the same folder and the button remains.
    bed.service.answerFor(Kind::listInactiveSelections, response::Selections{.value = selectionsOf({documents})});
    bed.finish(bed.manager().listInactiveSelections());
    OffscreenView view;
    QQuickItem* root = showTab(view);
    ASSERT_NE(root, nullptr);
    // The button is expected because one folder is inactive; without it the click below would have
    // no target.
    ASSERT_TRUE(isShown(view, QStringLiteral("manageButton")));

    view.click(QStringLiteral("manageButton"));
    view.settle();
    // Looked up by name among the QObject children of the root, not among the visual items as the
    // tree rows are.
    auto* sheet = root->findChild<QObject*>(QStringLiteral("manageSelectionsSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->property("context").value<QObject*>(), &context);
    EXPECT_TRUE(sheet->property("visible").toBool());
}

// Loads BackupTab instead of BackupView and passes a context but no view model, so the component
// has to make its own. The fixture's viewModel plays no part here.
TEST_F(BackupViewTest, TheWindowMakesTheTabFromTheServiceClient) {
    OffscreenView view;
    QObject* root = view.loadInline(R"(
import QtQuick
import se.quillborn.backup.selection

BackupTab { width: 820; height: 620 }
)",
                                    {{QStringLiteral("context"), QVariant::fromValue<QObject*>(&context)}});
    ASSERT_NE(root, nullptr);
    auto* tab = root->property("viewModel").value<BackupTabViewModel*>();
    ASSERT_NE(tab, nullptr);
    // The root as parent ties the view model's lifetime to the tab: it is destroyed together with
    // it.
    EXPECT_EQ(tab->parent(), root);
    // This tree isn't built from the fixture's options, so the test waits on the model itself.
    // Asking for a root as well as idleness matters, since a tree that hasn't started could also
    // be idle.
    bed.pumpUntil([&] { return tab->treeModel()->rootCount() > 0 && tab->treeModel()->isIdle(); });
    // The path is cleaned before comparing, so that a trailing slash or doubled separator in the
    // home path doesn't fail the test.
    EXPECT_EQ(tab->treeModel()->rootPaths().first(), QDir::cleanPath(QDir::homePath()));
}

}  // namespace backup_view_test
}  // namespace quillborn::ui
