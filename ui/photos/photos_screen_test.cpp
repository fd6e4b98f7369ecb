// The Photos screens offscreen: the Photos card in its notice states and
// during a pass, the settings section and the restore section, and the
// factory that hands them their view models. No QML warning may appear;
// every state leaves a screenshot.

#include "app/testing/app_test_bed.h"
#include "ui/components/screen_context.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/photos/photos_card_view_model.h"
#include "ui/photos/photos_restore_view_model.h"
#include "ui/photos/photos_screens.h"
#include "ui/photos/photos_settings_view_model.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QQmlEngine>

namespace quillborn::ui {
namespace photos_screen_test {

using app::AppTestBed;
using testing::OffscreenView;
using Kind = EngineCommand::Kind;

class PhotosScreenTest : public ::testing::Test {
protected:
    // These answers are the starting point for each test: Photos on, and a last run two hours
    // back. A test changes one by calling answerFor again for the same kind.
    void SetUp() override {
        bed.service.answerFor(Kind::getPhotosSettings,
                              response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = true}});
        bed.service.answerFor(
            Kind::getPhotosStatus,
            response::PhotosStatus{.value = PhotosStatusDTO{.totalAssets = 4321,
                                                            .footprintBytes = 7'300'000'000,
                                                            .lastRunAt = bed.clock.now().addSecs(-7200)}});
        bed.subscribe();
    }

    // The clock and the access file belong to the bed, so view models made from these options
    // share one access state with each other and with storeAccess().
    PhotosScreenOptions options() {
        return {.now = [this] { return bed.clock.now(); },
                .photoAccessFile = bed.dir.filePath(QStringLiteral("photos-authorization"))};
    }

    // A fatal assertion needs a void function and leaves only this helper; the calling test goes
    // on after a failed write.
    void storeAccess(PhotoAccessStatus status) {
        ASSERT_TRUE(platform::PhotoAuthorizationFile(options().photoAccessFile).write(status));
    }

    // Shows the card in a small window and returns the root, or null if the QML did not load,
    // which callers assert on. The card comes in as a required property, so it is set before the
    // bindings run.
    QObject* loadCard(OffscreenView& view, PhotosBackupCardViewModel& card) {
        QObject* root = view.loadInline(
            "import QtQuick\nimport se.quillborn.backup.components\nimport se.quillborn.backup.photos\n"
            "Rectangle { required property PhotosBackupCardViewModel card; width: 640; height: 600\n"
            "  color: Theme.windowBackground\n"
            "  PhotosBackupCard { x: 16; y: 16; width: parent.width - 32; viewModel: card } }",
            {{QStringLiteral("card"), QVariant::fromValue(&card)}});
        // The status arrives asynchronously; without the wait the card could be drawn before it
        // has a count.
        bed.pumpUntil([&] { return bed.manager().photos().hasStatus(); });
        view.settle();
        return root;
    }

    // As a fixture member it outlives the views and view models, which are locals of the tests and
    // hold references into it.
    AppTestBed bed;
};

TEST_F(PhotosScreenTest, TheCardShowsItsAccessNoticesAPassAndWhatItLeftBehind) {
    storeAccess(PhotoAccessStatus::denied);
    PhotosBackupCardViewModel card(bed.manager().photos(), bed.manager().activity(), bed.manager(), options());
    // Declared after the card and so destroyed before it, which keeps the bindings from outliving
    // their view model.
    OffscreenView view;
    ASSERT_NE(loadCard(view, card), nullptr);
    EXPECT_EQ(view.item(QStringLiteral("photosSubtitle"))->property("text").toString(),
              QStringLiteral("Väntar på åtkomst"));
    // Checks that a screenshot came back, not what it shows; the pixels are compared with nothing.
    EXPECT_FALSE(view.screenshot(QStringLiteral("photos_card_denied")).isEmpty());

    storeAccess(PhotoAccessStatus::limited);
    card.appear();
    view.settle();
    EXPECT_FALSE(view.screenshot(QStringLiteral("photos_card_limited")).isEmpty());

    // Access must be granted before the done state below: the card's rules let a limited access
    // hide the failure notices, and the sheet is opened from one of them.
    storeAccess(PhotoAccessStatus::authorized);
    card.appear();
    PhotosBackupStateDTO pass;
    pass.kind = PhotosBackupStateDTO::Kind::uploading;
    pass.isTransferring = true;
    pass.assetsTotal = 4321;
    pass.assetsProcessed = 1200;
    // The 310 uploaded and 890 deduplicated add up to the 1200 processed, about 28 percent of
    // 4321.
    pass.resourcesUploaded = 310;
    pass.resourcesDeduped = 890;
    bed.deliver(event::PhotosBackupStateChanged{.value = pass});
    view.settle();
    EXPECT_TRUE(view.item(QStringLiteral("photosCancel"))->isVisible());
    EXPECT_FALSE(view.screenshot(QStringLiteral("photos_card_uploading")).isEmpty());

    PhotosBackupStateDTO done;
    done.kind = PhotosBackupStateDTO::Kind::done;
    // With one escalated failure, the card's rules split these into 1 persistent, 4 - 1 = 3 plain
    // and 2 skipped.
    done.failedAssets = 4;
    done.skippedCloudOnly = 2;
    PhotosFailedAssetDTO stuck;
    stuck.localIdentifier = QStringLiteral("Resor/IMG_0042.HEIC");
    // The tags are part of the name, so a view that took it as rich text would show it bold and
    // without them.
    stuck.filename = QStringLiteral("<b>IMG_0042.HEIC</b>");
    stuck.kind = QStringLiteral("uploadFailed");
    stuck.errorDescription = QStringLiteral("Servern svarade 503");
    stuck.date = bed.clock.now();
    stuck.consecutivePasses = 3;
    done.escalatedFailures = QList<PhotosFailedAssetDTO>{stuck};
    bed.deliver(event::PhotosBackupStateChanged{.value = done});
    view.settle();
    EXPECT_FALSE(view.screenshot(QStringLiteral("photos_card_failures")).isEmpty());

    view.click(QStringLiteral("noticeAction"));
    ASSERT_TRUE(card.failedPhotosOpen());
    view.settle();
    // The sheet counts the single escalated entry, not the 4 failed assets of the pass.
    EXPECT_EQ(view.item(QStringLiteral("failedPhotosCount"))->property("text").toString(), QStringLiteral("1 bilder"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("photos_card_failed_sheet")).isEmpty());
    view.click(QStringLiteral("closeButton"));
    EXPECT_FALSE(card.failedPhotosOpen());
}

TEST_F(PhotosScreenTest, TheSwitchAsksInTheDialogAndTheSettingsAndRestoreSectionsShow) {
    PhotosBackupCardViewModel card(bed.manager().photos(), bed.manager().activity(), bed.manager(), options());
    // Default settings mean Photos off. They replace the fixture's answer before loadCard(), since
    // the card asks for its settings once it is shown.
    bed.service.answerFor(Kind::getPhotosSettings, response::PhotosSettings{.value = PhotosSettingsDTO{}});
    OffscreenView view;
    ASSERT_NE(loadCard(view, card), nullptr);
    ASSERT_FALSE(card.enabled());
    view.click(QStringLiteral("photosSwitch"));
    // This test stored no access, so the switch opens the question first, and the backup is
    // started after the user allows it.
    ASSERT_TRUE(card.access()->asking());
    view.settle();
    EXPECT_FALSE(view.screenshot(QStringLiteral("photos_access_dialog")).isEmpty());
    view.click(QStringLiteral("photoAccessAllow"));
    // The command goes out asynchronously, hence the wait; the count also shows that one click
    // sends it once.
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::startPhotosBackup) == 1; }));

    PhotosSettingsViewModel settings(bed.manager().photos(), bed.manager(), options());
    // The service still holds the off answer given above, whatever the dialog led to, so it is set
    // to on before the settings view asks.
    bed.service.answerFor(Kind::getPhotosSettings,
                          response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = true}});
    OffscreenView settingsView;
    ASSERT_NE(settingsView.loadInline(
                  "import QtQuick\nimport se.quillborn.backup.components\nimport se.quillborn.backup.photos\n"
                  "Rectangle { required property PhotosSettingsViewModel settings; width: 640; height: 520\n"
                  "  color: Theme.windowBackground\n"
                  "  PhotosSettingsSection { x: 16; y: 16; width: parent.width - 32; viewModel: settings } }",
                  {{QStringLiteral("settings"), QVariant::fromValue(&settings)}}),
              nullptr);
    // Settings and status are separate loads, so both must have arrived before the options and the
    // status line can be checked.
    bed.pumpUntil([&] { return settings.enabled() && !settings.statusLine().isEmpty(); });
    settingsView.settle();
    EXPECT_TRUE(settingsView.item(QStringLiteral("photosOptionsBlock"))->isVisible());
    EXPECT_FALSE(settingsView.screenshot(QStringLiteral("photos_settings")).isEmpty());

    // Set before the restore view exists, because the section asks for its preview when it
    // appears. The two albums hold 1162 photos together, and the total of 4321 is a field of its
    // own.
    bed.service.answerFor(Kind::getPhotosRestorePreview,
                          response::PhotosRestorePreview{
                              .value = PhotosRestorePreviewDTO{.totalAssets = 4321,
                                                               .footprintBytes = 7'300'000'000,
                                                               .albums = {{"Resor", 120}, {"<i>Familj</i>", 1042}}}});
    PhotosRestoreViewModel restore(bed.manager().photos(), bed.manager().activity(), bed.manager());
    OffscreenView restoreView;
    ASSERT_NE(restoreView.loadInline(
                  "import QtQuick\nimport se.quillborn.backup.components\nimport se.quillborn.backup.photos\n"
                  "Rectangle { required property PhotosRestoreViewModel restore; width: 640; height: 420\n"
                  "  color: Theme.windowBackground\n"
                  "  PhotosRestoreSection { x: 16; y: 16; width: parent.width - 32; height: parent.height - 32\n"
                  "    viewModel: restore } }",
                  {{QStringLiteral("restore"), QVariant::fromValue(&restore)}}),
              nullptr);
    bed.pumpUntil([&] { return restore.hasPreview(); });
    // The folder is not created: chooseFolder() asks for a local absolute path and does not look
    // at the disk.
    restore.chooseFolder(QUrl::fromLocalFile(bed.dir.filePath(QStringLiteral("Export"))));
    restoreView.settle();
    EXPECT_EQ(restoreView.item(QStringLiteral("exportFolderName"))->property("text").toString(),
              QStringLiteral("Export"));
    EXPECT_FALSE(restoreView.screenshot(QStringLiteral("photos_restore")).isEmpty());
}

TEST_F(PhotosScreenTest, TheTabsPlaceThePhotosViewsWithTheServiceClientAlone) {
    ScreenContext context(bed.manager().parts());
    // Passed as a plain QObject pointer; QML converts it to the ScreenContext that the required
    // property asks for.
    QObject* client = &context;
    OffscreenView view;
    QObject* root = view.loadInline(
        "import QtQuick\nimport QtQuick.Layouts\nimport se.quillborn.backup.components\nimport "
        "se.quillborn.backup.photos\n"
        "ColumnLayout { required property ScreenContext client; width: 640\n"
        "  signal settingsAsked\n"
        "  PhotosBackupCardScreen { context: client; Layout.fillWidth: true; onOpenSettingsRequested: settingsAsked() "
        "}\n"
        "  PhotosSettingsScreen { context: client; Layout.fillWidth: true }\n"
        "  PhotosRestoreScreen { context: client; Layout.fillWidth: true; Layout.preferredHeight: 300 } }",
        {{QStringLiteral("client"), QVariant::fromValue(client)}});
    ASSERT_NE(root, nullptr);
    EXPECT_NE(view.item(QStringLiteral("photosBackupCard")), nullptr);
    EXPECT_NE(view.item(QStringLiteral("photosSettingsSection")), nullptr);
    EXPECT_NE(view.item(QStringLiteral("photosRestoreSection")), nullptr);
    // The test never calls appear(), so the one request comes from the restore screen itself. No
    // answer is set for this kind; what counts is that it was asked.
    EXPECT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::getPhotosRestorePreview) == 1; }));
}

TEST_F(PhotosScreenTest, TheFactoryGivesEachModelToItsScreenAndMakesNoneWithoutAContext) {
    const PhotosScreens screens;
    ScreenContext context(bed.manager().parts());
    // A QPointer turns null when its object is destroyed, so the models can be tested after the
    // block without touching freed memory.
    QPointer<QObject> made[3];
    {
        // The block ends the screen's life before the last loop, and a QObject deletes its
        // children as it goes.
        QObject screen;
        EXPECT_EQ(screens.card(nullptr, &screen), nullptr);
        EXPECT_EQ(screens.settings(nullptr, &screen), nullptr);
        EXPECT_EQ(screens.restore(nullptr, &screen), nullptr);
        made[0] = screens.card(&context, &screen);
        made[1] = screens.settings(&context, &screen);
        made[2] = screens.restore(&context, &screen);
        for (const QPointer<QObject>& model : made) {
            ASSERT_FALSE(model.isNull());
            EXPECT_EQ(model->parent(), &screen);
            // An object handed to QML may otherwise be taken by the garbage collector; C++
            // ownership leaves the deletion to the parent screen.
            EXPECT_EQ(QQmlEngine::objectOwnership(model), QQmlEngine::CppOwnership);
        }
    }
    for (const QPointer<QObject>& model : made) {
        EXPECT_TRUE(model.isNull());  // gone with its screen
    }
}

}  // namespace photos_screen_test
}  // namespace quillborn::ui
