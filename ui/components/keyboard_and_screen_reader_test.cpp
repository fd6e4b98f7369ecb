// The shared pieces driven without a mouse: a sheet opened from a button
// takes the keyboard, keeps it and gives it back; Return presses the focused
// button and the access question's default; a screen reader's press and
// toggle change what a click changes.

#include "ui/components/photo_access.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTemporaryDir>
#include <QTest>

namespace quillborn::ui {
namespace keyboard_and_screen_reader_test {

using testing::OffscreenView;

// A button that opens a sheet, and a button behind it that must stay out of
// reach while the sheet is open.
constexpr char kSheetHost[] = R"(
import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

Rectangle {
    id: root

    property bool open: false
    property int backgroundPresses: 0

    width: 600
    height: 400
    color: Theme.windowBackground

    Column {
        x: 20; y: 20
        spacing: 8
        ActionButton { objectName: "opener"; text: "Visa lista"; onClicked: root.open = true }
        ActionButton { objectName: "behind"; text: "Säkerhetskopiera nu"; onClicked: root.backgroundPresses += 1 }
    }

    Sheet {
        objectName: "sheet"
        shown: root.open
        onDismissed: root.open = false

        Column {
            objectName: "sheetContent"
            padding: 16
            spacing: 8
            ActionButton { objectName: "copy"; text: "Kopiera alla" }
            ActionButton { objectName: "close"; text: "Stäng"; onClicked: root.open = false }
        }
    }
}
)";

bool isInside(QQuickItem* scope, QQuickItem* item) {
    return scope && item && (scope == item || scope->isAncestorOf(item));
}

TEST(SheetKeyboard, TakesTheFocusKeepsItAndGivesItBackToItsOpener) {
    OffscreenView view;
    QObject* root = view.loadInline(kSheetHost);
    ASSERT_NE(root, nullptr);
    QQuickWindow* window = view.window();

    // Opened from the keyboard: Return on the focused button.
    view.pressKey(QStringLiteral("opener"), Qt::Key_Return);
    ASSERT_TRUE(root->property("open").toBool());
    QQuickItem* content = view.item(QStringLiteral("sheetContent"));
    ASSERT_NE(content, nullptr);
    QQuickItem* popupItem = content->parentItem();
    while (popupItem && !popupItem->inherits("QQuickPopupItem")) {
        popupItem = popupItem->parentItem();
    }
    ASSERT_NE(popupItem, nullptr);
    EXPECT_TRUE(isInside(popupItem, window->activeFocusItem()));

    // Tab and Space never reach the button behind the sheet.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        view.settle();
        EXPECT_TRUE(isInside(popupItem, window->activeFocusItem())) << "after Tab " << i + 1;
        QTest::keyClick(window, Qt::Key_Space);
        view.settle();
        if (!root->property("open").toBool()) {
            // Space on "Stäng" closed it: open it again and go on.
            view.pressKey(QStringLiteral("opener"), Qt::Key_Return);
        }
    }
    EXPECT_EQ(root->property("backgroundPresses").toInt(), 0);

    // Escape closes it and the opener has the keyboard again.
    QTest::keyClick(window, Qt::Key_Escape);
    view.settle();
    EXPECT_FALSE(root->property("open").toBool());
    EXPECT_EQ(window->activeFocusItem(), view.item(QStringLiteral("opener")));
}

// The access question over a window of its size.
constexpr char kAccessQuestion[] = R"(
import QtQuick
import se.quillborn.backup.components

Item {
    required property PhotoAccessRequest access

    width: 480
    height: 260

    PhotoAccessDialog {
        request: access
    }
}
)";

TEST(AccessQuestionKeyboard, ReturnAllowsAsTheDefaultButton) {
    QTemporaryDir dir;
    PhotoAccessRequest request(dir.filePath(QStringLiteral("auth")));
    OffscreenView view;
    ASSERT_NE(view.loadInline(kAccessQuestion, {{QStringLiteral("access"), QVariant::fromValue(&request)}}), nullptr);
    std::optional<PhotoAccessStatus> answer;
    request.request([&](PhotoAccessStatus s) { answer = s; });
    view.settle();
    EXPECT_EQ(view.window()->activeFocusItem(), view.item(QStringLiteral("photoAccessAllow")));
    QTest::keyClick(view.window(), Qt::Key_Return);
    view.settle();
    EXPECT_EQ(answer, PhotoAccessStatus::authorized);
}

// A button, a switch and a tree's check mark, each counting what its click
// asks for; the switch and the mark follow the host's state, as on screen.
constexpr char kControls[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

Rectangle {
    id: root

    property int presses: 0
    property int mode: 0
    property bool photosOn: false
    property int switchRequests: 0
    property int ticks: 0

    width: 480
    height: 200
    color: Theme.windowBackground

    ColumnLayout {
        x: 16; y: 16
        width: 440
        ActionButton { objectName: "button"; text: "Logga in"; onClicked: root.presses += 1 }
        ActionButton { objectName: "disabledButton"; text: "Fortsätt"; enabled: false; onClicked: root.presses += 100 }
        SwitchRow {
            title: "Bilder"
            checked: root.photosOn
            Layout.fillWidth: true
            onToggled: on => { root.switchRequests += 1; root.photosOn = on; }
        }
        CheckMark { objectName: "mark"; name: "Bilder"; onClicked: root.ticks += 1 }
        TabBar {
            currentIndex: root.mode
            onCurrentIndexChanged: root.mode = currentIndex
            TabButton { text: "Filer"; Accessible.onPressAction: checked = true }
            TabButton { objectName: "photosTab"; text: "Bilder"; Accessible.onPressAction: checked = true }
        }
    }
}
)";

QAccessibleActionInterface* actionsOf(QQuickItem* item) {
    QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return iface ? iface->actionInterface() : nullptr;
}

TEST(ScreenReaderActions, PressAndToggleChangeWhatAClickChanges) {
    OffscreenView view;
    QObject* root = view.loadInline(kControls);
    ASSERT_NE(root, nullptr);
    // As when a screen reader attaches: the controls make their accessible faces.
    QAccessible::setActive(true);
    view.settle();

    QAccessibleActionInterface* button = actionsOf(view.item(QStringLiteral("button")));
    ASSERT_NE(button, nullptr);
    button->doAction(QAccessibleActionInterface::pressAction());
    view.settle();
    EXPECT_EQ(root->property("presses").toInt(), 1);
    QAccessibleActionInterface* disabled = actionsOf(view.item(QStringLiteral("disabledButton")));
    ASSERT_NE(disabled, nullptr);
    disabled->doAction(QAccessibleActionInterface::pressAction());
    view.settle();
    EXPECT_EQ(root->property("presses").toInt(), 1) << "a disabled button does nothing";

    // The switch: the setting changes with the picture, once per action.
    QQuickItem* control = view.item(QStringLiteral("switchControl"));
    QAccessibleActionInterface* toggle = actionsOf(control);
    ASSERT_NE(toggle, nullptr);
    toggle->doAction(QAccessibleActionInterface::toggleAction());
    view.settle();
    EXPECT_EQ(root->property("switchRequests").toInt(), 1);
    EXPECT_TRUE(root->property("photosOn").toBool());
    EXPECT_TRUE(control->property("checked").toBool());
    toggle->doAction(QAccessibleActionInterface::pressAction());
    view.settle();
    EXPECT_EQ(root->property("switchRequests").toInt(), 2);
    EXPECT_FALSE(root->property("photosOn").toBool());
    EXPECT_FALSE(control->property("checked").toBool());

    // The check mark is a named check box whose toggle asks for the tick.
    QQuickItem* markItem = view.item(QStringLiteral("mark"));
    QAccessibleInterface* mark = QAccessible::queryAccessibleInterface(markItem);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->role(), QAccessible::CheckBox);
    EXPECT_EQ(mark->text(QAccessible::Name), QStringLiteral("Bilder"));
    ASSERT_NE(mark->actionInterface(), nullptr);
    mark->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    view.settle();
    EXPECT_EQ(root->property("ticks").toInt(), 1);

    // A segment of a switch like "Filer | Bilder" is chosen by its press.
    QAccessibleActionInterface* tab = actionsOf(view.item(QStringLiteral("photosTab")));
    ASSERT_NE(tab, nullptr);
    tab->doAction(QAccessibleActionInterface::pressAction());
    view.settle();
    EXPECT_EQ(root->property("mode").toInt(), 1);
    QAccessible::setActive(false);
}

}  // namespace keyboard_and_screen_reader_test
}  // namespace quillborn::ui
