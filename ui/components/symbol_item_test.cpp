/*
 * Loads small QML scenes in an offscreen window and checks what the symbols paint and which
 * warnings they raise. The view gathers warnings while it lives and reports them as test failures
 * in its destructor, so a scene can fail its test without an explicit check.
 */
#include "ui/components/testing/offscreen_view.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QImage>

namespace quillborn::ui {
namespace {

using testing::OffscreenView;

TEST(SymbolItem, DrawsTheNamedSymbolInItsColour) {
    OffscreenView view;
    QObject* root = view.loadInline(R"(
import QtQuick
import se.quillborn.backup.components

Rectangle {
    width: 64; height: 64
    color: "white"
    Symbol { objectName: "symbol"; anchors.fill: parent; name: "minus.circle.fill"; color: "#d70015" }
}
)");
    ASSERT_NE(root, nullptr);
    // The symbol fills 64 by 64, so one unit of its 16-point grid is 4 pixels: (32, 10) lies 2.5
    // units below the top edge, and (1, 1) is in the corner outside the disc.
    const QImage image = view.window()->grabWindow();
    // The disc's edge is red; its middle is the white of the cut-out bar.
    EXPECT_EQ(image.pixelColor(32, 10), QColor(0xd7, 0x00, 0x15));
    EXPECT_EQ(image.pixelColor(32, 32), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(1, 1), QColor(Qt::white));
}

TEST(SymbolItem, EverySymbolShowsWithoutAWarning) {
    OffscreenView view;
    // The scene takes its names from the catalog, so a new symbol is covered without a change
    // here. With 61 names in 8 columns, the height is 8 rows of 72, or 576.
    ASSERT_NE(view.loadInline(R"(
import QtQuick
import se.quillborn.backup.components

Rectangle {
    width: 8 * 96; height: Math.ceil(Symbols.names.length / 8) * 72
    color: Theme.windowBackground
    Grid {
        columns: 8
        Repeater {
            model: Symbols.names
            Item {
                required property string modelData
                width: 96; height: 72
                Symbol { y: 6; anchors.horizontalCenter: parent.horizontalCenter; width: 32; height: 32; name: parent.modelData; color: Theme.toneColor(Theme.Primary) }
                ThemedLabel { y: 44; width: parent.width; horizontalAlignment: Text.AlignHCenter; elide: Text.ElideMiddle; text: parent.modelData; textStyle: Theme.Caption2; tone: Theme.Neutral }
            }
        }
    }
}
)"),
              nullptr);
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_symbols")).isEmpty());
}

TEST(SymbolItem, AnUnknownNameFailsTheScreensTest) {
    // The view is created inside the statement so that its destructor runs there; the macro
    // expects exactly one failure, containing the given text.
    EXPECT_NONFATAL_FAILURE(
        {
            OffscreenView view;
            view.loadInline(
                "import QtQuick\nimport se.quillborn.backup.components\n"
                "Symbol { width: 16; height: 16; name: \"photo.sparkles\" }\n");
        },
        "no symbol named \"photo.sparkles\"");
    // Here no symbol is drawn: the warning comes from the URL lookup in the binding.
    EXPECT_NONFATAL_FAILURE(
        {
            OffscreenView view;
            view.loadInline(
                "import QtQuick\nimport se.quillborn.backup.components\n"
                "Item { width: 16; height: 16; property url icon: Symbols.url(\"nothing\") }\n");
        },
        "no symbol named \"nothing\"");
}

}  // namespace
}  // namespace quillborn::ui
