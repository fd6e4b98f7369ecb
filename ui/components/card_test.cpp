/*
 * Tests the card component with inline QML in an offscreen view, and then the view itself. The
 * card tests find items by object name and send real clicks and keys, so they cover the card's own
 * parts and the rows a screen puts in it. The view tests load faulty QML on purpose and expect the
 * failure that this must raise, since the other tests rely on it to notice such faults.
 */
#include "ui/components/testing/offscreen_view.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QQmlProperty>

namespace quillborn::ui {
namespace {

using testing::OffscreenView;

// A card as a screen uses it: a title, a tone, and rows of its own.
constexpr char kStatusCard[] = R"(
import QtQuick
import QtQuick.Controls
import se.quillborn.backup.components

Card {
    id: card

    property int starts: 0

    width: 320
    title: "Säkerhetskopiering"
    tone: Theme.Positive

    Label {
        text: "Senaste säkerhetskopiering: i dag 09:41"
        textFormat: Text.PlainText
    }
    Button {
        objectName: "startButton"
        text: "Säkerhetskopiera nu"
        onClicked: card.starts += 1
    }
}
)";

TEST(Card, ShowsItsTitleAndRowsAndTakesClicksAndKeys) {
    OffscreenView view;
    QObject* card = view.loadInline(kStatusCard);
    ASSERT_NE(card, nullptr);

    QQuickItem* title = view.item("cardTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Säkerhetskopiering"));
    EXPECT_TRUE(view.item("cardToneStripe")->isVisible());

    view.click("startButton");
    // The counter sits on the card root, so it shows that the click got through to a button inside
    // the card.
    EXPECT_EQ(card->property("starts").toInt(), 1);
    // Space presses a focused button, which takes the count from 1 to 2.
    view.pressKey("startButton", Qt::Key_Space);
    EXPECT_EQ(card->property("starts").toInt(), 2);

    const QString shot = view.screenshot("components_card_positive");
    ASSERT_FALSE(shot.isEmpty());
    const QImage image(shot);
    // The image is as wide as the card, and taller than the title alone, so the rows take up space
    // too.
    EXPECT_EQ(image.width(), 320);
    EXPECT_GT(image.height(), title->height());
}

TEST(Card, NeutralToneShowsNoStripeAndNoTitleWhenEmpty) {
    OffscreenView view;
    // Only a width is given; title and tone keep their defaults.
    ASSERT_NE(view.load("se.quillborn.backup.components", "Card", {{"width", 200}}), nullptr);
    EXPECT_FALSE(view.item("cardToneStripe")->isVisible());
    EXPECT_FALSE(view.item("cardTitle")->isVisible());
}

// The loader itself: a screen whose binding fails must fail its test.
TEST(OffscreenView, FailsTheTestOnABindingError) {
    // Passes only if the block raises exactly one non-fatal failure containing the given text. The
    // view lives inside the block, so a failure raised as it is destroyed counts as well.
    EXPECT_NONFATAL_FAILURE(
        {
            OffscreenView view;
            view.loadInline("import QtQuick\nItem { width: 10; height: missingValue }\n");
        },
        "missingValue");
}

TEST(OffscreenView, FailsTheTestOnAWarningFromQml) {
    EXPECT_NONFATAL_FAILURE(
        {
            OffscreenView view;
            view.loadInline(
                "import QtQuick\nItem { width: 10; height: 10; Component.onCompleted: console.warn(\"odd\") }\n");
        },
        "odd");
}

TEST(OffscreenView, FailsTheTestWhenANamedItemIsMissing) {
    // The QML is valid here, so the failure has to come from the click on a name that does not
    // exist.
    EXPECT_NONFATAL_FAILURE(
        {
            OffscreenView view;
            view.loadInline("import QtQuick\nItem { width: 10; height: 10 }\n");
            view.click("nothingHere");
        },
        "no item named nothingHere");
}

}  // namespace
}  // namespace quillborn::ui
