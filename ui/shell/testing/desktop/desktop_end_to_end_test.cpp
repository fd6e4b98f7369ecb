// The real program on a real display, against the real service and the
// storage emulator: the tray icon is there, the sign-in screen shows, the
// sign-in goes through the emulator's page, and the signed-in root view
// follows; then a folder ticked in the Backup tab is backed up and restored
// from the Restore tab. A screenshot of each step lands in the screenshot
// folder.
//
// The program is put together here exactly as its main() does
// (ShellOptions from the environment, ProcessServices, ShellApplication),
// so the test can reach into its window. The screens of later issues add
// their steps at the end of this walk.

#include "app/legacy_secrets.h"
#include "contract/branding.h"
#include "core/clock.h"
#include "core/log_file.h"
#include "platform/secret_service_store.h"
#include "ui/shell/process_services.h"
#include "ui/shell/shell_application.h"
#include "ui/shell/testing/app_driver.h"
#include "ui/shell/testing/desktop/folder_screens_walk.h"
#include "ui/shell/testing/desktop/overview_steps.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

namespace quillborn::ui {
namespace desktop_end_to_end_test {

using testing::AppDriver;

// What the service wrote to its log so far (outside a journal it keeps a
// file in the session's state folder, which this test shares).
QString serviceLog() {
    QFile file(QDir(log::programLogFolder()).filePath(QStringLiteral("QuillbornBackupDaemon.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString statusLine(QMenu& menu) {
    return menu.actions().isEmpty() ? QString() : menu.actions().first()->text();
}

// Opens the tray's menu where the icon is, saves it, and closes it again.
void screenshotTrayMenu(AppDriver& driver, const QString& step, const QString& expectedStatus) {
    QMenu& menu = driver.shell().tray().menu();
    const QRect icon = driver.shell().tray().systemTrayIcon().geometry();
    menu.popup(icon.isValid() ? icon.bottomLeft() : QPoint(100, 100));
    ASSERT_TRUE(driver.waitFor([&] { return menu.isVisible() && statusLine(menu) == expectedStatus; },
                               QStringLiteral("the tray menu saying \"%1\"").arg(expectedStatus)));
    EXPECT_FALSE(driver.screenshot(menu, step).isEmpty());
    menu.hide();
}

TEST(DesktopEndToEnd, TheTrayAndTheSignInWalkThroughTheRealService) {
    // A secret of the former layout, and one of the service's whose name
    // begins the same: the start-up wipes the first only.
    SystemClock clock;
    platform::SecretServiceStore secrets(clock, std::chrono::seconds(20));
    const QString former = Branding::bundleIdentifier();
    const QString service = Branding::daemonKeychainService();
    const QString probe = QStringLiteral("end-to-end.probe");
    ASSERT_EQ(QCoro::waitFor(secrets.add(former, probe, "old")), platform::secret_status::ok);
    ASSERT_EQ(QCoro::waitFor(secrets.add(service, probe, "keep")), platform::secret_status::ok);

    const ShellOptions options = ShellOptions::read(QApplication::arguments(), QProcessEnvironment::systemEnvironment(),
                                                    QApplication::applicationDirPath());
    ProcessServices services(options);
    ShellApplication shell(options, services.seams());
    ASSERT_EQ(shell.launch(), std::nullopt);
    AppDriver driver(shell);

    // The tray host is there and shows our icon.
    ASSERT_TRUE(driver.waitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, QStringLiteral("a tray")));
    ASSERT_TRUE(driver.waitFor(
        [&] {
            QSystemTrayIcon& icon = shell.tray().systemTrayIcon();
            return icon.isVisible() && icon.geometry().isValid();
        },
        QStringLiteral("the tray icon placed")));

    // A normal launch: the window, at the sign-in screen once the service said so.
    ASSERT_NE(driver.waitForItem(QStringLiteral("signedOutView")), nullptr);
    driver.waitForProperty(QStringLiteral("signedOutContent"), "opacity", 1.0);
    EXPECT_FALSE(driver.screenshot(QStringLiteral("signed_out")).isEmpty());
    screenshotTrayMenu(driver, QStringLiteral("tray_menu_signed_out"), QStringLiteral("Inte inloggad"));

    // Through the emulator's sign-in page (the stand-in browser follows it).
    driver.click(QStringLiteral("signInButton"));
    ASSERT_TRUE(driver.waitFor(
        [&] {
            const Presentation now = shell.appViewModel().presentation();
            return now == Presentation::Onboarding || now == Presentation::MainInterface;
        },
        QStringLiteral("signed in")));
    EXPECT_EQ(shell.appViewModel().authState(), AuthState::SignedIn);
    // The follow-ups register this computer.
    ASSERT_TRUE(driver.waitFor(
        [&] { return shell.daemon().account().registrationKind() == app::AccountState::RegistrationKind::Ready; },
        QStringLiteral("this computer registered")));
    EXPECT_FALSE(driver.screenshot(QStringLiteral("signed_in")).isEmpty());

    EXPECT_EQ(services.preferences().boolean(app::LegacySecrets::kCleanedUpKey), true);
    EXPECT_EQ(QCoro::waitFor(secrets.read(former, probe)).status, platform::secret_status::itemNotFound);
    EXPECT_EQ(QCoro::waitFor(secrets.read(service, probe)).status, platform::secret_status::ok);
    QCoro::waitFor(secrets.remove(service, probe));

    // The guide is its own module's walk; done with it, the main interface.
    shell.daemon().setOnboardingCompleteSeen(true);
    ASSERT_NE(driver.waitForItem(QStringLiteral("mainInterface")), nullptr);
    EXPECT_FALSE(driver.screenshot(QStringLiteral("main_interface")).isEmpty());
    screenshotTrayMenu(driver, QStringLiteral("tray_menu_signed_in"), QStringLiteral("Redo"));

    // A folder backed up from the Backup tab and restored from the Restore tab; the Overview then
    // shows the done state and the run in its history.
    testing::backUpAndRestoreASampleFolder(driver);
    testing::checkOverviewAfterBackup(driver);
    // Photos on over a small photo folder: the pass fills the Photos card.
    testing::backUpPhotos(driver, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));

    // The settings: a daily schedule and the smallest upload cap, which the
    // service takes and reports.
    driver.click(QStringLiteral("sidebarTab_settings"));
    ASSERT_NE(driver.waitForItem(QStringLiteral("settingsView")), nullptr);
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
        [] {
            const QString log = serviceLog();
            return log.contains(QStringLiteral("Schedule set to daily, hour="))
                   && log.contains(QStringLiteral("Upload speed limit cached at 100000 B/s"));
        },
        QStringLiteral("the service reporting the new schedule and upload cap")));
    EXPECT_EQ(shell.daemon().settings().uploadSpeedLimitBps(), 800000);
    EXPECT_FALSE(driver.screenshot(QStringLiteral("settings")).isEmpty());
}

}  // namespace desktop_end_to_end_test
}  // namespace quillborn::ui
