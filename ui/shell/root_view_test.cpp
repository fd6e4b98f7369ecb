// The root view offscreen: each of its five faces as the root model moves,
// the error view's retry, the sidebar's tabs, and what the tabs show of
// other screens (the Photos views, the sheet of paused and removed folders);
// a screenshot of each.

#include "app/testing/app_test_bed.h"
#include "platform/photo_authorization_file.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/testing/qt_printers.h"
#include "ui/components/theme_palette.h"
#include "ui/shell/app_view_model.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>
#include <array>
#include <functional>
#include <tuple>

namespace quillborn::ui {
namespace root_view_test {

using app::AppTestBed;
using app::authStateOf;
using testing::OffscreenView;
using Kind = EngineCommand::Kind;

class RootViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        bed.subscribe();
        ASSERT_NE(view.load(QStringLiteral("se.quillborn.backup.shell"), QStringLiteral("ContentView"),
                            {{QStringLiteral("appViewModel"), QVariant::fromValue(&viewModel)},
                             {QStringLiteral("width"), 1080},
                             {QStringLiteral("height"), 808}}),
                  nullptr);
    }

    void report(AuthStateDTO state) {
        bed.deliver(event::AuthStateChanged{.value = std::move(state)});
        view.settle();
    }

    // The screen the tab's loader holds, or null.
    QQuickItem* loadedScreen() {
        QQuickItem* loader = view.item(QStringLiteral("tabScreen"));
        return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
    }

    // The loaded screen's object name.
    QString tabScreen() {
        QQuickItem* screen = loadedScreen();
        return screen ? screen->objectName() : QString();
    }

    // Where the tab's content begins, from the left of the tab's area: the
    // loaded screen's first item, whoever gives it its margin.
    qreal contentInset() {
        QQuickItem* area = view.item(QStringLiteral("tabDetail"));
        QQuickItem* screen = loadedScreen();
        if (!area || !screen || screen->childItems().isEmpty()) {
            return -1;
        }
        return screen->childItems().first()->mapToItem(area, QPointF(0, 0)).x();
    }

    // Signed in, the guide done: the main interface at the overview.
    void showMainInterface() {
        report(authStateOf(AuthStateDTO::Kind::signedIn));
        bed.manager().setOnboardingCompleteSeen(true);
        view.settle();
    }

    // Scrolls the tab's scroll area so that the named item's top is in view.
    void scrollTo(const QString& objectName) {
        QQuickItem* item = view.item(objectName);
        QQuickItem* flickable = item;
        while (flickable && !flickable->inherits("QQuickFlickable")) {
            flickable = flickable->parentItem();
        }
        ASSERT_NE(flickable, nullptr) << objectName.toStdString();
        QQuickItem* content = qvariant_cast<QQuickItem*>(flickable->property("contentItem"));
        const double bottom = flickable->property("contentHeight").toDouble() - flickable->height();
        const double top = item->mapToItem(content, QPointF(0, 0)).y() - 12;
        flickable->setProperty("contentY", std::max(0.0, std::min(top, bottom)));
        view.settle();
    }

    // The sign-in screen fades in as it appears (half a second): a
    // screenshot waits for it to be whole.
    void waitForEntrance() {
        QQuickItem* content = view.item(QStringLiteral("signedOutContent"));
        bed.pumpUntil([&] { return content && content->opacity() == 1.0; });
    }

    // A new step of the guide fades in (a quarter of a second).
    void waitForStepFade() {
        QQuickItem* step = view.item(QStringLiteral("onboardingStep"));
        bed.pumpUntil([&] { return step && step->opacity() == 1.0; });
    }

    AppTestBed bed;
    AppViewModel viewModel{bed.manager()};
    OffscreenView view;
};

TEST_F(RootViewTest, TheFacesFollowTheSignInStateAndTheErrorViewRetries) {
    EXPECT_NE(view.item(QStringLiteral("connectingView")), nullptr);
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_connecting")).isEmpty());

    report(authStateOf(AuthStateDTO::Kind::signedOut));
    EXPECT_NE(view.item(QStringLiteral("signedOutView")), nullptr);
    waitForEntrance();
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_signed_out")).isEmpty());

    // A failed start shows its reason under the button.
    bed.service.answerFor(Kind::startSignIn, EngineResponse::failure(QStringLiteral("offline")));
    view.click(QStringLiteral("signInButton"));
    bed.pumpUntil([&] { return !viewModel.signInError().isEmpty(); });
    bed.pumpUntil([&] { return viewModel.presentation() == Presentation::SignInScreen; });
    view.settle();
    QQuickItem* reason = view.item(QStringLiteral("signInErrorText"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->property("text").toString(), viewModel.signInError());
    waitForEntrance();
    bed.pumpUntil([&] { return view.item(QStringLiteral("signInError"))->opacity() == 1.0; });
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_signed_out_error")).isEmpty());

    // The service's text is shown as it is, never as markup.
    report(authStateOf(AuthStateDTO::Kind::error, QStringLiteral("<b>token</b> revoked")));
    QQuickItem* message = view.item(QStringLiteral("errorMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("<b>token</b> revoked"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_error")).isEmpty());
    const int pings = bed.service.count(Kind::ping);
    view.click(QStringLiteral("retryButton"));
    bed.pumpUntil([&] { return bed.service.count(Kind::getAuthState) >= 1; });
    EXPECT_EQ(bed.service.count(Kind::ping), pings + 1);
}

TEST_F(RootViewTest, SignedInShowsTheGuideThenTheMainInterfaceWithItsTabs) {
    report(authStateOf(AuthStateDTO::Kind::signedIn));
    EXPECT_NE(view.item(QStringLiteral("onboardingFlow")), nullptr);
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_onboarding")).isEmpty());

    bed.manager().setOnboardingCompleteSeen(true);
    view.settle();
    EXPECT_NE(view.item(QStringLiteral("mainInterface")), nullptr);
    EXPECT_EQ(tabScreen(), QStringLiteral("overviewScreen"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_main_interface")).isEmpty());

    const std::pair<const char*, const char*> tabs[] = {{"sidebarTab_backup", "backupView"},
                                                        {"sidebarTab_restore", "restoreView"},
                                                        {"sidebarTab_settings", "settingsView"},
                                                        {"sidebarTab_dashboard", "overviewScreen"}};
    for (const auto& [tab, screen] : tabs) {
        view.click(QString::fromLatin1(tab));
        EXPECT_EQ(tabScreen(), QString::fromLatin1(screen)) << tab;
        // Every tab's content starts at the same inset beside the sidebar.
        EXPECT_EQ(contentInset(), 18.0) << tab;
    }
    view.click(QStringLiteral("sidebarTab_restore"));
    // The guide again, then done: back at the overview, whatever was selected.
    bed.manager().setOnboardingCompleteSeen(false);
    view.settle();
    bed.manager().setOnboardingCompleteSeen(true);
    view.settle();
    EXPECT_EQ(tabScreen(), QStringLiteral("overviewScreen"));
}

// Every face and tab at the window's smallest size and at a large one, in
// the light and the dark palette: a screenshot of each, and no text cut
// short.
TEST_F(RootViewTest, EveryScreenFitsItsTextsAtTheSmallestAndALargeSizeInBothPalettes) {
    QQuickItem* root = view.window()->contentItem()->childItems().value(0);
    ASSERT_NE(root, nullptr);
    const QPalette before = QGuiApplication::palette();
    // The window's minimum size (MainWindow.qml) and a large desktop's.
    const QSize sizes[] = {{1080, 730}, {1920, 1200}};
    // Shoots what `show` puts on screen in every palette and size; `from`
    // names the item whose texts must fit.
    const auto shootEverywhere = [&](const QString& name, const std::function<QQuickItem*()>& show) {
        for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
            QGuiApplication::setPalette(controlsPalette(scheme));
            // The window's own colour, as MainWindow.qml gives it.
            view.window()->setColor(themePalette(scheme).window);
            for (const QSize size : sizes) {
                view.window()->resize(size);
                root->setSize(size);
                QQuickItem* from = show();
                view.settle();
                const QString shot =
                    QStringLiteral("shell_%1_%2x%3_%4")
                        .arg(name)
                        .arg(size.width())
                        .arg(size.height())
                        .arg(scheme == ColorScheme::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
                EXPECT_FALSE(view.screenshot(shot).isEmpty());
                QStringList cut;
                testing::findItemWhere(from ? from : root, [&](QQuickItem* item) {
                    if (item->isVisible() && item->inherits("QQuickText") && item->property("truncated").toBool()) {
                        cut.append(item->property("text").toString());
                    }
                    return false;
                });
                EXPECT_TRUE(cut.isEmpty())
                    << shot.toStdString() << ": " << cut.join(QStringLiteral(" | ")).toStdString();
            }
        }
    };

    report(authStateOf(AuthStateDTO::Kind::signedOut));
    waitForEntrance();
    shootEverywhere(QStringLiteral("signed_out"), [] { return nullptr; });
    report(authStateOf(AuthStateDTO::Kind::signedIn));
    waitForStepFade();
    shootEverywhere(QStringLiteral("guide"), [] { return nullptr; });

    // Photos on without access: the no-access notice shows on the Overview,
    // in the Photos card and in the settings.
    ASSERT_TRUE(platform::PhotoAuthorizationFile(platform::PhotoAuthorizationFile::defaultPath())
                    .write(platform::PhotoAuthorizationStatus::denied));
    bed.service.answerFor(Kind::getPhotosSettings,
                          response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = true}});
    RegistrationStateDTO registration;
    registration.kind = RegistrationStateDTO::Kind::ready;
    registration.activeClient = BackupClientDTO{.id = QStringLiteral("c1"), .name = QStringLiteral("Annas dator")};
    bed.deliver(event::RegistrationStateChanged{.value = registration});
    showMainInterface();
    const std::pair<const char*, const char*> tabs[] = {{"sidebarTab_dashboard", "overview"},
                                                        {"sidebarTab_backup", "backup"},
                                                        {"sidebarTab_restore", "restore"},
                                                        {"sidebarTab_settings", "settings"}};
    for (const auto& [tab, name] : tabs) {
        const QString tabName = QString::fromLatin1(tab);
        shootEverywhere(QString::fromLatin1(name), [&] {
            view.click(tabName);
            bed.settle();
            view.settle();
            return loadedScreen();
        });
    }
    // The Photos card holds its notice: it ends above the folder list's header.
    view.click(QStringLiteral("sidebarTab_backup"));
    bed.settle();
    view.settle();
    QQuickItem* card = view.item(QStringLiteral("photosBackupCard"));
    QQuickItem* notice = view.item(QStringLiteral("photosNotice0"));
    ASSERT_NE(card, nullptr);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_LE(notice->mapToScene(QPointF(0, notice->height())).y(), card->mapToScene(QPointF(0, card->height())).y());
    EXPECT_LT(card->mapToScene(QPointF(0, card->height())).y(),
              view.item(QStringLiteral("showHidden"))->mapToScene(QPointF(0, 0)).y());
    QGuiApplication::setPalette(before);
}

TEST_F(RootViewTest, TheTabsShowThePhotosViewsAndTheSettingsOpenTheFolderSheet) {
    // Photos on, with access: the card offers its options.
    ASSERT_TRUE(platform::PhotoAuthorizationFile(platform::PhotoAuthorizationFile::defaultPath())
                    .write(platform::PhotoAuthorizationStatus::authorized));
    bed.service.answerFor(Kind::getPhotosSettings,
                          response::PhotosSettings{.value = PhotosSettingsDTO{.enabled = true}});
    bed.service.answerFor(
        Kind::getPhotosStatus,
        response::PhotosStatus{.value = PhotosStatusDTO{.totalAssets = 4321,
                                                        .footprintBytes = 7'300'000'000,
                                                        .lastRunAt = QDateTime::currentDateTimeUtc().addSecs(-7200)}});
    bed.service.answerFor(
        Kind::getPhotosRestorePreview,
        response::PhotosRestorePreview{.value = PhotosRestorePreviewDTO{.totalAssets = 4321,
                                                                        .footprintBytes = 7'300'000'000,
                                                                        .albums = {{"Resor", 120}, {"Familj", 1042}}}});
    // This computer registered: the settings show its column.
    RegistrationStateDTO registration;
    registration.kind = RegistrationStateDTO::Kind::ready;
    registration.activeClient = BackupClientDTO{.id = QStringLiteral("c1"), .name = QStringLiteral("Annas dator")};
    bed.deliver(event::RegistrationStateChanged{.value = registration});
    showMainInterface();

    // The Backup tab: the card above the tree; "Alternativ" leads to the settings.
    view.click(QStringLiteral("sidebarTab_backup"));
    ASSERT_EQ(tabScreen(), QStringLiteral("backupView"));
    QQuickItem* card = view.item(QStringLiteral("photosBackupCard"));
    ASSERT_NE(card, nullptr);
    QQuickItem* options = view.item(QStringLiteral("photosOptions"));
    ASSERT_TRUE(bed.pumpUntil([&] { return options->isVisible(); }));
    // The switch's fill fades in (80 ms) as the settings arrive.
    QQuickItem* photosSwitch = view.item(QStringLiteral("photosSwitch"));
    EXPECT_TRUE(photosSwitch->property("checked").toBool());
    QQuickItem* indicator = qvariant_cast<QQuickItem*>(photosSwitch->property("indicator"));
    bed.pumpUntil([&] { return indicator->childItems().first()->opacity() == 1.0; });
    view.settle();
    EXPECT_LT(card->mapToScene(QPointF(0, card->height())).y(),
              view.item(QStringLiteral("showHidden"))->mapToScene(QPointF(0, 0)).y());
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_backup_tab_photos")).isEmpty());
    view.click(QStringLiteral("photosOptions"));
    EXPECT_EQ(tabScreen(), QStringLiteral("settingsView"));

    // The settings page holds the Photos section between transfers and support.
    QQuickItem* section = view.item(QStringLiteral("photosSettingsSection"));
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(bed.pumpUntil([&] { return view.item(QStringLiteral("photosOptionsBlock"))->isVisible(); }));
    scrollTo(QStringLiteral("photosSettingsSection"));
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_settings_photos")).isEmpty());

    // "Pausade och borttagna mappar…" opens the sheet the Backup tab opens.
    bed.service.answerFor(Kind::listInactiveSelections, response::Selections{.value = {}});
    scrollTo(QStringLiteral("manageSelectionsButton"));
    ASSERT_TRUE(view.item(QStringLiteral("manageSelectionsButton"))->isVisible());
    view.click(QStringLiteral("manageSelectionsButton"));
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::listInactiveSelections) >= 1; }));
    view.settle();
    QQuickItem* empty = view.item(QStringLiteral("manageEmpty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_settings_manage_sheet")).isEmpty());
    view.pressKey(QStringLiteral("manageCount"), Qt::Key_Escape);
    view.settle();

    // The Restore tab's Photos mode: the Photos restore with its preview.
    view.click(QStringLiteral("sidebarTab_restore"));
    ASSERT_EQ(tabScreen(), QStringLiteral("restoreView"));
    view.click(QStringLiteral("restoreModePhotos"));
    ASSERT_NE(view.item(QStringLiteral("photosRestoreSection")), nullptr);
    ASSERT_TRUE(bed.pumpUntil([&] { return bed.service.count(Kind::getPhotosRestorePreview) >= 1; }));
    bed.settle();
    view.settle();
    EXPECT_FALSE(view.item(QStringLiteral("previewSummary"))->property("text").toString().isEmpty());
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_restore_tab_photos")).isEmpty());
}

TEST_F(RootViewTest, TheGuideHostsTheFolderTreeThePhotosCardAndTheSettingsBlocks) {
    bed.service.answerFor(Kind::listSelections, response::Selections{});
    report(authStateOf(AuthStateDTO::Kind::signedIn));
    RegistrationStateDTO ready;
    ready.kind = RegistrationStateDTO::Kind::ready;
    bed.deliver(event::RegistrationStateChanged{.value = ready});
    bed.deliver(event::SelectionsChanged{.value = {}});
    view.settle();
    // The folder step: the folder module's tree and the guide's Photos card.
    ASSERT_NE(view.item(QStringLiteral("folderStep")), nullptr);
    EXPECT_NE(view.item(QStringLiteral("guideTree")), nullptr);
    EXPECT_NE(view.item(QStringLiteral("photosCard")), nullptr);
    waitForStepFade();
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_guide_folders")).isEmpty());

    // The schedule step: the settings module's two blocks.
    bed.deliver(event::SelectionsChanged{.value = {SelectionDTO{.localPath = QStringLiteral("/home/u/A")}}});
    bed.manager().setOnboardingFoldersConfirmed(true);
    view.settle();
    ASSERT_NE(view.item(QStringLiteral("configureStep")), nullptr);
    EXPECT_NE(view.item(QStringLiteral("scheduleModePicker")), nullptr);
    EXPECT_NE(view.item(QStringLiteral("uploadSlider")), nullptr);
    waitForStepFade();
    EXPECT_FALSE(view.screenshot(QStringLiteral("shell_guide_configure")).isEmpty());
}

// Every control shown in the window that has no role or no name for a
// screen reader, described by its type and object name.
QStringList unnamedControls(QQuickWindow* window) {
    static const QList<QAccessible::Role> kInteractive{
        QAccessible::Button,   QAccessible::CheckBox,   QAccessible::RadioButton, QAccessible::Slider,
        QAccessible::ComboBox, QAccessible::PageTab,    QAccessible::PageTabList, QAccessible::Link,
        QAccessible::SpinBox,  QAccessible::ButtonMenu, QAccessible::Tree};
    QStringList unnamed;
    testing::findItemWhere(window->contentItem(), [&](QQuickItem* item) {
        QAccessibleInterface* iface = item->isVisible() ? QAccessible::queryAccessibleInterface(item) : nullptr;
        const bool control = item->inherits("QQuickControl") && item->activeFocusOnTab();
        if (!iface || (!kInteractive.contains(iface->role()) && !control)) {
            return false;
        }
        QString name = iface->text(QAccessible::Name);
        // Qt names a button after its text itself once a screen reader is
        // attached; the offscreen platform has none to attach.
        if (name.isEmpty() && item->inherits("QQuickAbstractButton")) {
            name = item->property("text").toString();
        }
        if (name.trimmed().isEmpty() || iface->role() == QAccessible::NoRole) {
            unnamed.append(QStringLiteral("%1 '%2'").arg(QString::fromLatin1(item->metaObject()->className()),
                                                         item->objectName()));
        }
        return false;
    });
    return unnamed;
}

TEST_F(RootViewTest, EveryControlOfEveryScreenHasARoleAndAName) {
    const auto check = [&](const char* screen) {
        // As when a screen reader attaches: every control makes its face.
        QAccessible::setActive(true);
        view.settle();
        EXPECT_EQ(unnamedControls(view.window()), QStringList()) << screen;
        QAccessible::setActive(false);
    };
    report(authStateOf(AuthStateDTO::Kind::signedOut));
    check("sign-in");
    report(authStateOf(AuthStateDTO::Kind::error, QStringLiteral("revoked")));
    check("error");

    bed.service.answerFor(Kind::listSelections, response::Selections{});
    report(authStateOf(AuthStateDTO::Kind::signedIn));
    RegistrationStateDTO ready;
    ready.kind = RegistrationStateDTO::Kind::ready;
    ready.activeClient = BackupClientDTO{.id = QStringLiteral("c1"), .name = QStringLiteral("Annas dator")};
    bed.deliver(event::RegistrationStateChanged{.value = ready});
    bed.deliver(event::SelectionsChanged{.value = {}});
    view.settle();
    ASSERT_NE(view.item(QStringLiteral("folderStep")), nullptr);
    check("guide: folders");
    bed.deliver(event::SelectionsChanged{.value = {SelectionDTO{.localPath = QStringLiteral("/home/u/A")}}});
    bed.manager().setOnboardingFoldersConfirmed(true);
    view.settle();
    ASSERT_NE(view.item(QStringLiteral("configureStep")), nullptr);
    check("guide: schedule");

    showMainInterface();
    const std::pair<const char*, const char*> tabs[] = {{"sidebarTab_dashboard", "overview"},
                                                        {"sidebarTab_backup", "backup"},
                                                        {"sidebarTab_restore", "restore"},
                                                        {"sidebarTab_settings", "settings"}};
    for (const auto& [tab, screen] : tabs) {
        view.click(QString::fromLatin1(tab));
        check(screen);
    }
}

TEST_F(RootViewTest, TheSidebarIsOneTabStopWhoseArrowsSwitchTabs) {
    showMainInterface();
    QQuickWindow* window = view.window();
    QQuickItem* sidebar = view.item(QStringLiteral("sidebarTabs"));
    ASSERT_NE(sidebar, nullptr);
    // The main interface starts with the keyboard on the selected tab,
    // which shows it.
    QQuickItem* overview = view.item(QStringLiteral("sidebarTab_dashboard"));
    EXPECT_EQ(window->activeFocusItem(), overview);
    EXPECT_TRUE(testing::findItemNamed(overview, QStringLiteral("sidebarFocusRing"))->isVisible());

    const std::array<std::tuple<Qt::Key, const char*, const char*>, 7> keys{{
        {Qt::Key_Down, "backup", "backupView"},
        {Qt::Key_Down, "restore", "restoreView"},
        {Qt::Key_Down, "settings", "settingsView"},
        {Qt::Key_Down, "settings", "settingsView"},
        {Qt::Key_Up, "restore", "restoreView"},
        {Qt::Key_Home, "dashboard", "overviewScreen"},
        {Qt::Key_End, "settings", "settingsView"},
    }};
    for (const auto& [key, tab, screen] : keys) {
        QTest::keyClick(window, key);
        view.settle();
        EXPECT_EQ(tabScreen(), QString::fromLatin1(screen)) << screen;
        EXPECT_EQ(window->activeFocusItem(), view.item(QStringLiteral("sidebarTab_") + QLatin1String(tab))) << screen;
    }

    // Tab goes on into the page, Shift+Tab comes back to the tabs.
    QTest::keyClick(window, Qt::Key_Tab);
    view.settle();
    QQuickItem* page = loadedScreen();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isAncestorOf(window->activeFocusItem()));
    QTest::keyClick(window, Qt::Key_Backtab, Qt::ShiftModifier);
    view.settle();
    EXPECT_EQ(window->activeFocusItem(), view.item(QStringLiteral("sidebarTab_settings")));
    EXPECT_TRUE(sidebar->isAncestorOf(window->activeFocusItem()));

    // On a low window the settings run past its foot: the page follows the
    // focus down to its last control.
    view.item(QStringLiteral("contentView"))->setHeight(360);
    view.settle();
    QQuickItem* flickable = view.item(QStringLiteral("tabScreen"));
    while (flickable && !flickable->inherits("QQuickFlickable")) {
        flickable = flickable->parentItem();
    }
    ASSERT_NE(flickable, nullptr);
    const QRectF shown = flickable->mapRectToScene(QRectF(0, 0, flickable->width(), flickable->height()));
    double lowest = 0;
    QTest::keyClick(window, Qt::Key_Tab);
    view.settle();
    for (int i = 0; i < 40 && page->isAncestorOf(window->activeFocusItem()); ++i) {
        QQuickItem* focused = window->activeFocusItem();
        const QRectF place = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
        EXPECT_TRUE(shown.contains(place)) << focused->objectName().toStdString() << " at " << place.y();
        lowest = std::max(lowest, flickable->property("contentY").toDouble());
        QTest::keyClick(window, Qt::Key_Tab);
        view.settle();
    }
    EXPECT_GT(lowest, 0.0);
}

TEST(SidebarTabTest, RawValuesAreExactAndOrdered) {
    const QList<SidebarTabInfo> tabs = sidebarTabs();
    ASSERT_EQ(tabs.size(), 4);
    EXPECT_EQ(tabs[0].label, QStringLiteral("Överblick"));
    EXPECT_EQ(tabs[3].symbol, QStringLiteral("gearshape"));
    EXPECT_EQ(sidebarTabFromRawValue(QStringLiteral("settings")), SidebarTab::Settings);
    EXPECT_EQ(sidebarTabFromRawValue(QStringLiteral("Settings")), std::nullopt);
    EXPECT_EQ(sidebarTabFromRawValue(QString()), std::nullopt);
}

}  // namespace root_view_test
}  // namespace quillborn::ui
