// The Restore tab end to end inside the application: its view model against
// a scripted service end, and its screen offscreen, driven by clicks.

#include "app/testing/app_test_bed.h"
#include "ui/components/screen_context.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/restore/restore_tab_view_model.h"

#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

namespace quillborn::ui {
namespace restore_view_test {

using app::AppTestBed;
using testing::OffscreenView;
using Kind = EngineCommand::Kind;

constexpr char kZero[] = "00000000-0000-0000-0000-000000000000";

// A folder of nullopt makes a client that has nothing on the server to list.
BackupClientDTO client(const char* id, const char* name, std::optional<QString> folder) {
    return {QString::fromUtf8(id), QString::fromUtf8(name), std::move(folder)};
}

// A client's listing: 50 files in 7 folders below the root folder.
QList<ServerFileItemDTO> listing() {
    QList<ServerFileItemDTO> items{{"root", kZero, "Laptop", true, 0}};
    for (int f = 0; f < 7; ++f) {
        const QString folder = QStringLiteral("folder-%1").arg(f);
        items.append({folder, "root", QStringLiteral("Mapp %1").arg(f), true, 0});
        // The first folder gets 8 files and the other six get 7 each: 8 + 6 * 7 is 50. With the 7
        // folders that makes the 57 selected items the tests expect.
        for (int i = 0; i < (f < 1 ? 8 : 7); ++i) {
            // The file names repeat from folder to folder, but the ids contain the folder's id and
            // stay unique, as in "folder-2-file-3".
            items.append({QStringLiteral("%1-file-%2").arg(folder).arg(i), folder, QStringLiteral("bild %1.jpg").arg(i),
                          false, 1000 * (i + 1)});
        }
    }
    return items;
}

// Here the view model sends its commands through the real manager, and a scripted service answers
// them. The tests can therefore check the requests themselves and the events that come back.
class RestoreViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        bed.subscribe();
        bed.service.answerFor(Kind::listBackupClients,
                              response::BackupClients{.value = {client("c1", "Annas laptop", "folder-c1"),
                                                                client("c2", "Gamla datorn", std::nullopt)}});
        bed.service.answerFor(Kind::getBackupFileTree, response::BackupFileTree{.value = listing()});
        // The clients are listed before a test begins, so the chooser's entries 1 and 2 exist.
        // This request is also the first of the two counted in the last test.
        bed.finish(bed.manager().listBackupClients());
    }

    void chooseAndWait(int index) {
        viewModel.chooseClient(index);
        bed.pumpUntil([&] { return !viewModel.isLoadingTree(); });
        bed.settle();
    }

    AppTestBed bed;
    QThreadPool workers;
    // The manager is passed both for its slices and as the receiver of the commands. The bed and
    // the pool are declared earlier, so they outlive the view model that refers to them.
    RestoreTabViewModel viewModel{bed.manager().account(), bed.manager().activity(), bed.manager(), workers};
    QTemporaryDir destination;
};

TEST_F(RestoreViewTest, TheRequestCarriesTheClientItsFolderTheDestinationAndEverySelectedId) {
    EXPECT_EQ(viewModel.clientNames(), (QStringList{"Välj backup…", "Annas laptop", "Gamla datorn"}));
    chooseAndWait(1);
    // The listing is asked for by the client's server folder, not by the client's id.
    EXPECT_EQ(bed.service.commands.last(),
              EngineCommand(command::GetBackupFileTree{.sourceFolderId = QStringLiteral("folder-c1")}));
    EXPECT_EQ(viewModel.selectedText(), QStringLiteral("57 objekt valda"));
    EXPECT_FALSE(viewModel.startEnabled());  // no destination yet

    viewModel.chooseDestination(QUrl::fromLocalFile(destination.path()));
    EXPECT_TRUE(viewModel.startEnabled());
    // Row 0 is the folder itself. Taking away one file leaves 57 - 1 = 56 ids, and the folder
    // stays among them although it is now partly selected.
    viewModel.tree()->toggleNode(1);  // the first folder's first file
    viewModel.startRestore();
    bed.pumpUntil([&] { return bed.service.count(Kind::startRestore) == 1; });
    const auto& start = bed.service.commands.last().as<command::StartRestore>();
    EXPECT_EQ(start.sourceClientId, QStringLiteral("c1"));
    EXPECT_EQ(start.sourceFolderId, QStringLiteral("folder-c1"));
    EXPECT_EQ(start.destinationRoot, destination.path());
    // The ids are optional in the command, so their presence is asserted before the lines below
    // read them.
    ASSERT_TRUE(start.selectedItemIds.has_value());
    EXPECT_EQ(start.selectedItemIds->size(), 56);  // folders and files, the partial folder included
    EXPECT_TRUE(start.selectedItemIds->contains(QStringLiteral("folder-0")));
    EXPECT_FALSE(start.selectedItemIds->contains(QStringLiteral("folder-0-file-0")));
}

TEST_F(RestoreViewTest, AClientWithoutAServerFolderEmptiesTheTreeAndStopsAStaleSpinner) {
    bed.service.answerFor(Kind::getBackupFileTree, std::nullopt);  // the listing is held
    viewModel.chooseClient(1);
    // Waits until the service has the request in hand, so the next choice surely falls in the
    // middle of a load.
    bed.pumpUntil([&] { return !bed.service.heldCalls.isEmpty(); });
    EXPECT_TRUE(viewModel.isLoadingTree());
    EXPECT_EQ(viewModel.treeArea(), RestoreTabViewModel::TreeArea::Loading);

    viewModel.chooseClient(2);  // no server folder: nothing to list
    // Checked without pumping events: with no folder, loadTree runs to its end inside chooseClient
    // and does not suspend.
    EXPECT_FALSE(viewModel.isLoadingTree());
    EXPECT_EQ(viewModel.treeArea(), RestoreTabViewModel::TreeArea::NoFiles);

    // The earlier listing arrives late and is dropped.
    bed.service.reply(bed.service.heldCalls.takeFirst(), response::BackupFileTree{.value = listing()});
    bed.settle();
    // The late listing has two steps to get through, the reply and then a possible build on the
    // pool. Settling before and after this wait gives both time to reach the tree, so an empty
    // tree means the listing was dropped.
    workers.waitForDone();
    bed.settle();
    EXPECT_TRUE(viewModel.tree()->isEmpty());
    EXPECT_FALSE(viewModel.isLoadingTree());
    // Entry 0 takes the choice back. The tree is empty both before and after, so it is the missing
    // client that changes the area.
    viewModel.chooseClient(0);
    EXPECT_EQ(viewModel.treeArea(), RestoreTabViewModel::TreeArea::ChooseClient);
}

TEST_F(RestoreViewTest, ARunningBackupDisablesTheStartWithItsCaption) {
    chooseAndWait(1);
    viewModel.chooseDestination(QUrl::fromLocalFile(destination.path()));
    EXPECT_TRUE(viewModel.startEnabled());
    BackupRunStateDTO indexing;
    indexing.kind = BackupRunStateDTO::Kind::indexing;
    // The backup state arrives as an event from the service. The client, destination and selection
    // are untouched, so the backup alone turns the start off.
    bed.deliver(event::BackupStateChanged{.value = indexing});
    EXPECT_FALSE(viewModel.startEnabled());
    EXPECT_TRUE(viewModel.backupActive());
    EXPECT_EQ(viewModel.backupNotice(),
              QStringLiteral("Säkerhetskopiering pågår — du kan återställa när den är klar."));
    PhotosBackupStateDTO photos;
    photos.kind = PhotosBackupStateDTO::Kind::uploading;
    BackupRunStateDTO done;
    done.kind = BackupRunStateDTO::Kind::done;
    // The file backup is reported done before the check, which leaves the Photos pass as the one
    // reason for the start to stay disabled.
    bed.deliver(event::BackupStateChanged{.value = done});
    bed.deliver(event::PhotosBackupStateChanged{.value = photos});
    EXPECT_FALSE(viewModel.startEnabled());  // a Photos pass counts too
}

// Follows one restore through the screen: no client, a tree, a download, the result, and then a
// refused second start. Each stage builds on the state the one before it left, so the order
// matters.
TEST_F(RestoreViewTest, TheScreenStartsARestoreAndFollowsIt) {
    OffscreenView view;
    QObject* root = view.loadInline(R"(
import QtQuick
import se.quillborn.backup.restore

RestoreView { width: 820; height: 620 }
)",
                                    {{QStringLiteral("viewModel"), QVariant::fromValue(&viewModel)}});
    ASSERT_NE(root, nullptr);
    // The bed settles first so that the view model is up to date, then the view, so that its items
    // have taken over the new values.
    bed.settle();
    view.settle();
    EXPECT_EQ(view.item(QStringLiteral("treePlaceholderText"))->property("text").toString(),
              QStringLiteral("Välj en backup ovan för att se dess filer"));
    EXPECT_FALSE(view.item(QStringLiteral("startRestore"))->isEnabled());
    EXPECT_FALSE(view.screenshot(QStringLiteral("restore_tab_no_client")).isEmpty());

    chooseAndWait(1);
    view.settle();
    EXPECT_EQ(view.item(QStringLiteral("selectedCount"))->property("text").toString(),
              QStringLiteral("57 objekt valda"));

    // The folder chooser opens, and is answered as a user would.
    view.click(QStringLiteral("chooseDestination"));
    // Answers the chooser by invoking its function by name, so no system dialog has to be
    // operated. The argument is a local file URL, since chooseDestination ignores other URLs.
    QMetaObject::invokeMethod(view.item(QStringLiteral("destinationChooser")), "answer",
                              Q_ARG(QUrl, QUrl::fromLocalFile(destination.path())));
    view.settle();
    EXPECT_EQ(viewModel.destinationPath(), destination.path());
    EXPECT_TRUE(view.item(QStringLiteral("startRestore"))->isEnabled());
    EXPECT_FALSE(view.screenshot(QStringLiteral("restore_tab_tree")).isEmpty());

    view.click(QStringLiteral("startRestore"));
    bed.pumpUntil([&] { return bed.service.count(Kind::startRestore) == 1; });
    // All 57 items are sent because nothing was unticked in this test.
    EXPECT_EQ(bed.service.commands.last().as<command::StartRestore>().selectedItemIds->size(), 57);

    RestoreRunStateDTO downloading;
    downloading.kind = RestoreRunStateDTO::Kind::downloading;
    downloading.totalFiles = 50;
    downloading.downloaded = 20;
    downloading.destinationRoot = destination.path();
    // The screen changes on this event, not on the click: the view model learns of a running
    // restore from the activity slice.
    bed.deliver(event::RestoreStateChanged{.value = downloading});
    view.settle();
    EXPECT_TRUE(view.item(QStringLiteral("restorePause"))->isVisible());
    // The destination cannot be changed while a restore runs.
    EXPECT_FALSE(view.item(QStringLiteral("chooseDestination"))->isEnabled());
    EXPECT_FALSE(view.screenshot(QStringLiteral("restore_tab_downloading")).isEmpty());

    RestoreRunStateDTO done;
    done.kind = RestoreRunStateDTO::Kind::done;
    done.totalFiles = 50;
    done.downloaded = 50;
    done.durationSeconds = 7.26;
    // The warning also needs a total above 0, which the 50 files give.
    done.translationsIncomplete = true;
    bed.deliver(event::RestoreStateChanged{.value = done});
    view.settle();
    EXPECT_EQ(view.item(QStringLiteral("statusText"))->property("text").toString(),
              QStringLiteral("Klar — 50 hämtade på 7.3s"));
    EXPECT_TRUE(view.item(QStringLiteral("translationWarning"))->isVisible());
    EXPECT_FALSE(view.screenshot(QStringLiteral("restore_tab_done")).isEmpty());

    // The finished restore has enabled the button again, so the click below does send a second
    // start, and this time the service answers with a failure.
    bed.service.answerFor(Kind::startRestore,
                          EngineResponse::failure(QStringLiteral("busy"), EngineErrorCode::restoreInProgress));
    view.click(QStringLiteral("startRestore"));
    bed.pumpUntil([&] { return !viewModel.blockedMessage().isEmpty(); });
    view.settle();
    EXPECT_FALSE(view.screenshot(QStringLiteral("restore_tab_refused")).isEmpty());
    // Escape closes the alert, and closing it must also clear the view model's message. Otherwise
    // the same refusal would not count as a change the next time, and no signal would be sent.
    QTest::keyClick(view.window(), Qt::Key_Escape);
    view.settle();
    EXPECT_TRUE(viewModel.blockedMessage().isEmpty());
}

TEST_F(RestoreViewTest, TheWindowMakesTheTabFromTheServiceClient) {
    // Declared before the view, so it is destroyed after it and the screen does not outlive the
    // context it was given.
    ScreenContext context(bed.manager().parts());
    OffscreenView view;
    QObject* root = view.loadInline(R"(
import QtQuick
import se.quillborn.backup.restore

RestoreTab { width: 820; height: 620 }
)",
                                    {{QStringLiteral("context"), QVariant::fromValue<QObject*>(&context)}});
    ASSERT_NE(root, nullptr);
    // This is a view model the tab made for itself, not the fixture's, which takes no part in this
    // test.
    auto* tab = root->property("viewModel").value<RestoreTabViewModel*>();
    ASSERT_NE(tab, nullptr);
    // With the screen's root as its parent, the view model is deleted together with the screen.
    EXPECT_EQ(tab->parent(), root);
    const int asked = bed.service.count(Kind::listBackupClients);
    // The fixture's own view model adds nothing to the count, because constructing one sends no
    // request; appear does.
    EXPECT_EQ(asked, 2);  // once by the test, once as the tab came on screen
}

}  // namespace restore_view_test
}  // namespace quillborn::ui
