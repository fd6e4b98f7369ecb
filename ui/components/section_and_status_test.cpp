/*
 * Loads a section header and three status rows from one inline QML scene and checks them as a user
 * would meet them. The header's trailing control must sit at the edge and take a click, the failed
 * row must carry its tone and show its detail as plain text, and the busy row must show a spinner.
 * Items are found by objectName, so those names in the QML are part of what the test relies on.
 */
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/theme.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

namespace quillborn::ui {
namespace {

using testing::OffscreenView;

// A section as the Backup tab's folder list heads it, and the status lines a
// run goes through, one under the other.
constexpr char kSection[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

Rectangle {
    width: 420
    height: column.implicitHeight + 32
    color: Theme.windowBackground

    ColumnLayout {
        id: column
        x: 16; y: 16
        width: parent.width - 32
        spacing: 12

        SectionHeader {
            objectName: "header"
            title: "Filval"
            Layout.fillWidth: true
            CheckBox { objectName: "showHidden"; text: "Visa dolda" }
        }
        StatusRow { objectName: "indexing"; busy: true; text: "Indexerar filer…"; Layout.fillWidth: true }
        StatusRow {
            objectName: "done"
            symbol: "checkmark.circle"
            tone: Theme.Positive
            text: "Klar — 12 objekt på 3.4s"
            Layout.fillWidth: true
        }
        StatusRow {
            objectName: "failed"
            symbol: "xmark.circle"
            tone: Theme.Critical
            text: "Säkerhetskopiering misslyckades"
            detail: "Servern svarade inte: <b>ingen</b> markering tolkas här"
            Layout.fillWidth: true
        }
    }
}
)";

TEST(SectionAndStatus, ShowTitlesTonesAndOutsideTextAsPlainText) {
    OffscreenView view;
    ASSERT_NE(view.loadInline(kSection), nullptr);

    EXPECT_EQ(view.item("sectionTitle")->property("text").toString(), QStringLiteral("Filval"));
    QQuickItem* toggle = view.item("showHidden");
    ASSERT_NE(toggle, nullptr);
    // The trailing control sits at the header's trailing edge.
    QQuickItem* header = view.item("header");
    // Maps the control's right edge into the header's coordinates; there it should equal the
    // header's width, give or take one pixel for layout rounding.
    EXPECT_NEAR(toggle->mapToItem(header, QPointF(toggle->width(), 0)).x(), header->width(), 1.0);
    view.click("showHidden");
    EXPECT_TRUE(toggle->property("checked").toBool());

    QQuickItem* failed = view.item("failed");
    QQuickItem* failedText = nullptr;
    QQuickItem* failedDetail = nullptr;
    // Searches below the failed row only: each StatusRow builds its own inner items, so their
    // names are not unique in a scene with three rows.
    for (QQuickItem* item : failed->findChildren<QQuickItem*>()) {
        if (item->objectName() == QLatin1String("statusText")) {
            failedText = item;
        } else if (item->objectName() == QLatin1String("statusDetail")) {
            failedDetail = item;
        }
    }
    ASSERT_NE(failedText, nullptr);
    ASSERT_NE(failedDetail, nullptr);
    // The expected colour comes from Theme itself, so a change of palette does not break the test.
    EXPECT_EQ(failedText->property("color").value<QColor>(), Theme().toneColor(Theme::Critical));
    EXPECT_TRUE(failedDetail->isVisible());
    // Markup in a message from outside stays visible as it was written.
    EXPECT_EQ(failedDetail->property("textFormat").toInt(), int(Qt::PlainText));

    // Of the three rows only "indexing" sets busy, so a visible spinner belongs to it.
    EXPECT_TRUE(view.item("statusSpinner")->isVisible());
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_section_and_status")).isEmpty());
}

}  // namespace
}  // namespace quillborn::ui
