// The real program on a real display, against the real service and the
// storage emulator, as a new user's first run in a fresh home folder: the
// tray icon is there, the sign-in screen shows, the sign-in goes through the
// emulator's page, and the first-run guide registers this computer, takes a
// tick on a sample folder, Photos over a small photo folder and a daily
// schedule, and starts the first backup. The Overview then shows the done
// state and the server holds every file of the sample with the same
// SHA-256. The walk goes on through the tabs: a second folder ticked in the
// Backup tab and backed up, a restore from the Restore tab into a fresh
// folder, the Photos card, the settings; last, the service killed under the
// running program and started again by it. A screenshot of each step lands
// in the screenshot folder.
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
#include "ui/shell/desktop_integration.h"
#include "ui/shell/process_services.h"
#include "ui/shell/shell_application.h"
#include "ui/shell/testing/app_driver.h"
#include "ui/shell/testing/desktop/folder_screens_walk.h"
#include "ui/shell/testing/desktop/guide_steps.h"
#include "ui/shell/testing/desktop/overview_steps.h"
#include "ui/shell/testing/desktop/service_loss_steps.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProcess>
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

// What the server holds of `folder`, checked by the service client's
// check-server against the local files (the session names the tool, the
// emulator and its CA).
void checkServerCopy(AppDriver& driver, const QString& folder) {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString tool = environment.value(QStringLiteral("QUILLBORN_SERVICE_CLIENT_PROGRAM"));
    ASSERT_FALSE(tool.isEmpty()) << "QUILLBORN_SERVICE_CLIENT_PROGRAM is not set";
    app::DaemonManager& daemon = driver.shell().daemon();
    const std::optional<RegistrationStateDTO>& registration = daemon.account().registrationState();
    ASSERT_TRUE(registration && registration->activeClient && registration->activeClient->folderId);
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(tool, {QStringLiteral("check-server"), QStringLiteral("--emulator"),
                       environment.value(QStringLiteral("QUILLBORN_EMULATOR_URL")), QStringLiteral("--ca"),
                       environment.value(QStringLiteral("QUILLBORN_EXTRA_CA_FILE")), QStringLiteral("--sub"),
                       daemon.account().subject(), QStringLiteral("--client-folder"),
                       *registration->activeClient->folderId, QStringLiteral("--folder"), folder});
    ASSERT_TRUE(
        driver.waitFor([&] { return check.state() == QProcess::NotRunning; }, QStringLiteral("the server check")));
    const QString said = QString::fromUtf8(check.readAll()).trimmed();
    qInfo().noquote() << "check-server:" << said;
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(check.exitCode(), 0) << said.toStdString();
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

TEST(DesktopEndToEnd, ANewUsersFirstRunThenTheTabs) {
    // A fresh home: two folders and a few photos, made before the program
    // starts, as a new user's home has them.
    const QString sampleName = QStringLiteral("Exempelmapp");
    const QString secondName = QStringLiteral("Andra mappen");
    const QDir home = QDir::home();
    ASSERT_FALSE(QFileInfo::exists(home.filePath(sampleName)));
    testing::makeSample(QDir(home.filePath(sampleName)));
    ASSERT_TRUE(home.mkpath(secondName));
    QFile note(QDir(home.filePath(secondName)).filePath(QStringLiteral("att göra.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Vattna blommorna.\n");
    note.close();
    testing::makePhotoFolder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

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
    // The window belongs to the launcher's entry and carries the icon.
    EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(kDesktopFileName));
    EXPECT_FALSE(driver.window()->icon().isNull());
    screenshotTrayMenu(driver, QStringLiteral("tray_menu_signed_out"), QStringLiteral("Inte inloggad"));

    // Through the emulator's sign-in page (the stand-in browser follows it):
    // the screen starts on "Logga in", which Return presses.
    ASSERT_TRUE(driver.waitFor(
        [&] { return driver.window()->activeFocusItem() == driver.item(QStringLiteral("signInButton")); },
        QStringLiteral("the keyboard on \"Logga in\"")));
    // Under Xvfb, the first key the test sends after the tray menu was shown
    // never reaches the button (one sent to the button itself does): a Tab
    // first, which comes round to the screen's only control again.
    driver.press(Qt::Key_Tab);
    ASSERT_EQ(driver.window()->activeFocusItem(), driver.item(QStringLiteral("signInButton")));
    driver.press(Qt::Key_Return);
    ASSERT_TRUE(driver.waitFor(
        [&] {
            const Presentation now = shell.appViewModel().presentation();
            return now == Presentation::Onboarding || now == Presentation::MainInterface;
        },
        QStringLiteral("signed in")));
    EXPECT_EQ(shell.appViewModel().authState(), AuthState::SignedIn);
    // A new user gets the first-run guide.
    ASSERT_EQ(shell.appViewModel().presentation(), Presentation::Onboarding);

    EXPECT_EQ(services.preferences().boolean(app::LegacySecrets::kCleanedUpKey), true);
    EXPECT_EQ(QCoro::waitFor(secrets.read(former, probe)).status, platform::secret_status::itemNotFound);
    EXPECT_EQ(QCoro::waitFor(secrets.read(service, probe)).status, platform::secret_status::ok);
    QCoro::waitFor(secrets.remove(service, probe));

    // The first-run guide, ending with the first backup.
    testing::walkTheGuide(driver, sampleName, serviceLog);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    app::DaemonManager& daemon = shell.daemon();
    testing::expectBackupDone(driver, app::BackupRun{});
    // The same start ran the Photos pass over the photo folder.
    testing::waitForPhotosPass(driver);
    screenshotTrayMenu(driver, QStringLiteral("tray_menu_backed_up"), QStringLiteral("Allt är säkrat"));
    testing::checkOverviewAfterBackup(driver);
    checkServerCopy(driver, home.filePath(sampleName));

    // On through the tabs: a second folder from the Backup tab, the restore
    // from the Restore tab, the Photos card, the settings the guide set.
    testing::backUpAndRestore(driver, sampleName, secondName);
    testing::checkPhotosCard(driver);
    // The Settings tab by keyboard: Tab round to the sidebar, End to its last tab.
    ASSERT_TRUE(driver.tabTo(QStringLiteral("sidebarTabs")));
    driver.press(Qt::Key_End);
    ASSERT_NE(driver.waitForItem(QStringLiteral("settingsView")), nullptr);
    ASSERT_TRUE(driver.waitForProperty(QStringLiteral("uploadLimitLabel"), "text", QStringLiteral("800 Kb/s")));
    ASSERT_NE(driver.waitForItem(QStringLiteral("scheduleHourPicker")), nullptr);
    EXPECT_EQ(daemon.settings().uploadSpeedLimitBps(), 800000);
    EXPECT_FALSE(driver.screenshot(QStringLiteral("settings")).isEmpty());

    // The service killed under the running program, and back.
    testing::surviveALostService(driver, sampleName);
}

}  // namespace desktop_end_to_end_test
}  // namespace quillborn::ui
