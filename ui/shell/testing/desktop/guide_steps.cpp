#include "ui/shell/testing/desktop/guide_steps.h"

#include "app/daemon_manager.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/shell/testing/desktop/folder_screens_walk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickWindow>

namespace quillborn::ui::testing {

namespace {

// A new step fades in; a screenshot waits for it to be whole.
QString screenshotStep(AppDriver& driver, const QString& step) {
    driver.waitForProperty(QStringLiteral("onboardingStep"), "opacity", 1.0);
    return driver.screenshot(step);
}

void registerStep(AppDriver& driver) {
    ASSERT_NE(driver.waitForItem(QStringLiteral("onboardingFlow")), nullptr);
    EXPECT_FALSE(screenshotStep(driver, QStringLiteral("guide_register")).isEmpty());
    ASSERT_TRUE(driver.waitFor(
        [&] {
            return driver.shell().daemon().account().registrationKind() == app::AccountState::RegistrationKind::Ready;
        },
        QStringLiteral("this computer registered")));
}

// The name on the row the tree's keys act on.
QString keyRowName(QQuickItem* tree) {
    const int row = tree->property("keyRow").toInt();
    QQuickItem* shown = findItemWhere(tree, [&](QQuickItem* item) {
        return item->isVisible() && item->property("isFolder").isValid() && item->property("row").toInt() == row;
    });
    return shown ? shown->property("name").toString() : QString();
}

// The guide is walked with the keyboard alone, as a user without a mouse
// (or with a screen reader) walks it.
void folderStep(AppDriver& driver, const QString& sampleName) {
    app::DaemonManager& daemon = driver.shell().daemon();
    ASSERT_NE(driver.waitForItem(QStringLiteral("folderStep")), nullptr);
    QQuickItem* tree = driver.waitForItem(QStringLiteral("guideTree"));
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(waitForCheckOfRow(driver, sampleName), nullptr);
    ASSERT_TRUE(driver.tabTo(QStringLiteral("guideTree")));
    // More rows than a fresh home shows: a longer walk has missed the row.
    constexpr int kMostRows = 40;
    for (int row = 0; row < kMostRows && keyRowName(tree) != sampleName; ++row) {
        driver.press(Qt::Key_Down);
    }
    ASSERT_EQ(keyRowName(tree), sampleName);
    driver.press(Qt::Key_Space);
    ASSERT_TRUE(driver.waitForProperty(QStringLiteral("choiceCount"), "text", QStringLiteral("1 objekt valda")));
    EXPECT_TRUE(daemon.selections().selections().items().isEmpty());  // staged only

    // Photos on: nobody was asked yet, so the access question comes first,
    // with the keyboard on "Tillåt".
    ASSERT_TRUE(driver.tabTo(QStringLiteral("photosSwitch")));
    driver.press(Qt::Key_Space);
    ASSERT_TRUE(driver.waitFor([&] { return isShown(driver, QStringLiteral("photoAccessAllow")); },
                               QStringLiteral("the photo access question")));
    EXPECT_FALSE(screenshotStep(driver, QStringLiteral("guide_photos_access")).isEmpty());
    ASSERT_TRUE(driver.waitFor(
        [&] { return driver.window()->activeFocusItem() == driver.item(QStringLiteral("photoAccessAllow")); },
        QStringLiteral("the keyboard on \"Tillåt\"")));
    driver.press(Qt::Key_Return);
    ASSERT_TRUE(driver.waitFor(
        [&] {
            const std::optional<PhotosSettingsDTO>& settings = daemon.photos().settings();
            return settings && settings->enabled && isShown(driver, QStringLiteral("choicePhotos"))
                   && !isShown(driver, QStringLiteral("photoAccessAllow"));
        },
        QStringLiteral("Photos on")));
    EXPECT_FALSE(isShown(driver, QStringLiteral("photosAccessNotice")));
    EXPECT_FALSE(screenshotStep(driver, QStringLiteral("guide_folders")).isEmpty());

    // Back on the switch; Return there is the step's "Fortsätt".
    driver.press(Qt::Key_Return);
    ASSERT_NE(driver.waitForItem(QStringLiteral("configureStep")), nullptr);
    ASSERT_EQ(daemon.selections().selections().items().size(), 1);
    EXPECT_EQ(daemon.selections().selections().items().first().localPath, QDir::home().filePath(sampleName));
}

void configureStep(AppDriver& driver, const std::function<QString()>& serviceLog) {
    // The step starts on its first control, the schedule.
    ASSERT_TRUE(driver.tabTo(QStringLiteral("scheduleModePicker")));
    driver.press(Qt::Key_Down);  // Dagligen
    ASSERT_NE(driver.waitForItem(QStringLiteral("scheduleHourPicker")), nullptr);
    // The upload cap to its lowest step, one key at a time.
    ASSERT_TRUE(driver.tabTo(QStringLiteral("uploadSlider")));
    QQuickItem* slider = driver.item(QStringLiteral("uploadSlider"));
    constexpr int kMostSteps = 200;
    for (int step = 0; step < kMostSteps && slider->property("value").toDouble() > 0; ++step) {
        driver.press(Qt::Key_Left);
    }
    ASSERT_TRUE(driver.waitForProperty(QStringLiteral("uploadLimitLabel"), "text", QStringLiteral("800 Kb/s")));
    ASSERT_TRUE(driver.waitFor(
        [&] {
            const QString log = serviceLog();
            return log.contains(QStringLiteral("Schedule set to daily, hour="))
                   && log.contains(QStringLiteral("Upload speed limit cached at 100000 B/s"));
        },
        QStringLiteral("the service reporting the new schedule and upload cap")));
    EXPECT_FALSE(screenshotStep(driver, QStringLiteral("guide_configure")).isEmpty());
    // Return on the slider is the step's "Klar".
    driver.press(Qt::Key_Return);
}

void completeStep(AppDriver& driver) {
    ASSERT_NE(driver.waitForItem(QStringLiteral("completeStep")), nullptr);
    EXPECT_FALSE(screenshotStep(driver, QStringLiteral("guide_complete")).isEmpty());
    ASSERT_TRUE(driver.tabTo(QStringLiteral("backUpNowButton")));
    driver.press(Qt::Key_Return);
    ASSERT_NE(driver.waitForItem(QStringLiteral("mainInterface")), nullptr);
    EXPECT_TRUE(driver.shell().daemon().settings().preferences().onboardingCompleteSeen);
    EXPECT_TRUE(driver.shell().daemon().settings().preferences().backupAutomationArmed);
}

}  // namespace

void walkTheGuide(AppDriver& driver, const QString& sampleName, const std::function<QString()>& serviceLog) {
    for (const auto& step : std::initializer_list<std::function<void()>>{
             [&] { registerStep(driver); },
             [&] { folderStep(driver, sampleName); },
             [&] { configureStep(driver, serviceLog); },
             [&] { completeStep(driver); },
         }) {
        step();
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

}  // namespace quillborn::ui::testing
