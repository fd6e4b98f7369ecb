// The root view offscreen: each of its five faces as the root model moves,
// the error view's retry, and the sidebar's tabs; a screenshot of each.

#include "app/testing/app_test_bed.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/shell/app_view_model.h"

#include <gtest/gtest.h>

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

    // The loaded screen's object name, as the tab's loader holds it.
    QString tabScreen() {
        QQuickItem* loader = view.item(QStringLiteral("tabScreen"));
        QQuickItem* screen = loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
        return screen ? screen->objectName() : QString();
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
    }
    view.click(QStringLiteral("sidebarTab_restore"));
    // The guide again, then done: back at the overview, whatever was selected.
    bed.manager().setOnboardingCompleteSeen(false);
    view.settle();
    bed.manager().setOnboardingCompleteSeen(true);
    view.settle();
    EXPECT_EQ(tabScreen(), QStringLiteral("overviewScreen"));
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
