/*
 * Loads a QML gallery of the shared controls into an offscreen view and checks what they show and
 * what they report when pressed. A test that needs the gallery loads its own copy, so the counters
 * on its root start at zero. The root plays the host: a control's signal raises a counter such as
 * pauses or links, and the test reads it back as a property. Items are found by objectName, which
 * ties the names in the QML to the strings in the tests. The countdown's text is also tested
 * straight from C++, with a fixed clock.
 */
#include "ui/components/pause_countdown.h"
#include "ui/components/testing/offscreen_view.h"
#include "ui/components/testing/qt_printers.h"

#include <gtest/gtest.h>

#include <QTest>

namespace quillborn::ui {
namespace {

using testing::OffscreenView;

// The item named `name` inside `scope` (two notices both hold a "noticeAction").
QQuickItem* inside(QQuickItem* scope, const char* name) {
    // The search covers the scope's descendants at every depth and returns the first match, so a
    // name has to be unique only within its scope. The scope itself must not be null.
    for (QQuickItem* item : scope->findChildren<QQuickItem*>()) {
        if (item->objectName() == QLatin1String(name)) {
            return item;
        }
    }
    // Callers check for null before they use the item, since both clickOn and isVisible would
    // dereference it.
    return nullptr;
}

// Takes the item instead of a name, so that a press can go to one of several items sharing an
// objectName.
void clickOn(OffscreenView& view, QQuickItem* item) {
    // The mouse event wants a position in the window, while an item's own coordinates start at its
    // top left corner, so the centre is mapped to the scene first.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    view.settle();
}

// The controls every screen shares, as a settings page and a run's action
// row would hold them.
constexpr char kGallery[] = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import se.quillborn.backup.components

Rectangle {
    id: root

    property bool photosOn: false
    property int switchRequests: 0
    property int pauses: 0
    property int resumes: 0
    property int links: 0
    property int checkClicks: 0

    width: 680
    height: 400
    color: Theme.windowBackground

    ColumnLayout {
        id: column
        x: 16; y: 16
        width: parent.width - 32
        spacing: 12

        RowLayout {
            spacing: 8
            PauseButton { objectName: "pause"; onPauseRequested: root.pauses += 1 }
            PauseButton {
                objectName: "paused"
                isPaused: true
                pausedUntil: new Date(Date.now() + 30 * 60 * 1000)
                onResumeRequested: root.resumes += 1
            }
            PauseButton { objectName: "pausedNoEnd"; isPaused: true }
        }
        RowLayout {
            spacing: 8
            ActionButton { objectName: "primary"; role: ActionButton.Primary; text: "Säkerhetskopiera nu" }
            ActionButton { objectName: "secondary"; text: "Ångra" }
            ActionButton { objectName: "destructive"; role: ActionButton.Destructive; text: "Avbryt" }
            ActionButton { objectName: "link"; role: ActionButton.Link; text: "Alternativ" }
            ActionButton { objectName: "withSymbol"; symbol: "doc.zipper"; text: "Skapa loggarkiv" }
        }
        SwitchRow {
            objectName: "photosSwitch"
            title: "Inkludera dolda bilder"
            caption: "Bilder i ditt Dolda-album. Av som standard."
            checked: root.photosOn
            onToggled: root.switchRequests += 1
            Layout.fillWidth: true
        }
        NoticeBlock {
            objectName: "info"
            symbol: "info.circle"
            tone: Theme.Info
            title: "Vad händer nu?"
            message: "Klienten kör enligt valt schema. Du kan starta en backup direkt eller bara stänga fönstret — daemonen kör i bakgrunden."
            Layout.fillWidth: true
        }
        NoticeBlock {
            objectName: "compactNotice"
            compact: true
            symbol: "lock.fill"
            tone: Theme.Critical
            title: "Quillborn har inte åtkomst till Bilder"
            message: "Ge åtkomst i Systeminställningar › Integritet & säkerhet › Bilder för att säkerhetskopiera biblioteket."
            actionText: "Öppna Systeminställningar"
            onActionTriggered: root.links += 1
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 6
            CheckMark { objectName: "checked"; checkState: CheckState.Checked; onClicked: root.checkClicks += 1 }
            CheckMark { objectName: "partial"; checkState: CheckState.Partial }
            CheckMark { objectName: "unchecked"; checkState: CheckState.Unchecked }
        }
    }
}
)";

TEST(SharedControls, LoadWithoutWarningsAndLookRight) {
    OffscreenView view;
    ASSERT_NE(view.loadInline(kGallery), nullptr);
    // Here the picture only has to exist; this test compares no pixels.
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_controls")).isEmpty());
}

// The gallery sets pausedUntil to 30 minutes after it is loaded. A few milliseconds are gone by
// the time the text is read, but minutes are rounded up, so 30 holds for the whole first minute.
TEST(SharedControls, PauseButtonAsksAndShowsTheCountdown) {
    OffscreenView view;
    QObject* root = view.loadInline(kGallery);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(view.item("pause")->property("text").toString(), QStringLiteral("Pausa"));
    EXPECT_EQ(view.item("paused")->property("text").toString(), QStringLiteral("Pausad 30 min"));
    EXPECT_EQ(view.item("pausedNoEnd")->property("text").toString(), QStringLiteral("Pausad"));
    EXPECT_GE(view.item("paused")->width(), 110);

    // The button that is not paused asks for a pause, the one already paused asks to resume.
    view.click("pause");
    view.click("paused");
    EXPECT_EQ(root->property("pauses").toInt(), 1);
    EXPECT_EQ(root->property("resumes").toInt(), 1);
    // Pressing asks; the face changes only when the host says so.
    EXPECT_FALSE(view.item("pause")->property("isPaused").toBool());
}

// Both times are passed in, so the real clock plays no part. 29 min 1 s rounds up to 30, 61 s to
// 2, and an end 10 s in the past stays at 0. An invalid date means a pause without an end, which
// shows no minutes.
TEST(SharedControls, PauseCountdownText) {
    const QDateTime now(QDate(2025, 1, 31), QTime(17, 45), Qt::UTC);
    EXPECT_EQ(pauseCountdownText(QDateTime(), now), QStringLiteral("Pausad"));
    EXPECT_EQ(pauseCountdownText(now.addSecs(29 * 60 + 1), now), QStringLiteral("Pausad 30 min"));
    EXPECT_EQ(pauseCountdownText(now.addSecs(61), now), QStringLiteral("Pausad 2 min"));
    EXPECT_EQ(pauseCountdownText(now.addSecs(-10), now), QStringLiteral("Pausad 0 min"));
}

TEST(SharedControls, SwitchRowFollowsTheModelNotThePress) {
    OffscreenView view;
    QObject* root = view.loadInline(kGallery);
    ASSERT_NE(root, nullptr);
    QQuickItem* control = view.item("switchControl");
    ASSERT_NE(control, nullptr);

    view.click("switchControl");
    EXPECT_EQ(root->property("switchRequests").toInt(), 1);
    // The model has not taken the change (a refused send puts it back).
    EXPECT_FALSE(control->property("checked").toBool());

    // Changing the model both ways after the press shows that the press left the binding intact: a
    // control that had overwritten its own value would no longer follow photosOn.
    root->setProperty("photosOn", true);
    view.settle();
    EXPECT_TRUE(control->property("checked").toBool());
    root->setProperty("photosOn", false);
    view.settle();
    EXPECT_FALSE(control->property("checked").toBool());
}

TEST(SharedControls, NoticeLinkAndCheckMarkReportPresses) {
    OffscreenView view;
    QObject* root = view.loadInline(kGallery);
    ASSERT_NE(root, nullptr);
    QQuickItem* link = inside(view.item("compactNotice"), "noticeAction");
    ASSERT_NE(link, nullptr);
    clickOn(view, link);
    EXPECT_EQ(root->property("links").toInt(), 1);
    view.click("checked");
    EXPECT_EQ(root->property("checkClicks").toInt(), 1);
    // A notice without an action shows no link.
    QQuickItem* noLink = inside(view.item("info"), "noticeAction");
    // The link item exists even when the notice has no action text, so the test asks for its
    // visibility, not its absence.
    ASSERT_NE(noLink, nullptr);
    EXPECT_FALSE(noLink->isVisible());
}

}  // namespace
}  // namespace quillborn::ui
