/*
 * Puts three photos on disk, then checks through the running application what a finished backup
 * and a finished Photos pass show. The folder must be filled before the pass, which is awaited by
 * its count of three. An ASSERT that fails leaves only the function it stands in, so a caller that
 * must stop has to look for a fatal failure itself.
 */
#include "ui/shell/testing/desktop/overview_steps.h"

#include "app/daemon_manager.h"
#include "ui/photos/photos_card_view_model.h"
#include "ui/shell/testing/app_driver.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>

namespace quillborn::ui::testing {

void makePhotoFolder(const QString& pictures) {
    ASSERT_TRUE(QDir().mkpath(pictures));
    for (int i = 0; i < 3; ++i) {
        QImage image(64, 48, QImage::Format_RGB32);
        // Hues 0, 90 and 180: three different colours, so no two files hold the same picture.
        image.fill(QColor::fromHsv(i * 90, 200, 200));
        ASSERT_TRUE(image.save(QDir(pictures).filePath(QStringLiteral("IMG_%1.jpg").arg(i)), "JPG"));
    }
}

void waitForPhotosPass(AppDriver& driver) {
    ASSERT_TRUE(driver.waitFor(
        [&] {
            const std::optional<PhotosBackupStateDTO>& state = driver.shell().daemon().activity().photosState();
            // Done alone is not enough: a pass that ended with fewer photos processed keeps the
            // wait going.
            return state && state->kind == PhotosBackupStateDTO::Kind::done && state->assetsProcessed == 3;
        },
        QStringLiteral("the Photos pass done over three photos")));
}

void checkOverviewAfterBackup(AppDriver& driver) {
    driver.click(QStringLiteral("sidebarTab_dashboard"));
    ASSERT_TRUE(driver.waitForProperty(QStringLiteral("heroTitle"), "text", QStringLiteral("Allt är säkrat")));
    ASSERT_NE(driver.waitForItem(QStringLiteral("historyRow0")), nullptr);
    EXPECT_FALSE(driver.screenshot(QStringLiteral("overview_done")).isEmpty());
}

void checkPhotosCard(AppDriver& driver) {
    // The card as the Backup tab shows it, over the real service.
    app::DaemonManager& client = driver.shell().daemon();
    PhotosBackupCardViewModel card(client.photos(), client.activity(), client);
    card.appear();
    ASSERT_TRUE(driver.waitFor([&] { return card.enabled() && !card.subtitle().isEmpty(); },
                               QStringLiteral("the Photos card on, with its counts")));
    EXPECT_FALSE(card.access()->asking());
}

}  // namespace quillborn::ui::testing
