/*
 * Covers the notices at two levels: the content photosNotice() returns for each kind, and the
 * drawn notice, whose link is clicked in an offscreen view. The content tests need no window,
 * since the function depends on its arguments alone. The view test counts the signals that the QML
 * notices raise.
 */
#include "ui/components/photos_notice.h"

#include "ui/components/symbol_catalog.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

#include <QTest>

namespace quillborn::ui {
namespace {

using testing::OffscreenView;

// Denied and Limited get a count of 7 and both flags set, although they use none of them: the
// titles must stay free of the number, and Limited must still offer no link.
TEST(PhotosNotice, EachKindSaysWhatItIsAbout) {
    const NoticeContent denied = photosNotice(PhotosNoticeKind::Denied, 7, true, true);
    EXPECT_EQ(denied.symbol, QStringLiteral("lock.fill"));
    EXPECT_EQ(denied.tone, Theme::Critical);
    EXPECT_EQ(denied.title, QStringLiteral("Quillborn har inte åtkomst till Bilder"));
    EXPECT_EQ(denied.message,
              QStringLiteral("Ge åtkomst i Systeminställningar \u203a Integritet & säkerhet \u203a Bilder "
                             "för att säkerhetskopiera biblioteket."));
    EXPECT_EQ(denied.actionText, QStringLiteral("Öppna Systeminställningar"));

    const NoticeContent limited = photosNotice(PhotosNoticeKind::Limited, 7, true, true);
    EXPECT_EQ(limited.symbol, QStringLiteral("eye.fill"));
    EXPECT_EQ(limited.tone, Theme::Caution);
    EXPECT_EQ(limited.title, QStringLiteral("Begränsad åtkomst till Bilder"));
    EXPECT_TRUE(limited.actionText.isEmpty());

    // A count of 1 pins the title's single form. listAvailable is true here, yet the link must
    // stay empty because only PersistentFailed looks at that flag.
    const NoticeContent skip = photosNotice(PhotosNoticeKind::Skip, 1, false, true);
    EXPECT_EQ(skip.symbol, QStringLiteral("icloud.slash.fill"));
    EXPECT_EQ(skip.tone, Theme::Info);
    EXPECT_EQ(skip.title, QStringLiteral("1 bilder hoppades över"));
    EXPECT_TRUE(skip.actionText.isEmpty());

    const NoticeContent failed = photosNotice(PhotosNoticeKind::Failed, 3, false, false);
    EXPECT_EQ(failed.symbol, QStringLiteral("exclamationmark.triangle.fill"));
    EXPECT_EQ(failed.title, QStringLiteral("3 bilder kunde inte läsas"));
    EXPECT_EQ(failed.message, QStringLiteral("Tillfälliga läsfel. De tas med igen vid nästa säkerhetskopiering."));

    // Matching strings alone would not show that a symbol name is one the catalog knows.
    for (const NoticeContent& content : {denied, limited, skip, failed}) {
        EXPECT_TRUE(isKnownSymbol(content.symbol));
    }
}

// Both flags are set together and then cleared together. Set, they give the message that points to
// "Visa bilder" and the link of that name; cleared, they give the advice to open the photos in
// Bilder and no link.
TEST(PhotosNotice, PersistentFailuresChooseTheirMessageAndLink) {
    const NoticeContent withUploads = photosNotice(PhotosNoticeKind::PersistentFailed, 12, true, true);
    EXPECT_EQ(withUploads.symbol, QStringLiteral("photo.badge.exclamationmark"));
    EXPECT_EQ(withUploads.title, QStringLiteral("12 bilder kan inte säkerhetskopieras"));
    EXPECT_EQ(withUploads.message, QStringLiteral("De har misslyckats i flera säkerhetskopieringar i rad. Klicka på "
                                                  "Visa bilder för detaljer per bild."));
    EXPECT_EQ(withUploads.actionText, QStringLiteral("Visa bilder"));

    const NoticeContent readsOnly = photosNotice(PhotosNoticeKind::PersistentFailed, 2, false, false);
    EXPECT_EQ(readsOnly.message, QStringLiteral("De har misslyckats i flera säkerhetskopieringar i rad. Öppna dem i "
                                                "Bilder-appen så hämtas originalen och de tas med igen."));
    EXPECT_TRUE(readsOnly.actionText.isEmpty());
}

// Shows that the link of each kind raises its own signal: Denied asks for the settings,
// PersistentFailed for the list. The root rectangle counts each signal in a property that the test
// reads back.
TEST(PhotosNotice, TheViewAsksForTheSettingsOrTheList) {
    OffscreenView view;
    QObject* root = view.loadInline(R"(
import QtQuick
import QtQuick.Layouts
import se.quillborn.backup.components

Rectangle {
    property int settingsAsked: 0
    property int listAsked: 0

    width: 480
    height: 200
    color: Theme.windowBackground

    ColumnLayout {
        x: 16; y: 16
        width: parent.width - 32
        spacing: 8
        PhotosNotice {
            objectName: "denied"
            kind: PhotosNoticeKind.Denied
            onOpenSettingsRequested: parent.parent.settingsAsked += 1
            Layout.fillWidth: true
        }
        PhotosNotice {
            objectName: "persistent"
            kind: PhotosNoticeKind.PersistentFailed
            count: 4
            listAvailable: true
            onShowListRequested: parent.parent.listAsked += 1
            Layout.fillWidth: true
        }
    }
}
)");
    ASSERT_NE(root, nullptr);
    for (const char* name : {"denied", "persistent"}) {
        QQuickItem* notice = view.item(QString::fromLatin1(name));
        QQuickItem* link = nullptr;
        // The link has the same object name in both notices, so it is looked for among the
        // children of this notice and not in the whole view.
        for (QQuickItem* item : notice->findChildren<QQuickItem*>()) {
            if (item->objectName() == QLatin1String("noticeAction")) {
                link = item;
            }
        }
        ASSERT_NE(link, nullptr);
        // The centre is first taken in the link's own coordinates, then mapped to the scene, where
        // the click is aimed. A link of 80 by 20 gives (40, 10) before the mapping.
        const QPointF centre = link->mapToScene(QPointF(link->width() / 2, link->height() / 2));
        QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        view.settle();
    }
    // Exactly 1 each: a click that also reached the other notice's handler would give 2 in one of
    // the counters.
    EXPECT_EQ(root->property("settingsAsked").toInt(), 1);
    EXPECT_EQ(root->property("listAsked").toInt(), 1);
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_photos_notices")).isEmpty());
}

}  // namespace
}  // namespace quillborn::ui
