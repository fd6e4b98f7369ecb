/*
 * Drives one settings row across the width at which its two columns change between side by side
 * and stacked. The QML root passes the row's width on as `rowWidth`, and each change needs a
 * settle() before positions are read, because the layout has to run first. One view serves all
 * three steps, so the last can tell whether the content items survived both changes.
 */
#include "ui/components/testing/offscreen_view.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace {

using testing::OffscreenView;

// The root is 760 wide: the row's 728 plus 16 on either side. The contents are named "leading" and
// "trailing", apart from the "leadingColumn" and "trailingColumn" that the row places them in.
constexpr char kRow[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

Rectangle {
    property alias rowWidth: row.width

    width: 760
    height: 260
    color: Theme.windowBackground

    AdaptiveSettingsRow {
        id: row
        objectName: "row"
        x: 16; y: 16
        width: 728

        leading: ColumnLayout {
            objectName: "leading"
            ThemedLabel { text: "Backup-schema"; textStyle: Theme.Headline }
            ComboBox { model: ["Direkt", "Dagligen", "Veckovis"] }
        }
        trailing: ColumnLayout {
            objectName: "trailing"
            ThemedLabel { text: "Raderade filer"; textStyle: Theme.Headline }
            ThemedLabel { text: "Radera automatiskt efter"; tone: Theme.Neutral }
        }
    }
}
)";

TEST(AdaptiveSettingsRow, SideBySideFrom680AndStackedBelow) {
    OffscreenView view;
    QObject* root = view.loadInline(kRow);
    ASSERT_NE(root, nullptr);
    // The columns as the row places them.
    QQuickItem* leading = view.item("leadingColumn");
    QQuickItem* trailing = view.item("trailingColumn");
    QQuickItem* divider = view.item("adaptiveDivider");

    // 680 is the narrowest width that still gives two columns.
    root->setProperty("rowWidth", 680);
    view.settle();
    EXPECT_TRUE(view.item("row")->property("sideBySide").toBool());
    EXPECT_DOUBLE_EQ(leading->y(), trailing->y());
    EXPECT_GT(trailing->x(), leading->x() + leading->width());
    // One pixel of tolerance leaves room for a width that does not halve evenly.
    EXPECT_NEAR(leading->width(), trailing->width(), 1.0);
    EXPECT_EQ(divider->width(), 1);
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_adaptive_row_wide")).isEmpty());

    // One pixel less must already stack the columns.
    root->setProperty("rowWidth", 679);
    view.settle();
    EXPECT_FALSE(view.item("row")->property("sideBySide").toBool());
    EXPECT_DOUBLE_EQ(leading->x(), trailing->x());
    EXPECT_GT(trailing->y(), leading->y() + leading->height());
    // The divider has turned: 1 wide between columns, 1 high between stacked rows.
    EXPECT_EQ(divider->height(), 1);
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_adaptive_row_stacked")).isEmpty());

    // And back: the choice is made again at every layout, with the same
    // column items (a picker keeps its state).
    QQuickItem* leadingContent = view.item("leading");
    root->setProperty("rowWidth", 700);
    view.settle();
    EXPECT_DOUBLE_EQ(leading->y(), trailing->y());
    EXPECT_EQ(view.item("leading"), leadingContent);
}

}  // namespace
}  // namespace quillborn::ui
