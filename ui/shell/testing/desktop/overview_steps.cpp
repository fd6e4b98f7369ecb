#include "ui/shell/testing/desktop/overview_steps.h"

#include "app/daemon_manager.h"
#include "ui/shell/testing/app_driver.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QColor>
#include <QDir>
#include <QImage>

namespace quillborn::ui::testing {

void checkOverviewAfterBackup(AppDriver& driver) {
    driver.click(QStringLiteral("sidebarTab_dashboard"));
    ASSERT_TRUE(driver.waitForProperty(QStringLiteral("heroTitle"), "text", QStringLiteral("Allt är säkrat")));
    ASSERT_NE(driver.waitForItem(QStringLiteral("historyRow0")), nullptr);
    EXPECT_FALSE(driver.screenshot(QStringLiteral("overview_done")).isEmpty());
}

void backUpPhotos(AppDriver& driver, const QString& pictures) {
    ASSERT_TRUE(QDir().mkpath(pictures));
    for (int i = 0; i < 3; ++i) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 90, 200, 200));
        ASSERT_TRUE(image.save(QDir(pictures).filePath(QStringLiteral("IMG_%1.jpg").arg(i)), "JPG"));
    }
    // The card on the Backup tab, over the real service: its switch asks for
    // access in a dialog, and the pass starts once it is given.
    driver.click(QStringLiteral("sidebarTab_backup"));
    ASSERT_NE(driver.waitForItem(QStringLiteral("photosBackupCard")), nullptr);
    ASSERT_NE(driver.waitForItem(QStringLiteral("photosSwitch")), nullptr);
    driver.click(QStringLiteral("photosSwitch"));
    ASSERT_NE(driver.waitForItem(QStringLiteral("photoAccessAllow")), nullptr);
    EXPECT_FALSE(driver.screenshot(QStringLiteral("photos_access_dialog")).isEmpty());
    driver.click(QStringLiteral("photoAccessAllow"));
    ASSERT_TRUE(driver.waitFor(
        [&] {
            const std::optional<PhotosBackupStateDTO>& state = driver.shell().daemon().daemonPhotosState();
            return state && state->kind == PhotosBackupStateDTO::Kind::done && state->assetsProcessed == 3;
        },
        QStringLiteral("the Photos pass done over three photos")));
    ASSERT_TRUE(driver.waitForProperty(QStringLiteral("photosSwitch"), "checked", true));
    ASSERT_TRUE(driver.waitFor(
        [&] { return !driver.item(QStringLiteral("photosSubtitle"))->property("text").toString().isEmpty(); },
        QStringLiteral("the card's subtitle")));
    EXPECT_FALSE(driver.screenshot(QStringLiteral("backup_tab_photos_done")).isEmpty());
    // The Overview's Photos tile counts what the pass saved.
    driver.click(QStringLiteral("sidebarTab_dashboard"));
    EXPECT_FALSE(driver.screenshot(QStringLiteral("overview_photos_done")).isEmpty());
}

}  // namespace quillborn::ui::testing
