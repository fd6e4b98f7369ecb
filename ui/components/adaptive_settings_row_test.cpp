// The two-column settings row turns at 680 wide, both ways, and keeps its
// columns' items as it turns.

#include "ui/components/testing/offscreen_view.h"

#include <gtest/gtest.h>

namespace quillborn::ui {
namespace {

using testing::OffscreenView;

constexpr char kRow[] = R"(
import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

Item {
    id: root
    width: 700
    height: 200

    AdaptiveSettingsRow {
        objectName: "row"
        width: root.width
        leading: Label { objectName: "leading"; text: "Backup-schema" }
        trailing: Label { objectName: "trailing"; text: "Raderade filer" }
    }
}
)";

TEST(AdaptiveSettingsRowTest, SideBySideFrom680WideAndStackedBelowBothWays) {
    OffscreenView view;
    QObject* root = view.loadInline(kRow);
    ASSERT_NE(root, nullptr);
    QQuickItem* row = view.item(QStringLiteral("row"));
    QQuickItem* leading = view.item(QStringLiteral("leading"));
    QQuickItem* trailing = view.item(QStringLiteral("trailing"));
    ASSERT_TRUE(row && leading && trailing);

    const struct {
        int width;
        bool sideBySide;
    } widths[] = {{700, true}, {680, true}, {679, false}, {680, true}, {400, false}};
    for (const auto& w : widths) {
        root->setProperty("width", w.width);
        view.settle();
        EXPECT_EQ(row->property("sideBySide").toBool(), w.sideBySide) << w.width;
        const QPointF first = leading->mapToScene({0, 0});
        const QPointF second = trailing->mapToScene({0, 0});
        if (w.sideBySide) {
            EXPECT_EQ(first.y(), second.y()) << w.width;
            EXPECT_GT(second.x(), w.width / 2.0) << w.width;
        } else {
            EXPECT_EQ(first.x(), second.x()) << w.width;
            EXPECT_GT(second.y(), first.y()) << w.width;
        }
    }
    // The same items throughout: nothing was made again.
    EXPECT_EQ(view.item(QStringLiteral("leading")), leading);
}

}  // namespace
}  // namespace quillborn::ui
