#include "ui/shell/testing/desktop/guide_steps.h"

#include "app/daemon_manager.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/shell/testing/desktop/folder_screens_walk.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QQuickWindow>
#include <QTest>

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

void folderStep(AppDriver& driver, const QString& sampleName) {
    app::DaemonManager& daemon = driver.shell().daemon();
    ASSERT_NE(driver.waitForItem(QStringLiteral("folderStep")), nullptr);
    ASSERT_NE(driver.waitForItem(QStringLiteral("guideTree")), nullptr);
    QQuickItem* check = waitForCheckOfRow(driver, sampleName);
    ASSERT_NE(check, nullptr);
    clickItem(driver.window(), check);
    ASSERT_TRUE(driver.waitForProperty(QStringLiteral("choiceCount"), "text", QStringLiteral("1 objekt valda")));
    EXPECT_TRUE(daemon.daemonSelections().isEmpty());  // staged only

    // Photos on: nobody was asked yet, so the access question comes first.
    driver.click(QStringLiteral("photosSwitch"));
    ASSERT_TRUE(driver.waitFor([&] { return isShown(driver, QStringLiteral("photoAccessAllow")); },
                               QStringLiteral("the photo access question")));
    EXPECT_FALSE(screenshotStep(driver, QStringLiteral("guide_photos_access")).isEmpty());
    driver.click(QStringLiteral("photoAccessAllow"));
    ASSERT_TRUE(driver.waitFor(
        [&] {
            const std::optional<PhotosSettingsDTO>& settings = daemon.daemonPhotosSettings();
            return settings && settings->enabled && isShown(driver, QStringLiteral("choicePhotos"))
                   && !isShown(driver, QStringLiteral("photoAccessAllow"));
        },
        QStringLiteral("Photos on")));
    EXPECT_FALSE(isShown(driver, QStringLiteral("photosAccessNotice")));
    EXPECT_FALSE(screenshotStep(driver, QStringLiteral("guide_folders")).isEmpty());

    driver.click(QStringLiteral("continueButton"));
    ASSERT_NE(driver.waitForItem(QStringLiteral("configureStep")), nullptr);
    ASSERT_EQ(daemon.daemonSelections().size(), 1);
    EXPECT_EQ(daemon.daemonSelections().first().localPath, QDir::home().filePath(sampleName));
}

void configureStep(AppDriver& driver, const std::function<QString()>& serviceLog) {
    QQuickItem* mode = driver.waitForItem(QStringLiteral("scheduleModePicker"));
    ASSERT_NE(mode, nullptr);
    mode->forceActiveFocus();
    QTest::keyClick(driver.window(), Qt::Key_Down);  // Dagligen
    ASSERT_NE(driver.waitForItem(QStringLiteral("scheduleHourPicker")), nullptr);
    QQuickItem* slider = driver.waitForItem(QStringLiteral("uploadSlider"));
    ASSERT_NE(slider, nullptr);
    const QPointF leftEnd = slider->mapToScene(QPointF(slider->width() * 0.002, slider->height() / 2));
    QTest::mouseClick(driver.window(), Qt::LeftButton, Qt::NoModifier, leftEnd.toPoint());
    ASSERT_TRUE(driver.waitForProperty(QStringLiteral("uploadLimitLabel"), "text", QStringLiteral("800 Kb/s")));
    ASSERT_TRUE(driver.waitFor(
        [&] {
            const QString log = serviceLog();
            return log.contains(QStringLiteral("Schedule set to daily, hour="))
                   && log.contains(QStringLiteral("Upload speed limit cached at 100000 B/s"));
        },
        QStringLiteral("the service reporting the new schedule and upload cap")));
    EXPECT_FALSE(screenshotStep(driver, QStringLiteral("guide_configure")).isEmpty());
    driver.click(QStringLiteral("doneButton"));
}

void completeStep(AppDriver& driver) {
    ASSERT_NE(driver.waitForItem(QStringLiteral("completeStep")), nullptr);
    EXPECT_FALSE(screenshotStep(driver, QStringLiteral("guide_complete")).isEmpty());
    driver.click(QStringLiteral("backUpNowButton"));
    ASSERT_NE(driver.waitForItem(QStringLiteral("mainInterface")), nullptr);
    EXPECT_TRUE(driver.shell().daemon().preferences().onboardingCompleteSeen);
    EXPECT_TRUE(driver.shell().daemon().preferences().backupAutomationArmed);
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
