#include "ui/shell/testing/desktop/service_loss_steps.h"

#include "app/daemon_manager.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/shell/testing/app_driver.h"
#include "ui/shell/testing/desktop/folder_screens_walk.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QRegularExpression>
#include <csignal>
#include <optional>

namespace quillborn::ui::testing {

namespace {

// "Within a few seconds" of the kill, on a busy machine.
constexpr qint64 kNoticedWithinMs = 5000;

// The service's pid as it answers a ping now; none when it does not.
std::optional<qint64> servicePid(AppDriver& driver) {
    app::DaemonManager& daemon = driver.shell().daemon();
    if (QCoro::waitFor(daemon.ping()) != app::PingOutcome::responded) {
        return std::nullopt;
    }
    const QRegularExpressionMatch pid =
        QRegularExpression(QStringLiteral("^pong from pid (\\d+) ")).match(daemon.service().lastPingResponse());
    return pid.hasMatch() ? std::optional<qint64>(pid.captured(1).toLongLong()) : std::nullopt;
}

QString textOf(AppDriver& driver, const QString& objectName) {
    QQuickItem* item = findItemNamed(driver.window()->contentItem(), objectName);
    return item ? item->property("text").toString() : QString();
}

// What the window and the tray showed once the service was found gone,
// read when the screens had applied it.
struct Unreachable {
    bool seen = false;
    qint64 afterMs = -1;
    QString heroTitle;
    QString heroSubtitle;
    bool heroStartShown = false;
    bool heroStartEnabled = true;
    QString trayLine;
    bool trayStartEnabled = true;
    QString screenshot;
};

}  // namespace

void surviveALostService(AppDriver& driver, const QString& sampleName) {
    app::DaemonManager& daemon = driver.shell().daemon();
    driver.click(QStringLiteral("sidebarTab_dashboard"));
    ASSERT_TRUE(driver.waitForProperty(QStringLiteral("heroTitle"), "text", QStringLiteral("Allt är säkrat")));
    const std::optional<qint64> killed = servicePid(driver);
    ASSERT_TRUE(killed.has_value()) << daemon.service().lastPingResponse().toStdString();

    Unreachable shown;
    QElapsedTimer sinceKill;
    QObject context;
    QObject::connect(&daemon.activity(), &app::ActivityState::isServiceReachableChanged, &context, [&] {
        if (shown.seen || daemon.activity().isServiceReachable()) {
            return;
        }
        // Queued: the window and the tray have followed the change by then.
        QMetaObject::invokeMethod(
            &context,
            [&] {
                shown.seen = true;
                shown.afterMs = sinceKill.elapsed();
                shown.heroTitle = textOf(driver, QStringLiteral("heroTitle"));
                shown.heroSubtitle = textOf(driver, QStringLiteral("heroSubtitle"));
                QQuickItem* start = findItemNamed(driver.window()->contentItem(), QStringLiteral("heroStartButton"));
                shown.heroStartShown = start && start->isVisible();
                shown.heroStartEnabled = start && start->isEnabled();
                shown.trayLine = driver.shell().tray().menu().actions().value(0)->text();
                QAction* trayStart = driver.shell().tray().action(TrayMenuItem::Action::StartBackup);
                shown.trayStartEnabled = !trayStart || trayStart->isEnabled();
                shown.screenshot = driver.screenshot(QStringLiteral("service_unreachable"));
            },
            Qt::QueuedConnection);
    });

    sinceKill.start();
    ASSERT_EQ(::kill(pid_t(*killed), SIGKILL), 0);
    ASSERT_TRUE(driver.waitFor([&] { return shown.seen; }, QStringLiteral("the service's loss noticed")));
    EXPECT_LT(shown.afterMs, kNoticedWithinMs);
    EXPECT_EQ(shown.heroTitle, QStringLiteral("Bakgrundstjänsten kan inte nås"));
    EXPECT_EQ(shown.heroSubtitle, QStringLiteral("Försöker ansluta igen…"));
    EXPECT_TRUE(shown.heroStartShown);
    EXPECT_FALSE(shown.heroStartEnabled);
    EXPECT_EQ(shown.trayLine, QStringLiteral("Bakgrundstjänsten kan inte nås"));
    EXPECT_FALSE(shown.trayStartEnabled);
    EXPECT_FALSE(shown.screenshot.isEmpty());

    // Started again by the application: a new process, the Overview as it was.
    ASSERT_TRUE(
        driver.waitFor([&] { return daemon.activity().isServiceReachable(); }, QStringLiteral("the service back")));
    ASSERT_TRUE(driver.waitFor([&] { return isEnabled(driver, QStringLiteral("heroStartButton")); },
                               QStringLiteral("the start button enabled again")));
    // The last run as it was, or the idle state the new process reports.
    const QStringList normal{QStringLiteral("Allt är säkrat"), QStringLiteral("Redo att säkerhetskopiera")};
    EXPECT_TRUE(normal.contains(textOf(driver, QStringLiteral("heroTitle"))))
        << textOf(driver, "heroTitle").toStdString();
    EXPECT_NE(driver.shell().tray().menu().actions().value(0)->text(),
              QStringLiteral("Bakgrundstjänsten kan inte nås"));
    const std::optional<qint64> revived = servicePid(driver);
    ASSERT_TRUE(revived.has_value());
    EXPECT_NE(*revived, *killed);
    // The signed-in follow-ups the return started (joined, or run once more).
    QCoro::waitFor(driver.shell().appViewModel().onSignedIn());
    EXPECT_FALSE(driver.screenshot(QStringLiteral("service_back")).isEmpty());

    // Something new to back up, started from the window: accepted and done.
    QFile added(QDir(QDir::home().filePath(sampleName)).filePath(QStringLiteral("efter omstarten.txt")));
    ASSERT_TRUE(added.open(QIODevice::WriteOnly));
    added.write("Tjänsten kom tillbaka.\n");
    added.close();
    const app::BackupRun before = daemon.activity().backupRun();
    driver.click(QStringLiteral("heroStartButton"));
    expectBackupDone(driver, before);
    EXPECT_FALSE(isShown(driver, QStringLiteral("runLockAlert")));
    EXPECT_GE(daemon.activity().backupRun().totalEvents, 1);
}

}  // namespace quillborn::ui::testing
