/*
 * Loads a RunLockAlert in an offscreen window and follows one round: hidden at first, open once a
 * reason is set, hidden again after Escape. The inline root aliases the alert's message as
 * `reason` and counts dismissals, so the test drives and observes the alert from outside.
 */
#include "ui/components/testing/offscreen_view.h"

#include <gtest/gtest.h>

#include <QTest>

namespace quillborn::ui {
namespace {

using testing::OffscreenView;

TEST(RunLockAlert, OpensOnAReasonAndReportsItsDismissal) {
    OffscreenView view;
    QObject* root = view.loadInline(R"(
import QtQuick
import se.quillborn.backup.components

Rectangle {
    property alias reason: alert.message
    property int dismissals: 0

    width: 480
    height: 240
    color: Theme.windowBackground

    RunLockAlert {
        id: alert
        objectName: "alert"
        onDismissed: { parent.dismissals += 1; parent.reason = "" }
    }
}
)");
    ASSERT_NE(root, nullptr);
    QObject* alert = root->findChild<QObject*>(QStringLiteral("alert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_FALSE(alert->property("visible").toBool());
    EXPECT_EQ(alert->property("title").toString(), QStringLiteral("Kan inte starta just nu"));

    // Writing the alias sets alert.message, and that alone has to open the alert; nothing here
    // calls an open method.
    root->setProperty("reason", QStringLiteral("En återställning pågår. Försök igen när den är klar."));
    view.settle();
    EXPECT_TRUE(alert->property("visible").toBool());
    EXPECT_FALSE(view.screenshot(QStringLiteral("components_run_lock_alert")).isEmpty());

    // Escape closes it like OK does.
    QTest::keyClick(view.window(), Qt::Key_Escape);
    view.settle();
    EXPECT_FALSE(alert->property("visible").toBool());
    // One key press gives exactly one dismissal. The root's handler then empties the message
    // through the alias.
    EXPECT_EQ(root->property("dismissals").toInt(), 1);
    EXPECT_TRUE(root->property("reason").toString().isEmpty());
}

}  // namespace
}  // namespace quillborn::ui
